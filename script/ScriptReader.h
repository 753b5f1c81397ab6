#pragma once

#include <string>

#include "app/LoaderState.h"
#include "link/PortDiscovery.h"
#include "platform/Host.h"
#include "script/ReaderView.h"
#include "script/ScriptCommands.h"

namespace qs {

// How the last read_ini ended.
enum class ScriptOutcome {
    Completed,  // read to its end, nothing cancelled
    Stopped,    // a command stopped it, it was refused, a port error broke it off, or it ended
                // with Cancelled set
    NotOpened,  // the script file could not be opened
};

// Reads a script file character by character and hands each command line to the executor the
// moment its line ends.
class ScriptReader {
  public:
    static constexpr const char* ReadingStatus = "Reading script file. Please wait....";
    static constexpr const char* SuccessStatus = "SUCCESS. Reading script file complete";
    static constexpr const char* CancelledStatus =
        "Unsuccessful. Upload terminated by user/error(s).";
    static constexpr const char* StoppedStatus = " ";

    ScriptReader(LoaderState& state, Host& host, ScriptCommands& commands, PortDiscovery& discovery,
                 ReaderView& view);

    // The "Open script file to read and upload" button: choose a file and run it.
    void PickButtonClick();
    // Reads and runs ScriptPath. False when the file cannot be opened or the script was stopped,
    // true when it was read to its end (Cancelled tells whether that end was a success).
    bool read_ini();
    void clear_script_lines();

    ScriptOutcome outcome() const { return outcome_; }

  private:
    bool store(char c, int lineNumber);
    bool stop_script(ScriptOutcome outcome);

    LoaderState& s_;
    Host& host_;
    ScriptCommands& commands_;
    PortDiscovery& discovery_;
    ReaderView& view_;
    ScriptOutcome outcome_ = ScriptOutcome::NotOpened;  // until a script has run
};

}  // namespace qs
