#pragma once

#include <string>

#include "app/LoaderState.h"
#include "app/MainView.h"
#include "link/ComPort.h"
#include "link/CommandChannel.h"
#include "link/LampController.h"
#include "link/PortDiscovery.h"
#include "platform/Host.h"
#include "script/ScriptCommands.h"
#include "script/ScriptReader.h"
#include "upload/FileTransfer.h"
#include "upload/ProgressView.h"

namespace qs {

// Exit codes of an unattended run (automatic mode and --run).
enum ExitCode : int {
    ExitSuccess = 0,      // the script ran to its end with nothing cancelled
    ExitStopped = 1,      // a command stopped it, or it ended cancelled
    ExitCannotStart = 2,  // usage, unreadable script, no unit found
};

inline constexpr const char* VersionText = "Version : 1.02";
inline constexpr const char* NoUnitMessage =
    "Error!! COM port communication failed. Please check RS232 connection/INI settings. Exiting "
    "application";

// The application without its windows: owns the subsystems, wires the port's listeners, and runs
// the first-show sequence, the automatic run and the close query. The main window and the
// unattended runner both drive it.
class QuillsetCore {
  public:
    QuillsetCore(LoaderState& state, Host& host, ComPort& port, MainView& view,
                 ProgressView& progress);
    ~QuillsetCore();

    // Settings, unit search, lamps, splash; then the automatic run, or the terminal gets focus.
    void FormShow();
    // Reads LoaderDefault.ini from the current folder and applies it.
    void readSettings();
    // Probes the configured port, then COM1 and COM2: 1 when a unit answered (port open), else -1.
    int32_t findUnit();
    // The automatic run of AutoScriptPath; false when no unit was found.
    ExitCode automaticRun();
    // Runs the script at path on the open port, as automatic mode does.
    ExitCode runScript(const std::string& path);
    // A close request: true grants it. Asks first while a transfer runs.
    enum class CloseAnswer { Close, Keep, EndNow };
    CloseAnswer FormCloseQuery();

    ExitCode exitCodeOfLastRun() const;

    LoaderState& state;
    Host& host;
    ComPort& port;
    CommandChannel channel;
    LampController lamps;
    PortDiscovery discovery;
    FileTransfer transfer;
    ScriptCommands commands;
    ScriptReader reader;

  private:
    MainView& view_;
    int listenerIds_[3] = {0, 0, 0};
};

}  // namespace qs
