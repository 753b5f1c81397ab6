/*
 * Runs one script row at a time against the shared LoaderState: run_script_line checks the row
 * index, cuts the row at ScriptLinePos and hands a copy to execute, which dispatches on the first
 * three characters. The upload commands form a chain of ready flags: _LF sets LoadFileReady, _LA
 * turns it into LoadAddressReady, _LV into LoadVersionReady, and _LD uses that to send the load
 * header and start the upload. _CE and _CS compare the last _QC answer with a text and, when it
 * holds, run their nested command in the same row with nesting_ raised. Every false return follows
 * a message box.
 */
#include "script/ScriptCommands.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <limits>

#include "app/Number.h"

namespace qs {

// A command line is never longer than ScriptLineMax, so the texts taken from one fit the fields
// below whole; the fields that a shorter limit guards are checked where they are filled.
static_assert(ScriptLineMax + 1 <= CommandTextMax, "a _SC text with its CR fits CommandText");
static_assert(ScriptLineMax <= LoadFilePathMax, "a _LF path fits LoadFilePath");
// The load header: "LF", address, size (at most 10 digits), checksum (4), version, 4 spaces, CR.
static_assert(2 + LoadAddressMax + 10 + 4 + LoadVersionMax + 5 <= CommandTextMax,
              "a load header fits CommandText");

namespace {

const std::string CarriageReturn = "\r";

struct NestingGuard {
    int& depth;
    explicit NestingGuard(int& d) : depth(d) { ++depth; }
    ~NestingGuard() { --depth; }
};

}  // namespace

namespace script_args {

// Takes the text from after the first quote up to the line's next-to-last character, dropping the
// last one whatever it is, e.g. _DM "Hi" has its quote at 4 and size 8, giving substr(5, 2) = Hi;
// false when nothing follows the quote.
bool quoted_to_end(const std::string& line, std::string& text) {
    size_t quote = line.find('"');
    if (quote == std::string::npos || quote + 1 >= line.size()) return false;
    text = line.substr(quote + 1, line.size() - quote - 2);
    return true;
}

// Unlike quoted_to_end, this needs a closing quote; rest is what follows it with leading spaces
// skipped, empty when nothing does.
bool quoted_closed(const std::string& line, std::string& text, std::string& rest) {
    size_t open = line.find('"');
    if (open == std::string::npos) return false;
    size_t close = line.find('"', open + 1);
    if (close == std::string::npos) return false;
    text = line.substr(open + 1, close - open - 1);
    size_t start = line.find_first_not_of(' ', close + 1);
    rest = start == std::string::npos ? std::string() : line.substr(start);
    return true;
}

// True on any space even with nothing after it, which gives an empty text; the argument starts at
// the first non-space after the first space.
bool spaced(const std::string& line, std::string& text) {
    size_t space = line.find(' ');
    if (space == std::string::npos) return false;
    size_t start = line.find_first_not_of(' ', space + 1);
    text = start == std::string::npos ? std::string() : line.substr(start);
    return true;
}

// Replaces each pair first, second by one character, scanning left to right without overlap, e.g.
// with ^ and M to CR, "a^Mb" becomes a, CR, b; a lone ^ at the end stays.
std::string replace_escape(const std::string& text, char first, char second, char by) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == first && i + 1 < text.size() && text[i + 1] == second) {
            out.push_back(by);
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace script_args

using namespace script_args;

ScriptCommands::ScriptCommands(LoaderState& state, Host& host, CommandChannel& channel,
                               FileTransfer& transfer)
    : s_(state), host_(host), channel_(channel), transfer_(transfer) {}

// A lineNumber of 0 or less gives the general wording, as run_script_line uses it.
std::string ScriptCommands::line_too_long_message(int lineNumber) {
    std::string which = lineNumber > 0 ? "Line " + std::to_string(lineNumber) + " of the script"
                                       : "A script command line";
    return "Error! " + which + " is longer than " + std::to_string(ScriptLineMax) +
           " characters. Exiting script.";
}

std::string ScriptCommands::too_many_lines_message() {
    return "Error! The script runs more than " + std::to_string(ScriptRowCount) +
           " command lines. Exiting script.";
}

void ScriptCommands::reset_after_error() {
    transfer_.reset_after_error();
    s_.PromptTimeoutTicks = DefaultPromptTimeoutTicks;
}

bool ScriptCommands::run_script_line() {
    int32_t& index = s_.ScriptLineIndex;
    if (index < 0 || index >= ScriptRowCount) {
        host_.showMessage(too_many_lines_message());
        return false;
    }
    std::string& row = s_.ScriptLines[index];
    // Rows that are empty or do not start with _ return true here without touching ScriptLineIndex
    // or ScriptLinePos.
    if (row.empty() || row[0] != '_') return true;
    // A conditional line and the commands it runs each take a row of their own.
    if (index + nesting_ >= ScriptRowCount) {
        // nesting_ is the depth of conditionals running now, so a nested command near the end of
        // the table is refused when its extra row would pass ScriptRowCount.
        host_.showMessage(too_many_lines_message());
        return false;
    }
    // ScriptLinePos marks how much of the row is the command; the row is cut there, and a negative
    // position gives an empty row, which execute passes over.
    row.resize(std::min(static_cast<size_t>(std::max(s_.ScriptLinePos, 0)), row.size()));
    if (row.size() > static_cast<size_t>(ScriptLineMax)) {
        host_.showMessage(line_too_long_message(0));
        return false;
    }
    // A copy: a conditional line overwrites the row with its nested command.
    const std::string line = row;
    // The index and position advance only after the command succeeded, so a failed row keeps its
    // place.
    if (!execute(line)) return false;
    ++index;
    s_.ScriptLinePos = 0;
    return true;
}

bool ScriptCommands::execute(const std::string& line) {
    const std::string name = line.substr(0, 3);
    std::string text;

    if (name == "_SC") {
        if (!quoted_to_end(line, text)) return true;
        // The CR is appended before escapes are replaced, and each ^M inside the text becomes
        // another CR.
        s_.CommandText = replace_escape(text + CarriageReturn, '^', 'M', '\r');
        channel_.send_command_text();
        // sleepMs handles no events, so processEvents after it takes in what arrived during the
        // pause.
        host_.sleepMs(SendPauseMs);
        host_.processEvents();
    } else if (name == "_TC") {
        if (!quoted_to_end(line, text)) return true;
        return TC(replace_escape(text, '^', 'M', '\r'));
    } else if (name == "_DM") {
        if (!quoted_to_end(line, text)) return true;
        host_.showMessage(replace_escape(text, '^', 'M', '\r'));
    } else if (name == "_DY") {
        if (spaced(line, text)) DY(text);
    } else if (name == "_LP") {
        if (spaced(line, text)) LP(text);
    } else if (name == "_LF") {
        if (spaced(line, text)) LF(text);
    } else if (name == "_LA" && s_.LoadFileReady) {
        // Runs only while the previous stage's ready flag is set; otherwise _LA, _LV and _LD fall
        // through to the end and return true doing nothing.
        LA(line);
    } else if (name == "_LV" && s_.LoadAddressReady) {
        LV(line);
    } else if (name == "_LD" && s_.LoadVersionReady) {
        return LD();
    } else if (name == "_PC") {
        size_t quote = line.find('"');
        // A quote with nothing after it names no character.
        if (quote != std::string::npos && quote + 1 < line.size())
            s_.LoaderPrompt = line[quote + 1];
    } else if (name == "_QC") {
        if (quoted_to_end(line, text)) QC(text);
    } else if (name == "_CE") {
        return conditional(line, true);
    } else if (name == "_CS") {
        return conditional(line, false);
    }
    return true;
}

// Tries up to four prompt exchanges expecting LoaderPrompt: the given text, then LoaderModeCommand
// followed by a CR, then two more CRs after pauses. If none sees the prompt, one more CR expecting
// AppPrompt tells a unit that answers outside loader mode from a silent one.
bool ScriptCommands::TC(const std::string& text) {
    host_.sleepMs(LoaderCheckPauseMs);
    s_.ExpectedPrompt = s_.LoaderPrompt;
    s_.PromptTimeoutTicks = PromptTryTicks;
    bool seen = channel_.SendCOMCmd_GetPrompt(text);
    if (!seen) {
        channel_.SendString(s_.LoaderModeCommand);
        host_.sleepMs(LoaderSwitchPauseMs);
        seen = channel_.SendCOMCmd_GetPrompt(CarriageReturn);
    }
    for (int attempt = 0; attempt < 2 && !seen; ++attempt) {
        host_.sleepMs(LoaderRetryPauseMs);
        host_.processEvents();
        seen = channel_.SendCOMCmd_GetPrompt(CarriageReturn);
    }
    if (!seen) {
        s_.ExpectedPrompt = s_.AppPrompt;
        host_.showMessage(channel_.SendCOMCmd_GetPrompt(CarriageReturn) ? NotInLoaderMode
                                                                        : NoResponseTC);
        return false;
    }
    // On the failure path the timeout stays at PromptTryTicks; reset_after_error sets the default
    // back.
    s_.PromptTimeoutTicks = DefaultPromptTimeoutTicks;
    return true;
}

void ScriptCommands::DY(const std::string& argument) {
    // Widened to 64 bits before multiplying so the step count cannot overflow; a zero or negative
    // argument runs no steps, only the first processEvents.
    const int64_t steps = int64_t{Number(argument)} * DelayStepsPerUnit;
    host_.processEvents();
    for (int64_t i = 0; i < steps; ++i) {
        host_.sleepMs(1);
        host_.processEvents();
    }
}

// A negative pause means nothing sensible, and one beyond the 32-bit millisecond count cannot be
// held: both leave the pause as it was, like 0.
void ScriptCommands::LP(const std::string& argument) {
    const int32_t seconds = Number(argument);
    if (seconds > 0 && seconds <= std::numeric_limits<int32_t>::max() / 1000)
        s_.PostUploadWaitMs = seconds * 1000;
}

void ScriptCommands::LF(const std::string& argument) {
    // Stored even when the file cannot be opened, so the error text can name the path.
    s_.LoadFilePath = argument;
    std::ifstream file;
    if (open_for_reading(file, argument)) {
        s_.LoadFileReady = true;
    } else {
        s_.MessageText = "Error! Unable to open file " + s_.LoadFilePath + ". Cannot upload file.";
        host_.showMessage(s_.MessageText);
    }
}

void ScriptCommands::LA(const std::string& line) {
    // The file stage is used up before anything is checked, so a failed or argument-less _LA needs
    // a new _LF before the next one.
    s_.LoadFileReady = false;
    std::string address;
    if (!spaced(line, address)) return;
    if (address.size() > static_cast<size_t>(LoadAddressMax)) {
        host_.showMessage("Error! Load address " + address + " is longer than " +
                          std::to_string(LoadAddressMax) + " characters. Cannot upload file.");
        return;
    }
    s_.LoadAddress = address;
    // The address stage opens only if the checksum of the load file could be taken.
    if (transfer_.get_file_checksum()) s_.LoadAddressReady = true;
}

void ScriptCommands::LV(const std::string& line) {
    s_.LoadAddressReady = false;
    std::string version;
    if (!spaced(line, version)) return;
    // Only ASCII letters are upper-cased, so "date" matches DATE below.
    for (char& c : version)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (version.size() > static_cast<size_t>(LoadVersionMax)) {
        host_.showMessage("Error! Version text " + version + " is longer than " +
                          std::to_string(LoadVersionMax) + " characters. Cannot upload file.");
        return;
    }
    s_.LoadVersion = version;
    // The text DATE has the transfer supply the version through get_date.
    if (s_.LoadVersion == "DATE") transfer_.get_date();
    s_.LoadVersionReady = true;
}

bool ScriptCommands::LD() {
    s_.PromptTimeoutTicks = PromptTryTicks;
    // Two tries with the short timeout; || skips the second once the first sees the prompt.
    bool seen = channel_.SendCOMCmd_GetPrompt(CarriageReturn) ||
                channel_.SendCOMCmd_GetPrompt(CarriageReturn);
    s_.PromptTimeoutTicks = DefaultPromptTimeoutTicks;
    if (!seen) {
        host_.showMessage(NoPromptBeforeUpload);
        return false;
    }
    // Built from the address, size, checksum and version that the earlier stages set; the
    // static_assert above keeps it within CommandText.
    s_.CommandText = load_header(s_.LoadAddress, s_.LoadSize, s_.LoadChecksum, s_.LoadVersion);
    channel_.send_command_text();
    host_.sleepMs(HeaderPauseMs);
    host_.processEvents();
    transfer_.UploadButtonClick();
    // Cleared after the upload call, so another upload needs a new _LV.
    s_.LoadVersionReady = false;
    return true;
}

void ScriptCommands::QC(const std::string& text) {
    // Here ^M becomes a space rather than a CR.
    s_.CommandText = replace_escape(text, '^', 'M', ' ');
    s_.AnswerMinLength = QueryAnswerStart;
    channel_.query_unit();
    host_.sleepMs(QueryPauseMs);
    host_.processEvents();
    const char* area = s_.ReceiveBuffer.data();
    // strnlen stops at the first zero byte or at the buffer's end, so an unterminated buffer is
    // read no further than its size.
    std::string answer(area, strnlen(area, s_.ReceiveBuffer.size()));
    if (answer.size() > static_cast<size_t>(QueryAnswerMax)) {
        s_.QueryAnswer.clear();
        host_.showMessage("Error! The answer to _QC is longer than " +
                          std::to_string(QueryAnswerMax) + " characters.");
        return;
    }
    // The length limit was checked before CR and LF are removed, so line ends count toward
    // QueryAnswerMax.
    std::erase(answer, '\r');
    std::erase(answer, '\n');
    s_.QueryAnswer = answer;
    if (s_.QueryAnswer.empty()) host_.showMessage(NoQueryResponse);
}

// _CE (equals) and _CS (contains). A line without its closing quote does nothing: the text
// would have no end inside the line.
bool ScriptCommands::conditional(const std::string& line, bool equals) {
    std::string text;
    std::string nested;
    if (!quoted_closed(line, text, nested)) return true;
    // Backslash-r and backslash-n become CR and LF; ^M is not replaced in these texts.
    text = replace_escape(replace_escape(text, '\\', 'r', '\r'), '\\', 'n', '\n');
    // _CE needs the whole answer equal to the text; _CS needs the text only somewhere inside it,
    // so an empty text always holds for _CS.
    const bool holds =
        equals ? s_.QueryAnswer == text : s_.QueryAnswer.find(text) != std::string::npos;
    if (!holds) return true;
    if (nested.empty()) {
        host_.showMessage(equals ? NoLineAfterCE : NoLineAfterCS);
        return true;
    }
    // The nested command runs in place of this line; when it advances the index, this line
    // advances it once more, so the two take two rows.
    s_.ScriptLines[s_.ScriptLineIndex] = nested;
    s_.ScriptLinePos = static_cast<int32_t>(nested.size());
    // NestingGuard raises nesting_ for the nested run and lowers it again on every return path.
    NestingGuard guard(nesting_);
    return run_script_line();
}

}  // namespace qs
