// Fuzz target of the settings file: the line splitter fed whole and in pieces, the parser, the
// application to a recording target, and the same bytes read back from a file. The input is the
// file's bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/LoaderState.h"
#include "fuzz/FuzzSupport.h"
#include "settings/ReadDefaults.h"
#include "settings/SettingsFile.h"

namespace qs::fuzz {
namespace {

// Records every call; the port keeps the speed it is given, the Visible item toggles.
class RecordingTarget : public SettingsTarget {
  public:
    std::vector<std::string> calls;

    void setBaud(int32_t baud) override {
        QS_FUZZ_CHECK(std::find(SettingsBaudRates.begin(), SettingsBaudRates.end(), baud) !=
                      SettingsBaudRates.end());
        speed_ = baud;
        calls.push_back("baud " + std::to_string(baud));
    }
    int32_t baud() const override { return speed_; }
    void setComBaudLabel(const std::string& text) override { calls.push_back("label " + text); }
    void setDataBits(int bits) override {
        QS_FUZZ_CHECK(bits >= 5 && bits <= 8);
        calls.push_back("databits " + std::to_string(bits));
    }
    void setParity(Parity parity) override {
        const int n = static_cast<int>(parity);
        QS_FUZZ_CHECK(n >= static_cast<int>(Parity::None) && n <= static_cast<int>(Parity::Space));
        calls.push_back("parity " + std::to_string(n));
    }
    void setStopBits(int bits) override {
        QS_FUZZ_CHECK(bits == 1 || bits == 2);
        calls.push_back("stopbits " + std::to_string(bits));
    }
    void showMessage(const std::string& text) override {
        QS_FUZZ_CHECK(!text.empty());
        calls.push_back("message " + text);
    }
    bool terminalVisible() const override { return visible_; }
    void VisibleMenuClick() override {
        visible_ = !visible_;
        calls.push_back(visible_ ? "shown" : "hidden");
    }
    void backgroundColour(int n) override {
        QS_FUZZ_CHECK(n >= 0 && n <= MaxColourNumber);
        calls.push_back("background " + std::to_string(n));
    }
    void textColour(int n) override {
        QS_FUZZ_CHECK(n >= 0 && n <= MaxColourNumber);
        calls.push_back("text " + std::to_string(n));
    }
    void setScriptFolder(const std::string& folder) override {
        calls.push_back("folder " + folder);
    }

  private:
    int32_t speed_ = 38400;
    bool visible_ = true;
};

bool same_lines(const SettingsLines& a, const SettingsLines& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].number != b[i].number || a[i].fileLine != b[i].fileLine ||
            a[i].tooLong != b[i].tooLong || a[i].value != b[i].value)
            return false;
    }
    return true;
}

// Checks what applying left in the Loader state against the capacities of its fields.
void check_state(const LoaderState& state) {
    QS_FUZZ_CHECK(state.AutoScriptPath.size() <= static_cast<size_t>(AutoScriptPathMax));
    const std::string& mode = state.LoaderModeCommand;
    QS_FUZZ_CHECK(!mode.empty() && mode.size() <= LoaderModeTextMax + 1 && mode.back() == '\r');
}

}  // namespace
}  // namespace qs::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qs;
    using namespace qs::fuzz;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // The splitter gives the same lines whatever the pieces the bytes arrive in.
    const SettingsLines whole = readSettingsLines(bytes);
    QS_FUZZ_CHECK(whole.size() <= static_cast<size_t>(SettingsLineCount));
    for (size_t i = 0; i < whole.size(); ++i) {
        QS_FUZZ_CHECK(whole[i].number == static_cast<int>(i) + 1);
        QS_FUZZ_CHECK(!whole[i].value || whole[i].value->size() < SettingsLineMax);
    }
    const size_t piece = size == 0 ? 1 : 1 + data[0] % 23;
    SettingsLineReader reader;
    for (size_t at = 0; at < size && reader.feed(bytes.substr(at, piece)); at += piece) {
    }
    reader.finish();
    QS_FUZZ_CHECK(same_lines(reader.lines(), whole));

    const SettingsValues values = parseSettings(whole);
    for (size_t i = 1; i < values.problems.size(); ++i)
        QS_FUZZ_CHECK(values.problems[i - 1].line <= values.problems[i].line);

    LoaderState inMemory;
    RecordingTarget applied;
    applySettings(values, inMemory, applied);
    check_state(inMemory);

    // The same bytes from a file: the file reader's pieces change nothing either.
    static const auto path = scratch_dir("fuzz-settings") / SettingsFileName;
    write_file(path, bytes);
    LoaderState fromFile;
    RecordingTarget read;
    read_defaults(path.string(), fromFile, read);
    QS_FUZZ_CHECK(read.calls == applied.calls);
    QS_FUZZ_CHECK(fromFile.LoaderModeCommand == inMemory.LoaderModeCommand);
    QS_FUZZ_CHECK(fromFile.AutoScriptPath == inMemory.AutoScriptPath);
    QS_FUZZ_CHECK(fromFile.ConfiguredComPort == inMemory.ConfiguredComPort);
    QS_FUZZ_CHECK(fromFile.AppPrompt == inMemory.AppPrompt);
    QS_FUZZ_CHECK(fromFile.LoaderPrompt == inMemory.LoaderPrompt);
    QS_FUZZ_CHECK(fromFile.AutomaticMode == inMemory.AutomaticMode);
    QS_FUZZ_CHECK(readSplashLine(path.string()) == values.splash);
    return 0;
}
