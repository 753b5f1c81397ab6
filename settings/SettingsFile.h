#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Number.h"
#include "link/ComPort.h"  // Parity

// The positional settings file: what a line means is decided by its place among the file's
// meaningful lines (not empty, first character neither ';' nor '['), and its value is the text
// after its first '='. Reading stops at the end of the file, at a Ctrl-Z, or after the last
// meaningful line that has a place.

namespace qs {

inline constexpr const char* SettingsFileName = "LoaderDefault.ini";

inline constexpr int SettingsLineCount = 29;     // meaningful lines read; the rest never are
inline constexpr size_t SettingsLineMax = 299;   // characters of one line
inline constexpr size_t SettingsFieldMax = 19;   // values of lines 2-5, 8 (normalised) and 24
inline constexpr size_t LoaderModeTextMax = 18;  // line 19, before its carriage return
inline constexpr char EndOfFileChar = 26;        // Ctrl-Z ends a text file

// The settings line numbers that mean something.
enum SettingsLineNumber : int {
    ComPortLine = 1,
    BaudLine = 2,
    DataBitsLine = 3,
    ParityLine = 4,
    StopBitsLine = 5,
    AutoScriptLine = 6,
    ScriptFolderLine = 7,
    RunModeLine = 8,
    AppPromptLine = 14,
    LoaderPromptLine = 15,
    LoaderModeLine = 19,
    TerminalVisibleLine = 20,
    BackgroundColourLine = 21,
    TextColourLine = 22,
    SplashLine = 23,
    SpareLine = 24,
};

inline constexpr std::array<int32_t, 8> SettingsBaudRates = {1200,  2400,  4800,  9600,
                                                             19200, 38400, 57600, 115200};
inline constexpr int MaxColourNumber = 5;  // 0 default, 1 black, 2 red, 3 green, 4 blue, 5 white

inline constexpr const char* BaudRateInvalidMessage =
    "Error! Baud Rate set in INI file is invalid!";
inline constexpr const char* AutomaticRunMode = "AUTOMATIC";

// --- conversions of a value (Number is in app/Number.h) ---

// Leading spaces (code 32 only) skipped; the rest unchanged, trailing spaces included.
std::string_view Trimmed(std::string_view text);
// The COM port of line 1: everything up to the first digit 1-9 is passed over, then a Number.
// No such digit: no port.
std::optional<int32_t> ComPortNumber(std::string_view text);
// The run mode of line 8: letters upper-cased, spaces dropped, every other character kept.
std::string NormalisedRunMode(std::string_view text);

// --- the lines of the file ---

struct SettingsLine {
    int number = 0;        // settings line number, 1..SettingsLineCount
    int fileLine = 0;      // line of the file it stands on, from 1
    bool tooLong = false;  // more than SettingsLineMax characters: no value is taken from it
    std::optional<std::string> value;  // text after the first '='; none without '='
};
using SettingsLines = std::vector<SettingsLine>;

// Splits text-mode bytes into meaningful lines as they come, so a file is read only as far as
// it matters. Carriage returns are dropped wherever they stand; a line ends at a line feed.
class SettingsLineReader {
  public:
    // Takes the next bytes of the file; false once reading is over (nothing more is looked at).
    bool feed(std::string_view bytes);
    // The end of the file: completes a last line that has no line feed.
    void finish();
    bool done() const { return done_; }
    const SettingsLines& lines() const { return lines_; }

  private:
    void endLine();

    SettingsLines lines_;
    std::string current_;  // at most SettingsLineMax characters are kept
    size_t length_ = 0;    // characters of the current line, including those not kept
    int fileLine_ = 1;
    bool done_ = false;
};

SettingsLines readSettingsLines(std::string_view fileBytes);
// Reads the file only as far as needed; none when it cannot be opened.
std::optional<SettingsLines> readSettingsFile(const std::string& path);

// --- what the file says ---

struct SettingsProblem {
    int line = 0;  // settings line number
    std::string message;
};

// One member per setting, set when the file holds an accepted value for it. Values out of range
// are left out silently; the invalid baud rate and refused over-long values are problems.
struct SettingsValues {
    std::optional<int32_t> comPort;                // 1
    std::optional<int32_t> baud;                   // 2
    std::optional<int> dataBits;                   // 3
    std::optional<Parity> parity;                  // 4
    std::optional<int> stopBits;                   // 5
    std::optional<std::string> autoScriptPath;     // 6
    std::optional<std::string> scriptFolder;       // 7
    std::optional<bool> automaticMode;             // 8: true when it says AUTOMATIC
    std::optional<char> appPrompt;                 // 14
    std::optional<char> loaderPrompt;              // 15
    std::optional<std::string> loaderModeCommand;  // 19, carriage return included
    std::optional<bool> terminalVisible;           // 20
    std::optional<int> backgroundColour;           // 21
    std::optional<int> textColour;                 // 22
    std::optional<int32_t> splash;                 // 23
    std::vector<SettingsProblem> problems;         // in file order
};

SettingsValues parseSettings(const SettingsLines& lines);
inline SettingsValues parseSettings(std::string_view fileBytes) {
    return parseSettings(readSettingsLines(fileBytes));
}

// The message for a line, or the value of a line, that is over its capacity and was refused.
std::string tooLongMessage(const SettingsLine& line, bool wholeLine, size_t max);

}  // namespace qs
