/*
 * Checks how LoaderDefault.ini settings are parsed and applied: the value conversions, the
 * splitting of raw bytes into numbered settings lines, read_defaults acting on a LoaderState and a
 * SettingsTarget, and readSplashLine. A setting is identified by its position among meaningful
 * lines, so numbered() pads with "-" filler lines to put a value at a chosen setting number. Each
 * read_defaults case writes its bytes to a TempFile and applies them to a fresh LoaderState and
 * RecordingTarget. It then compares six state fields and the ordered call log. The same case table
 * runs a second time with every line feed turned into CR LF and must give identical results.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "settings/ReadDefaults.h"
#include "settings/SettingsFile.h"

namespace qs {
namespace {

// Number clamps at these limits instead of wrapping, as the out-of-range conversion cases below
// expect.
constexpr int32_t Int32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t Int32Min = std::numeric_limits<int32_t>::min();
// The exact entry RecordingTarget logs when read_defaults reports a refused baud rate; the
// "message " prefix comes from showMessage.
const std::string BaudMsg = "message Error! Baud Rate set in INI file is invalid!";

// Records every call in order; the port and the Visible item behave like the real ones.
class RecordingTarget : public SettingsTarget {
  public:
    // One entry per call, prefixed by its kind, so a test compares effects and messages together
    // and in the order read_defaults made them.
    std::vector<std::string> calls;

    // Stores the speed so that baud() reads back what was set, as a real port would.
    void setBaud(int32_t baud) override {
        speed_ = baud;
        calls.push_back("baud " + std::to_string(baud));
    }
    int32_t baud() const override { return speed_; }
    void setComBaudLabel(const std::string& text) override { calls.push_back("label " + text); }
    void setDataBits(int bits) override { calls.push_back("databits " + std::to_string(bits)); }
    void setParity(Parity parity) override {
        calls.push_back("parity " + std::to_string(static_cast<int>(parity)));
    }
    void setStopBits(int bits) override { calls.push_back("stopbits " + std::to_string(bits)); }
    void showMessage(const std::string& text) override { calls.push_back("message " + text); }
    bool terminalVisible() const override { return visible_; }
    // Toggles rather than sets, so a test can start with the terminal hidden by clicking once; the
    // entry records the state after the click.
    void VisibleMenuClick() override {
        visible_ = !visible_;
        calls.push_back(visible_ ? "terminal shown" : "terminal hidden");
    }
    void backgroundColour(int n) override { calls.push_back("background " + std::to_string(n)); }
    void textColour(int n) override { calls.push_back("text " + std::to_string(n)); }
    void setScriptFolder(const std::string& folder) override {
        calls.push_back("folder [" + folder + "]");
    }

  private:
    // Start values are 38400 baud and a visible terminal, so "Vis=1" on a fresh target logs
    // nothing.
    int32_t speed_ = 38400;
    bool visible_ = true;
};

// A settings file in a fresh temporary folder, removed afterwards.
class TempFile {
  public:
    // The folder name joins steady-clock ticks with a per-process counter, so two TempFiles made
    // within one tick still get different folders.
    TempFile() {
        static int counter = 0;
        dir_ = std::filesystem::temp_directory_path() /
               ("qs_settings_" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "_" +
                std::to_string(++counter));
        std::filesystem::create_directories(dir_);
        // The file carries the real settings file name inside the private folder.
        path_ = (dir_ / SettingsFileName).string();
    }
    // Removes the folder and anything in it, whether or not write was called.
    ~TempFile() { std::filesystem::remove_all(dir_); }
    const std::string& write(const std::string& bytes) {
        // Binary mode keeps carriage returns and Ctrl-Z bytes as given; the temporary stream is
        // closed at the end of this statement, so the file is complete before its path is
        // returned.
        std::ofstream(path_, std::ios::binary) << bytes;
        return path_;
    }
    // Without write this names a file that does not exist, which the missing-file cases use.
    const std::string& path() const { return path_; }

  private:
    std::filesystem::path dir_;
    std::string path_;
};

// A file whose settings lines are given by number; the lines in between are "-" (they count but
// set nothing, having no '=').
std::string numbered(const std::map<int, std::string>& lines) {
    std::string text;
    // last is the highest setting number, and an empty map gives an empty file. Example: {{2,
    // "Baud=9600"}} yields "-\nBaud=9600\n", which puts the baud value at setting 2.
    int last = lines.empty() ? 0 : lines.rbegin()->first;
    for (int n = 1; n <= last; ++n) {
        auto it = lines.find(n);
        text += (it == lines.end() ? "-" : it->second) + "\n";
    }
    return text;
}

std::string crlf(const std::string& text) {
    std::string out;
    // Every \n becomes \r\n, including any inside the text; carriage returns already present stay.
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// --- conversions ---

TEST(SettingsConversions, Number) {
    // Leading whitespace is skipped, one sign may come directly before the digits, reading stops
    // at the first non-digit, and values past the int32 range clamp to its ends; "- 3" gives 0
    // because a space separates sign and digit.
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"", 0},
        {"abc", 0},
        {"42", 42},
        {" \t\n\v\f\r42", 42},
        {"-7x", -7},
        {"+3 4", 3},
        {"- 3", 0},
        {"007", 7},
        {"2147483647", Int32Max},
        {"2147483648", Int32Max},
        {"-2147483648", Int32Min},
        {"-2147483649", Int32Min},
        {"99999999999999999999999999", Int32Max},
        {"-99999999999999999999999999", Int32Min},
        {"4294967297", Int32Max},  // would wrap to 1
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(Number(text), want) << "[" << text << "]";
}

TEST(SettingsConversions, TrimmedSkipsLeadingSpacesOnly) {
    // Only spaces are removed, and only at the front: a tab ends the trimming and trailing spaces
    // stay.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""}, {"   ", ""}, {"  a b  ", "a b  "}, {"\tx", "\tx"}, {" \tx", "\tx"}};
    for (const auto& [text, want] : cases) EXPECT_EQ(Trimmed(text), want) << "[" << text << "]";
}

TEST(SettingsConversions, ComPortNumber) {
    // Text around the digits is ignored and '-' is not taken as a sign, so "-3" gives 3; a number
    // that is zero or absent gives no port, and "0x1A" gives 1, so hexadecimal is not read.
    const std::vector<std::pair<std::string, std::optional<int32_t>>> cases = {
        {"COM2", 2},
        {"02", 2},
        {"x2y", 2},
        {"10", 10},
        {"0", std::nullopt},
        {"", std::nullopt},
        {"COM", std::nullopt},
        {"00", std::nullopt},
        {"-3", 3},
        {"COM 12 ", 12},
        {"0x1A", 1},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(ComPortNumber(text), want) << text;
}

TEST(SettingsConversions, NormalisedRunMode) {
    // Letters are uppercased and spaces removed; tabs and punctuation stay, so "AUTOMATIC!" does
    // not become the automatic mode.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Automatic", "AUTOMATIC"},
        {"auto matic ", "AUTOMATIC"},
        {"AUTOMATIC!", "AUTOMATIC!"},
        {"auto\tmatic", "AUTO\tMATIC"},
        {"n-1 z", "N-1Z"},
        {"", ""},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(NormalisedRunMode(text), want) << text;
}

// --- splitting into lines ---

// "number@fileLine:value", "number@fileLine" without '=', "number@fileLine TOO LONG".
std::vector<std::string> describe(const SettingsLines& lines) {
    std::vector<std::string> out;
    for (const SettingsLine& l : lines) {
        std::string s = std::to_string(l.number) + "@" + std::to_string(l.fileLine);
        if (l.tooLong) s += " TOO LONG";
        // value is absent when the line had no '='; an empty value still prints the colon.
        if (l.value) s += ":" + *l.value;
        out.push_back(s);
    }
    return out;
}

// number counts only meaningful lines while fileLine counts every line of the file; empty lines
// and lines whose first character is '[' or ';' are skipped but still numbered. The value is
// everything after the first '=', so "c=x=y" keeps "x=y", and " b" counts as a line without a
// value.
TEST(SettingsLines, Splitting) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> want;
    };
    std::string thirtyOne;
    // 31 meaningful lines, of which the expectation keeps only the first 29.
    for (int i = 1; i <= 31; ++i) thirtyOne += "v=" + std::to_string(i) + "\n";
    std::vector<std::string> twentyNine;
    for (int i = 1; i <= 29; ++i)
        twentyNine.push_back(std::to_string(i) + "@" + std::to_string(i) + ":" + std::to_string(i));

    // Length is measured without carriage returns: "a=" plus 297 characters is 299 and fits, one
    // more marks the line too long, and the next line still reads. An over-long comment is skipped
    // with no TOO LONG entry.
    const std::vector<Case> cases = {
        {"skipped lines keep file line numbers",
         "[s]\n;c\n\na=1\n b\nc=x=y",
         {"1@4:1", "2@5", "3@6:x=y"}},
        {"only the first character is tested", "a;=1\nb[=2\n;a=3\n", {"1@1:1", "2@2:2"}},
        {"carriage returns dropped anywhere", "\ra=1\r2\r\n\r\n\rb=\r", {"1@1:12", "2@3:"}},
        {"a line of only carriage returns is empty", "\r\r\na=1\n", {"1@2:1"}},
        {"Ctrl-Z ends the file mid-line",
         "a=1\nb=2\x1a"
         "3\nc=4\n",
         {"1@1:1", "2@2:2"}},
        {"Ctrl-Z at a line start",
         "a=1\n\x1a"
         "b=2\n",
         {"1@1:1"}},
        {"no line feed at the end", "a=1\nb=2", {"1@1:1", "2@2:2"}},
        {"reading ends after 29 meaningful lines", thirtyOne, twentyNine},
        {"299 characters fit", "a=" + std::string(297, 'x'), {"1@1:" + std::string(297, 'x')}},
        {"300 characters are too long",
         "a=" + std::string(298, 'x') + "\nb=2",
         {"1@1 TOO LONG", "2@2:2"}},
        {"carriage returns do not count towards the length",
         "a=" + std::string(297, 'x') + "\r\r\nb=2",
         {"1@1:" + std::string(297, 'x'), "2@2:2"}},
        {"an over-long comment is skipped", ";" + std::string(400, 'x') + "\na=1", {"1@2:1"}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(readSettingsLines(c.bytes)), c.want) << c.name;
}

// After SettingsLineCount filler lines, a feed that also brings a 1000-character line returns
// false, as does a feed after finish, and neither adds a line, so input past the limit is not
// taken in.
TEST(SettingsLines, FileIsReadOnlyAsFarAsNeeded) {
    SettingsLineReader reader;
    std::string lines;
    for (int i = 0; i < SettingsLineCount; ++i) lines += "x\n";
    EXPECT_FALSE(reader.feed(lines + "y=" + std::string(1000, 'z')));
    reader.finish();
    EXPECT_EQ(reader.lines().size(), static_cast<size_t>(SettingsLineCount));
    EXPECT_FALSE(reader.feed("w=1\n"));
    EXPECT_EQ(reader.lines().size(), static_cast<size_t>(SettingsLineCount));
}

// --- read_defaults ---

// The Loader state fields the file may change, at their start values unless a case says otherwise.
struct Expect {
    // Defaults mirror the LoaderState start values these tests rely on: no port, prompts '#' and
    // '>', and loader-mode command "LOADR\r"; each with* setter returns *this so a case can chain
    // changes.
    int32_t port = 0;
    bool automatic = false;
    std::string autoScript;
    char appPrompt = '#';
    char loaderPrompt = '>';
    std::string loaderMode = "LOADR\r";

    Expect& withPort(int32_t v) {
        port = v;
        return *this;
    }
    Expect& withAutomatic() {
        automatic = true;
        return *this;
    }
    Expect& withAutoScript(std::string v) {
        autoScript = std::move(v);
        return *this;
    }
    Expect& withAppPrompt(char v) {
        appPrompt = v;
        return *this;
    }
    Expect& withLoaderPrompt(char v) {
        loaderPrompt = v;
        return *this;
    }
    Expect& withLoaderMode(std::string v) {
        loaderMode = std::move(v);
        return *this;
    }
};

// calls is the exact RecordingTarget log expected; an empty list means read_defaults made no call.
struct ApplyCase {
    const char* name;
    std::string file;
    Expect state;
    std::vector<std::string> calls;
};

std::string tooLong(int fileLine, int setting, int max) {
    return "message Error! Line " + std::to_string(fileLine) + " of LoaderDefault.ini (setting " +
           std::to_string(setting) + ") is too long (more than " + std::to_string(max) +
           " characters) and was ignored.";
}
// Message for a value over its setting's limit, which the cases put at 199 for setting 6, 18 for
// setting 19 and 19 for the other settings tested.
std::string valueTooLong(int fileLine, int setting, int max) {
    return "message Error! The value on line " + std::to_string(fileLine) +
           " of LoaderDefault.ini (setting " + std::to_string(setting) +
           ") is too long (more than " + std::to_string(max) + " characters) and was ignored.";
}

// Built once and shared by the LF and CR LF tests. Settings by position: 1 port, 2 baud, 3 to 5
// data bits, parity and stop bits, 6 automatic script, 7 script folder, 8 run mode, 14 and 15
// application and loader prompts, 19 loader-mode command, 20 terminal visibility, 21 and 22
// background and text colour; read_defaults ignores 23, which readSplashLine reads.
const std::vector<ApplyCase>& applyCases() {
    // A refused baud (empty, unlisted like 14400, or past 32 bits) logs BaudMsg and reading goes
    // on. Data bits 5, parity 4 and stop bits 2 are taken while 4 or 9, -1 or 5, and 0 or 3 are
    // silently dropped; colours 0, 2 and 5 are taken, letters read as 0, 6 and -1 dropped. A
    // prompt is the first character after leading spaces, code 0 when empty. The loader-mode
    // command gets "\r" appended, and an all-space value keeps the start. Run-mode length is
    // measured after spaces are removed.
    static const std::vector<ApplyCase> cases = {
        {"empty file keeps every start value", "", {}, {}},
        {"header, comment and empty line do not count",
         "[Loader]\n;port first\n\nPort=2\n",
         Expect().withPort(2),
         {}},
        {"a lone space is a meaningful line", " \nPort=2\n", {}, {BaudMsg}},
        {"port COM2", "Port=COM2", Expect().withPort(2), {}},
        {"port 02", "Port=02", Expect().withPort(2), {}},
        {"port x2y", "Port=x2y", Expect().withPort(2), {}},
        {"port 10", "Port=10", Expect().withPort(10), {}},
        {"port 0 is no port", "Port=0", {}, {}},
        {"port without =", "COM2", {}, {}},
        {"baud empty value", numbered({{2, "Baud="}}), {}, {BaudMsg}},
        {"baud without =", numbered({{2, "Baud 9600"}}), {}, {}},
        {"baud 115200", numbered({{2, "Baud=115200"}}), {}, {"baud 115200", "label 115200"}},
        {"baud with spaces around",
         numbered({{2, "Baud= 1200 "}}),
         {},
         {"baud 1200", "label 1200"}},
        {"baud beyond 32 bits does not wrap", numbered({{2, "Baud=4295005696"}}), {}, {BaudMsg}},
        {"baud 14400 refused, reading goes on",
         numbered({{2, "Baud=14400"}, {3, "Data=7"}}),
         {},
         {BaudMsg, "databits 7"}},
        {"framing accepted",
         numbered({{3, "D=5"}, {4, "P=4"}, {5, "S=2"}}),
         {},
         {"databits 5", "parity 4", "stopbits 2"}},
        {"framing out of range is silent", numbered({{3, "D=9"}, {4, "P=5"}, {5, "S=3"}}), {}, {}},
        {"framing below range is silent", numbered({{3, "D=4"}, {4, "P=-1"}, {5, "S=0"}}), {}, {}},
        {"script path and folder trimmed at the front only",
         numbered({{6, "Auto=  run/a.sld "}, {7, "Dir=  /x y "}}),
         Expect().withAutoScript("run/a.sld "),
         {"folder [/x y ]"}},
        {"empty folder", numbered({{7, "Dir="}}), {}, {"folder []"}},
        {"run mode Automatic", numbered({{8, "Mode=Automatic"}}), Expect().withAutomatic(), {}},
        {"run mode auto matic", numbered({{8, "Mode= auto matic "}}), Expect().withAutomatic(), {}},
        {"run mode AUTOMATIC!", numbered({{8, "Mode=AUTOMATIC!"}}), {}, {}},
        {"run mode without =", numbered({{8, "AUTOMATIC"}}), {}, {}},
        {"only 14 lines: application prompt only",
         numbered({{14, "App=  $x"}}),
         Expect().withAppPrompt('$'),
         {}},
        {"empty prompts give code 0",
         numbered({{14, "A="}, {15, "L=  "}}),
         Expect().withAppPrompt('\0').withLoaderPrompt('\0'),
         {}},
        {"loader prompt", numbered({{15, "L=!"}}), Expect().withLoaderPrompt('!'), {}},
        {"loader-mode command LOADR", numbered({{19, "Cmd=LOADR"}}), {}, {}},
        {"loader-mode command keeps trailing spaces",
         numbered({{19, "Cmd=  boot  "}}),
         Expect().withLoaderMode("boot  \r"),
         {}},
        {"empty loader-mode command keeps the start value", numbered({{19, "Cmd=   "}}), {}, {}},
        {"terminal no hides", numbered({{20, "Vis=no"}}), {}, {"terminal hidden"}},
        {"terminal 0 hides", numbered({{20, "Vis=0"}}), {}, {"terminal hidden"}},
        {"terminal 1 already shown", numbered({{20, "Vis=1"}}), {}, {}},
        {"terminal 2 does nothing", numbered({{20, "Vis=2"}}), {}, {}},
        {"colours red background, white text",
         numbered({{21, "B=2"}, {22, "T=5"}}),
         {},
         {"background 2", "text 5"}},
        {"colour default and letters",
         numbered({{21, "B=0"}, {22, "T=red"}}),
         {},
         {"background 0", "text 0"}},
        {"colours out of range", numbered({{21, "B=6"}, {22, "T=-1"}}), {}, {}},
        {"line 23 is the splash window's", numbered({{23, "S=5"}}), {}, {}},
        {"last line without line feed", "Port=3", Expect().withPort(3), {}},
        {"carriage return inside a value", "Port=1\r2\n", Expect().withPort(12), {}},
        {"Ctrl-Z ends the file", "Port=2\x1a\nBaud=\n", Expect().withPort(2), {}},
        {"Ctrl-Z inside a value",
         "Port=1\x1a"
         "2\n",
         Expect().withPort(1),
         {}},
        {"the 30th meaningful line is never read",
         numbered({{29, "-"}}) + "x=" + std::string(400, 'y') + "\n",
         {},
         {}},
        {"over-long line refused, numbering kept",
         ";c\nPort=" + std::string(295, '7') + "\nBaud=\n",
         {},
         {tooLong(2, 1, 299), BaudMsg}},
        {"299-character line accepted", "Port=7" + std::string(293, ' '), Expect().withPort(7), {}},
        {"over-long line among unused ones",
         numbered({{27, "x=" + std::string(298, 'y')}}),
         {},
         {tooLong(27, 27, 299)}},
        {"script path of 199 accepted",
         numbered({{6, "A=" + std::string(199, 'p')}}),
         Expect().withAutoScript(std::string(199, 'p')),
         {}},
        {"script path of 200 refused",
         numbered({{6, "A=  " + std::string(200, 'p')}}),
         {},
         {valueTooLong(6, 6, 199)}},
        {"baud value of 19 accepted",
         numbered({{2, "B=0000000000000038400"}}),
         {},
         {"baud 38400", "label 38400"}},
        {"baud value of 20 refused without the baud message",
         numbered({{2, "B=00000000000000038400"}}),
         {},
         {valueTooLong(2, 2, 19)}},
        {"framing value of 20 refused",
         numbered({{3, "D= 0000000000000000007"}}),
         {},
         {valueTooLong(3, 3, 19)}},
        {"loader-mode command of 18 accepted",
         numbered({{19, "C= " + std::string(18, 'c')}}),
         Expect().withLoaderMode(std::string(18, 'c') + "\r"),
         {}},
        {"loader-mode command of 19 refused",
         numbered({{19, "C=" + std::string(19, 'c')}}),
         {},
         {valueTooLong(19, 19, 18)}},
        {"run mode measured after normalising",
         numbered({{8, "M= A U T O M A T I C" + std::string(30, ' ')}}),
         Expect().withAutomatic(),
         {}},
        {"run mode of 20 refused",
         numbered({{8, "M=" + std::string(20, 'a')}}),
         {},
         {valueTooLong(8, 8, 19)}},
        {"spare line value of 20 refused",
         numbered({{24, "x=" + std::string(20, 's')}}),
         {},
         {valueTooLong(24, 24, 19)}},
        {"messages keep file order among effects",
         numbered({{1, "P=" + std::string(300, '1')},
                   {2, "B=1"},
                   {3, "D=6"},
                   {6, "A=" + std::string(250, 'a')},
                   {7, "F=f"}}),
         {},
         {tooLong(1, 1, 299), BaudMsg, "databits 6", valueTooLong(6, 6, 199), "folder [f]"}},
    };
    return cases;
}

// Each run gets its own file, state and target, so no case sees another's effects; form names the
// line-ending variant in failure traces.
void checkApply(const ApplyCase& c, const std::string& bytes, const char* form) {
    TempFile file;
    LoaderState state;
    RecordingTarget target;
    read_defaults(file.write(bytes), state, target);
    SCOPED_TRACE(std::string(c.name) + " (" + form + ")");
    EXPECT_EQ(state.ConfiguredComPort, c.state.port);
    EXPECT_EQ(state.AutomaticMode, c.state.automatic);
    EXPECT_EQ(state.AutoScriptPath, c.state.autoScript);
    EXPECT_EQ(state.AppPrompt, c.state.appPrompt);
    EXPECT_EQ(state.LoaderPrompt, c.state.loaderPrompt);
    EXPECT_EQ(state.LoaderModeCommand, c.state.loaderMode);
    EXPECT_EQ(target.calls, c.calls);
}

TEST(ReadDefaults, AppliesEachLineAsTheFileSays) {
    for (const ApplyCase& c : applyCases()) checkApply(c, c.file, "LF");
}

// A CR before each LF must change nothing, because carriage returns are dropped before values are
// taken and before lengths are measured.
TEST(ReadDefaults, CarriageReturnLineFeedReadsLikeLineFeed) {
    for (const ApplyCase& c : applyCases()) checkApply(c, crlf(c.file), "CR LF");
}

// A missing file leaves a value set beforehand in place, keeps the start loader-mode command and
// makes no call, not even an error message.
TEST(ReadDefaults, MissingFileChangesNothing) {
    TempFile file;  // folder exists, the file is never written
    LoaderState state;
    state.ConfiguredComPort = 4;  // whatever was there stays
    RecordingTarget target;
    read_defaults(file.path(), state, target);
    EXPECT_EQ(state.ConfiguredComPort, 4);
    EXPECT_EQ(state.LoaderModeCommand, "LOADR\r");
    EXPECT_TRUE(target.calls.empty());
}

TEST(ReadDefaults, TerminalOneShowsAHiddenPane) {
    TempFile file;
    LoaderState state;
    RecordingTarget target;
    // One click hides the terminal; clearing the log leaves only what read_defaults does, which
    // must be to show it again.
    target.VisibleMenuClick();
    target.calls.clear();
    read_defaults(file.write(numbered({{20, "Vis=1"}})), state, target);
    EXPECT_EQ(target.calls, std::vector<std::string>{"terminal shown"});
}

// --- the splash line ---

TEST(SplashLine, ReadsLineTwentyThree) {
    // readSplashLine gives nothing when there is no file, no setting 23, no '=' on it, or an
    // over-long line; otherwise it converts the value as Number does, so letters or an empty value
    // give 0, and faults on other lines do not affect it.
    struct Case {
        const char* name;
        std::optional<std::string> file;  // none: no file
        std::optional<int32_t> want;
    };
    const std::vector<Case> cases = {
        {"no file", std::nullopt, std::nullopt},
        {"line absent", numbered({{22, "T=1"}}), std::nullopt},
        {"line without =", numbered({{23, "Splash 100"}}), std::nullopt},
        {"0", numbered({{23, "S=0"}}), 0},
        {"0100", numbered({{23, "S=0100"}}), 100},
        {"letters give 0", numbered({{23, "S=none"}}), 0},
        {"empty value gives 0", numbered({{23, "S="}}), 0},
        {"leading spaces", numbered({{23, "S=   5"}}), 5},
        {"CR LF", crlf(numbered({{23, "S=100"}})), 100},
        {"comments do not count", ";x\n" + numbered({{23, "S=100"}}), 100},
        {"over-long line refused", numbered({{23, "S=100" + std::string(300, ' ')}}), std::nullopt},
        {"other lines do not matter",
         numbered({{2, "B="}, {6, "A=" + std::string(300, 'a')}, {23, "S=7"}}), 7},
    };
    for (const Case& c : cases) {
        TempFile file;
        // Either the written file or a path that was never created.
        const std::string& path = c.file ? file.write(*c.file) : file.path();
        EXPECT_EQ(readSplashLine(path), c.want) << c.name;
    }
}

}  // namespace
}  // namespace qs
