#pragma once

#include <cstdint>
#include <string>

#include "app/LoaderState.h"
#include "link/CommandChannel.h"
#include "platform/Host.h"
#include "upload/FileTransfer.h"

namespace qs {

// Executes one command line of a script: row ScriptLineIndex of ScriptLines, gathered up to
// ScriptLinePos by the reader.
class ScriptCommands {
  public:
    // Pauses of the commands, in milliseconds.
    static constexpr int SendPauseMs = 200;           // after _SC
    static constexpr int LoaderCheckPauseMs = 100;    // before the first try of _TC
    static constexpr int LoaderSwitchPauseMs = 1000;  // after the loader-mode command
    static constexpr int LoaderRetryPauseMs = 2500;   // before the third and fourth tries
    static constexpr int HeaderPauseMs = 500;         // after the load header
    static constexpr int QueryPauseMs = 100;          // after a query's answer
    static constexpr int DelayStepsPerUnit = 10;      // _DY counts hundredths of a second
    static constexpr int32_t PromptTryTicks = 65;
    static constexpr int32_t QueryAnswerStart = 10;  // AnswerMinLength of a query

    static constexpr const char* NotInLoaderMode = "Error! Unit not in Loader Mode! Exiting script";
    static constexpr const char* NoResponseTC =
        "Error! Unable to get response from unit(_TC)! Exiting script";
    static constexpr const char* NoPromptBeforeUpload =
        "Error! Unable to receive prompt before upload.... Exiting script.";
    static constexpr const char* NoQueryResponse = "Error! No response detected with _QC command";
    static constexpr const char* NoLineAfterCE = "Error! No line found after successful _CR";
    static constexpr const char* NoLineAfterCS = "Error! No line found after successful _CS";

    ScriptCommands(LoaderState& state, Host& host, CommandChannel& channel, FileTransfer& transfer);

    // Runs row ScriptLineIndex. True to go on with the script, false to stop it. On every true
    // path that executed a command line, ScriptLineIndex advances and ScriptLinePos returns to 0.
    // A PortError raised by the serial layer passes to the caller.
    bool run_script_line();

    // After a port error escaped a command: the transfer's windows put back, timeouts restored.
    void reset_after_error();

    // Refusals of a script that does not fit the line table. lineNumber counts the file's
    // lines from 1; 0 when it is not known.
    static std::string line_too_long_message(int lineNumber);
    static std::string too_many_lines_message();

  private:
    bool execute(const std::string& line);
    bool TC(const std::string& text);
    void DY(const std::string& argument);
    void LP(const std::string& argument);
    void LF(const std::string& argument);
    void LA(const std::string& line);
    void LV(const std::string& line);
    bool LD();
    void QC(const std::string& text);
    bool conditional(const std::string& line, bool equals);

    LoaderState& s_;
    Host& host_;
    CommandChannel& channel_;
    FileTransfer& transfer_;
    int nesting_ = 0;  // conditional lines around the command being run
};

// Argument forms of a command line; each is empty when the line lacks its marker.
namespace script_args {
// After the first double quote, less the line's last character. Nothing when the quote is the
// last character (there would be no text, not even an empty one).
bool quoted_to_end(const std::string& line, std::string& text);
// The text between the first double quote and the next one, and what follows the closing quote
// with leading spaces skipped. False when either quote is missing.
bool quoted_closed(const std::string& line, std::string& text, std::string& rest);
// After the first space, leading spaces skipped, to the end of the line.
bool spaced(const std::string& line, std::string& text);
// Replaces every two-character sequence first+second by one character, scanning left to right.
std::string replace_escape(const std::string& text, char first, char second, char by);
}  // namespace script_args

}  // namespace qs
