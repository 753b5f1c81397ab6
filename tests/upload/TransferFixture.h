#pragma once

// A file transfer wired to a simulated unit on an in-memory port, with a progress view that keeps
// a timeline of what the transfer did. Shared by the upload and script tests.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/LoaderState.h"
#include "link/CommandChannel.h"
#include "link/FakeComPort.h"
#include "platform/FakeHost.h"
#include "tests/support/FakeUnit.h"
#include "upload/FileTransfer.h"
#include "upload/ProgressView.h"

namespace qs::test {

// A port whose device goes away while the given full block is handed over (counted from 1), as
// a USB adapter pulled in the middle of a transfer: the write raises and the port is closed.
class FailingPort : public FakeComPort {
  public:
    using FakeComPort::FakeComPort;
    int failAtBlock = 0;  // 0: never
    void PutBlock(const char* data, size_t count) override {
        if (count == static_cast<size_t>(BlockSize) && ++blocks_ == failAtBlock) {
            vanish();
            throw PortError("The device has gone away");
        }
        FakeComPort::PutBlock(data, count);
    }

  private:
    int blocks_ = 0;
};

// One entry of the timeline: what happened and when (virtual milliseconds).
struct Event {
    std::string what;  // "menu 0", "menu 1", "show", "step", "hide", "put <n>"
    int64_t at;
};

class RecordingView : public ProgressView {
  public:
    explicit RecordingView(FakeHost& host) : host_(host) {}

    struct Shown {
        std::string fileName, checksum, loadAddress, fileSize;
        int barMaximum;
    };
    std::vector<Shown> shown;
    std::vector<Event> timeline;
    bool visible = false;
    bool menuVisible = true;
    std::function<void()> onHide;

    void showProgress(const std::string& fileName, const std::string& checksum,
                      const std::string& loadAddress, const std::string& fileSize,
                      int barMaximum) override {
        shown.push_back({fileName, checksum, loadAddress, fileSize, barMaximum});
        visible = true;
        note("show");
    }
    void stepProgress() override { note("step"); }
    void hideProgress() override {
        visible = false;
        note("hide");
        if (onHide) onHide();
    }
    void setConfigMenuVisible(bool v) override {
        menuVisible = v;
        note(v ? "menu 1" : "menu 0");
    }
    void note(const std::string& what) { timeline.push_back({what, host_.nowMs()}); }

    int count(const std::string& what) const {
        int n = 0;
        for (const auto& e : timeline) n += e.what == what;
        return n;
    }
    // Sizes of the blocks put on the port while the window was shown.
    std::vector<int> blocks() const {
        std::vector<int> sizes;
        bool inside = false;
        for (const auto& e : timeline) {
            if (e.what == "show") inside = true;
            if (e.what == "hide") inside = false;
            if (inside && e.what.rfind("put ", 0) == 0)
                sizes.push_back(std::stoi(e.what.substr(4)));
        }
        return sizes;
    }
    const Event* first(const std::string& what) const {
        for (const auto& e : timeline)
            if (e.what == what) return &e;
        return nullptr;
    }

  private:
    FakeHost& host_;
};

// Files in a fresh folder, removed afterwards.
class TempDir {
  public:
    TempDir() {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("quillset-test-" + std::to_string(std::random_device{}()) + "-" +
                 std::to_string(++counter));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string write(const std::string& name, const std::string& bytes) const {
        auto file = path_ / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file.string();
    }
    std::string path(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& dir() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Bytes of a test file: a pattern with no carriage return in it.
inline std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(32 + (i * 7) % 200);
    return bytes;
}

// Byte strings compared without printing them whole: the first difference is reported.
inline ::testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
    if (got == want) return ::testing::AssertionSuccess();
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    return ::testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                         << "; first difference at " << i;
}

// Sets a file's last write time to a local calendar time.
inline void set_local_write_time(const std::string& path, int year, int month, int day, int hour,
                                 int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    auto sys = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(sys));
}

// Open file descriptors of the process, to show that a file was closed again (0 where unknown).
inline int open_files() {
#ifdef __linux__
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
#else
    return 0;
#endif
}

struct TransferRig {
    LoaderState s;
    FakeHost host;
    FailingPort port{host};
    CommandChannel channel{s, host, port};
    RecordingView view{host};
    FileTransfer transfer{s, host, port, channel, view};
    FakeUnit unit{port};
    TempDir dir;

    TransferRig() {
        port.addListener(
            [this](const char* d, size_t n) { channel.ApdComPort1TriggerAvail(d, n); });
        port.addSendListener([this](size_t n) { view.note("put " + std::to_string(n)); });
        port.open();
        unit.loaderMode = true;
    }

    // What _LF and _LA leave behind, then the header as _LD sends it.
    void prepare(const std::string& path, const std::string& address = "8000",
                 const std::string& version = "V1") {
        s.LoadFilePath = path;
        s.LoadAddress = address;
        s.LoadVersion = version;
        transfer.get_file_checksum();
    }
    void send_header() {
        s.CommandText = load_header(s.LoadAddress, s.LoadSize, s.LoadChecksum, s.LoadVersion);
        channel.send_command_text();
    }
    // Calls fn with every text of a single carriage return put on the port (the prompt tries).
    template <typename Fn>
    void on_prompt_try(Fn fn) {
        auto inner = port.onSend;
        port.onSend = [inner, fn](std::string_view bytes) {
            if (bytes == "\r") fn();
            inner(bytes);
        };
    }
};

}  // namespace qs::test
