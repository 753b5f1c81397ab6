// Fuzz target of the script engine: a script read from a file and run by the reader and the
// executor, against a unit whose behaviour the input decides, on the in-memory port and the
// virtual clock.
//
// Input layout:
//   byte 0    flags (UnitFlags below)
//   byte 1, 2 the unit's application and loader prompts
//   byte 3    reply delay, in steps of ReplyDelayStepMs
//   byte 4    the device vanishes after this many lines (0: never)
//   byte 5    line speed, an index into SpeedChoices
//   then      the unit's replies up to a zero byte, entries separated by ReplySeparator: an
//             entry "line=reply" answers that line; the others answer the remaining lines, one
//             entry per line, in turn (none: the prompt alone). A reply starting with SilentEntry
//             sends nothing; a ChunkMark inside one splits it into pieces that arrive one after
//             the other; every other reply is followed by the current prompt
//   the rest  the script file
//
// The run is bounded: the host counts its event and sleep calls and watches the virtual clock,
// and once either budget is spent it raises an exception that ends the input.

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/LoaderState.h"
#include "fuzz/FuzzSupport.h"
#include "link/CommandChannel.h"
#include "link/DiscoveryView.h"
#include "link/FakeComPort.h"
#include "link/LampController.h"
#include "link/PortDiscovery.h"
#include "platform/FakeHost.h"
#include "script/ReaderView.h"
#include "script/ScriptCommands.h"
#include "script/ScriptReader.h"
#include "upload/FileTransfer.h"
#include "upload/ProgressView.h"

namespace qs::fuzz {
namespace {

constexpr size_t HeaderSize = 6;
constexpr size_t ScriptMax = 4096;
constexpr int ReplyDelayStepMs = 20;
constexpr char ReplySeparator = '\x01';
constexpr char SilentEntry = '\x02';
constexpr char ChunkMark = '\x03';
constexpr int64_t HostCallBudget = 150000;
constexpr int64_t VirtualTimeBudgetMs = int64_t{7} * 24 * 3600 * 1000;  // a week
constexpr std::array<int32_t, 8> SpeedChoices = {1200,  2400,  4800,  9600,
                                                 19200, 38400, 57600, 115200};

enum UnitFlags : uint8_t {
    StartInLoaderMode = 1 << 0,
    RefuseLoaderMode = 1 << 1,
    PortClosed = 1 << 2,   // the port is not open when the script starts
    OutputHeld = 1 << 3,   // nothing drains from the output buffer
    OutputPaced = 1 << 4,  // the output drains at the line speed
    CtsOff = 1 << 5,
    LampsOn = 1 << 6,           // lamp monitoring runs (a periodic timer during the run)
    BlankLineIgnored = 1 << 7,  // an empty line gets no prompt
};

struct BudgetSpent {};

// The virtual clock host, with limits on how long a run may go on.
class BoundedHost : public FakeHost {
  public:
    void processEvents() override {
        spend();
        FakeHost::processEvents();
    }
    void waitForEvents(int maxMs) override {
        spend();
        FakeHost::waitForEvents(maxMs);
    }
    void sleepMs(int ms) override {
        spend();
        FakeHost::sleepMs(ms);
    }
    void showMessage(const std::string& text) override {
        spend();
        FakeHost::showMessage(text);
    }

  private:
    void spend() {
        if (++calls_ > HostCallBudget || nowMs() - start_ > VirtualTimeBudgetMs)
            throw BudgetSpent{};
    }
    int64_t calls_ = 0;
    int64_t start_ = nowMs();
};

struct Behaviour {
    uint8_t flags = 0;
    char appPrompt = '#';
    char loaderPrompt = '>';
    int replyDelayMs = 0;
    int vanishAfterLines = 0;
    int32_t baud = 38400;
    std::map<std::string, std::string> keyed;
    std::vector<std::string> replies;
};

// The unit on the far side of the port, answering line by line as the input says.
class FuzzUnit {
  public:
    FuzzUnit(FakeComPort& port, const Behaviour& b, const LoaderState& state)
        : port_(port), b_(b), state_(state), loaderMode_(b.flags & StartInLoaderMode) {
        port_.onSend = [this](std::string_view bytes) { take(bytes); };
    }

  private:
    char prompt() const { return loaderMode_ ? b_.loaderPrompt : b_.appPrompt; }

    void take(std::string_view bytes) {
        for (char c : bytes) {
            if (expected_ > 0) {
                --expected_;  // file bytes after a load header
                continue;
            }
            if (c != '\r') {
                if (line_.size() < MaxLine) line_.push_back(c);
                continue;
            }
            onLine(line_);
            line_.clear();
            if (b_.vanishAfterLines > 0 && ++lines_ == b_.vanishAfterLines) {
                port_.vanish();
                return;
            }
        }
    }

    void onLine(const std::string& line) {
        std::string command = state_.LoaderModeCommand;
        if (!command.empty() && command.back() == '\r') command.pop_back();
        if (line == command) {
            if (!(b_.flags & RefuseLoaderMode)) loaderMode_ = true;
            return;
        }
        if (loaderMode_ && line.rfind("LF ", 0) == 0) {
            expected_ = header_size(line);
            return;
        }
        if (line.empty() && (b_.flags & BlankLineIgnored)) return;
        std::string entry;
        if (auto it = b_.keyed.find(line); it != b_.keyed.end())
            entry = it->second;
        else if (!b_.replies.empty())
            entry = b_.replies[next_++ % b_.replies.size()];
        if (!entry.empty() && entry[0] == SilentEntry) return;
        entry.push_back(prompt());
        int at = b_.replyDelayMs;
        size_t start = 0;
        for (size_t mark; (mark = entry.find(ChunkMark, start)) != std::string::npos;) {
            port_.reply(std::string_view(entry).substr(start, mark - start), at++);
            start = mark + 1;
        }
        port_.reply(std::string_view(entry).substr(start), at);
    }

    // The third word of "LF <address> <size> ...", read without trusting it.
    static size_t header_size(const std::string& line) {
        size_t at = line.find(' ', 3);
        if (at == std::string::npos) return 0;
        size_t value = 0;
        for (++at; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at)
            value = std::min<size_t>(value * 10 + static_cast<size_t>(line[at] - '0'), MaxLoad);
        return value;
    }

    static constexpr size_t MaxLine = 4096;
    static constexpr size_t MaxLoad = size_t{1} << 30;

    FakeComPort& port_;
    const Behaviour& b_;
    const LoaderState& state_;
    bool loaderMode_;
    std::string line_;
    size_t expected_ = 0;
    size_t next_ = 0;
    int lines_ = 0;
};

class Buttons : public DiscoveryView {
  public:
    std::optional<bool> enabled;
    void setComNumberLabel(const std::string&) override {}
    void setComBaudLabel(const std::string&) override {}
    void setScriptButtonsEnabled(bool on) override { enabled = on; }
};

class Window : public ReaderView {
  public:
    std::optional<std::string> chooseScriptFile(const std::string&) override { return {}; }
    void focusTerminal() override {}
};

// The progress window, and a watch on the bytes put on the line while it shows: they must be the
// load file's own bytes, in order, and all LoadSize of them unless the transfer was cancelled.
class Progress : public ProgressView {
  public:
    explicit Progress(const LoaderState& state) : s_(state) {}
    bool shown = false;
    bool menuVisible = true;

    void showProgress(const std::string& fileName, const std::string&, const std::string&,
                      const std::string& fileSize, int barMaximum) override {
        QS_FUZZ_CHECK(barMaximum > 0);
        QS_FUZZ_CHECK(fileSize == std::to_string(s_.LoadSize));
        std::ifstream file(fileName, std::ios::binary);
        file_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        sent_ = 0;
        shown = true;
    }
    void stepProgress() override { QS_FUZZ_CHECK(shown); }
    void hideProgress() override {
        QS_FUZZ_CHECK(s_.Cancelled || sent_ == static_cast<size_t>(s_.LoadSize));
        shown = false;
    }
    void setConfigMenuVisible(bool visible) override { menuVisible = visible; }

    // Bytes handed to the port.
    void sent(std::string_view bytes) {
        if (!shown) return;
        QS_FUZZ_CHECK(sent_ + bytes.size() <= static_cast<size_t>(s_.LoadSize));
        QS_FUZZ_CHECK(std::string_view(file_).substr(sent_, bytes.size()) == bytes);
        sent_ += bytes.size();
    }

  private:
    const LoaderState& s_;
    std::string file_;
    size_t sent_ = 0;
};

// Load files the scripts may name, in the folder the scripts run in (the current folder only
// while a script runs: libFuzzer's own paths may be relative).
const std::filesystem::path& work_dir() {
    static const bool ready = [] {
        const auto& d = scratch_dir("fuzz-script");
        std::string big(4500, '\0');
        for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + 3);
        write_file(d / "a.bin", "\x01\x02\x03\xff");
        write_file(d / "b.bin", big);
        write_file(d / "c.bin", std::string(BlockSize, 'c'));
        write_file(d / "e.bin", "");
        std::filesystem::create_directories(d / "dir");
        return true;
    }();
    (void)ready;
    return scratch_dir("fuzz-script");
}

struct InFolder {
    std::filesystem::path old = std::filesystem::current_path();
    explicit InFolder(const std::filesystem::path& dir) { std::filesystem::current_path(dir); }
    ~InFolder() { std::filesystem::current_path(old); }
};

Behaviour read_behaviour(std::string_view& input) {
    Behaviour b;
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(input[i]); };
    b.flags = byte(0);
    b.appPrompt = input[1];
    b.loaderPrompt = input[2];
    b.replyDelayMs = byte(3) * ReplyDelayStepMs;
    b.vanishAfterLines = byte(4);
    b.baud = SpeedChoices[byte(5) % SpeedChoices.size()];
    input.remove_prefix(HeaderSize);
    const size_t end = input.find('\0');
    std::string_view replies = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    while (!replies.empty()) {
        const size_t cut = replies.find(ReplySeparator);
        const std::string_view entry = replies.substr(0, cut);
        if (const size_t eq = entry.find('='); eq != std::string_view::npos)
            b.keyed[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
        else
            b.replies.emplace_back(entry);
        replies.remove_prefix(cut == std::string_view::npos ? replies.size() : cut + 1);
    }
    return b;
}

}  // namespace
}  // namespace qs::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qs;
    using namespace qs::fuzz;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.size() < HeaderSize) return 0;
    const Behaviour b = read_behaviour(input);
    // Scripts stay inside the work folder: a path could otherwise name a device that never ends
    // (a load file is read to its end) or any file of the machine.
    if (input.size() > ScriptMax || input.find('/') != std::string_view::npos) return 0;

    const auto& dir = work_dir();
    const auto scriptPath = dir / "job.sld";
    write_file(scriptPath, input);

    LoaderState s;
    BoundedHost host;
    FakeComPort port(host);
    CommandChannel channel(s, host, port);
    Progress progress(s);
    FileTransfer transfer(s, host, port, channel, progress);
    ScriptCommands commands(s, host, channel, transfer);
    LampController lamps(host, port);
    Buttons buttons;
    PortDiscovery discovery(s, host, port, channel, lamps, buttons);
    Window window;
    ScriptReader reader(s, host, commands, discovery, window);
    FuzzUnit unit(port, b, s);
    port.onSend = [&progress, toUnit = port.onSend](std::string_view bytes) {
        progress.sent(bytes);
        toUnit(bytes);
    };

    port.addListener([&](const char* d, size_t n) { lamps.dataReceived(d, n); });
    port.addListener([&](const char* d, size_t n) { channel.ApdComPort1TriggerAvail(d, n); });
    port.setBaud(b.baud);
    if (b.flags & OutputHeld)
        port.drainBytesPerMs = 0;
    else if (b.flags & OutputPaced)
        port.drainBytesPerMs = b.baud / 10000.0;
    port.cts = !(b.flags & CtsOff);
    if (!(b.flags & PortClosed)) port.open();
    if (b.flags & LampsOn) lamps.setMonitoring(true);

    InFolder inFolder(dir);
    s.ScriptPath = scriptPath.string();
    reader.clear_script_lines();
    s.Cancelled = false;
    try {
        reader.read_ini();
        // However the run ended, nothing of a transfer is left showing and the buttons work.
        QS_FUZZ_CHECK(buttons.enabled.value_or(false));
        QS_FUZZ_CHECK(!progress.shown);
        QS_FUZZ_CHECK(progress.menuVisible);
        QS_FUZZ_CHECK(s.UploadIdle);
        QS_FUZZ_CHECK(reader.outcome() != ScriptOutcome::NotOpened);
        QS_FUZZ_CHECK(s.ScriptLineIndex >= 0 && s.ScriptLineIndex <= ScriptRowCount);
        QS_FUZZ_CHECK(s.ReceiveLength >= 0 && s.ReceiveLength < ReceiveBufferSize);
        QS_FUZZ_CHECK(s.LoadAddress.size() <= static_cast<size_t>(LoadAddressMax));
        QS_FUZZ_CHECK(s.LoadVersion.size() <= static_cast<size_t>(LoadVersionMax));
        QS_FUZZ_CHECK(s.QueryAnswer.size() <= static_cast<size_t>(QueryAnswerMax));
    } catch (const BudgetSpent&) {
        // A run that would go on for long (a long _DY, a held line): not a finding.
    }
    return 0;
}
