/*
 * Wires the application's subsystems together and runs its top-level sequences. The constructor
 * builds the parts in the order their references need: channel and lamps before discovery,
 * transfer before commands, then commands and discovery before reader. It registers three port
 * listeners, and the destructor removes them by id. FormShow reads the settings and opens a port,
 * and automaticRun and runScript then use that port. A run's result becomes an exit code from the
 * reader's outcome and the shared Cancelled flag.
 */
#include "app/QuillsetCore.h"

#include "settings/ReadDefaults.h"

namespace qs {

QuillsetCore::QuillsetCore(LoaderState& s, Host& h, ComPort& p, MainView& view,
                           ProgressView& progress)
    : state(s),
      host(h),
      port(p),
      channel(s, h, p),
      lamps(h, p),
      discovery(s, h, p, channel, lamps, view),
      transfer(s, h, p, channel, progress),
      commands(s, h, channel, transfer),
      reader(s, h, commands, discovery, view),
      view_(view) {
    // Every received chunk goes to the lamps, the query handler and the terminal, in that order.
    listenerIds_[0] =
        port.addListener([this](const char* d, size_t n) { lamps.dataReceived(d, n); });
    listenerIds_[1] = port.addListener(
        [this](const char* d, size_t n) { channel.ApdComPort1TriggerAvail(d, n); });
    listenerIds_[2] =
        port.addListener([this](const char* d, size_t n) { view_.terminalReceive(d, n); });
    lamps.onChange = [this](const std::array<bool, 4>& lit) { view_.setLamps(lit); };
}

QuillsetCore::~QuillsetCore() {
    // Removing the listeners stops the port from calling into members that are about to be
    // destroyed.
    for (int id : listenerIds_) port.removeListener(id);
}

void QuillsetCore::readSettings() {
    read_defaults(SettingsFileName, state, view_);
}

int32_t QuillsetCore::findUnit() {
    // A configured port of 1 or 2 that failed is probed once more by the search.
    if (state.ConfiguredComPort != 0 && discovery.check_com(state.ConfiguredComPort)) return 1;
    return discovery.process_com();
}

void QuillsetCore::FormShow() {
    view_.setVersionLabel(VersionText);
    readSettings();
    // When no unit answered in desktop mode, the configured port is still opened. In every other
    // case, the COM check box is disabled.
    if (findUnit() == -1 && !state.AutomaticMode)
        discovery.open_configured_com();
    else
        discovery.setComCheckBoxEnabled(false);
    lamps.setMonitoring(true);
    view_.hideSplash();
    if (state.AutomaticMode) return;  // the caller runs automaticRun()
    view_.focusTerminal();
}

ExitCode QuillsetCore::automaticRun() {
    if (!port.isOpen()) {
        host.showMessage(NoUnitMessage);
        return ExitCannotStart;
    }
    return runScript(state.AutoScriptPath);
}

ExitCode QuillsetCore::runScript(const std::string& path) {
    host.setStatus("Uploading file(s). Please wait....");
    host.processEvents();
    // processEvents lets the status text paint first. The window then stays disabled while
    // read_ini runs the whole script.
    view_.setMainWindowEnabled(false);
    state.ScriptPath = path;
    reader.read_ini();
    view_.setMainWindowEnabled(true);
    host.setStatus(" ");
    host.processEvents();
    return exitCodeOfLastRun();
}

ExitCode QuillsetCore::exitCodeOfLastRun() const {
    switch (reader.outcome()) {
        case ScriptOutcome::Completed:
            // A run that reached its end still counts as stopped if the progress window's stop
            // flag was set.
            return state.Cancelled ? ExitStopped : ExitSuccess;
        case ScriptOutcome::Stopped:
            return ExitStopped;
        case ScriptOutcome::NotOpened:
            return ExitCannotStart;
    }
    // Reached only for a value outside the enum's three cases.
    return ExitStopped;
}

QuillsetCore::CloseAnswer QuillsetCore::FormCloseQuery() {
    if (state.UploadIdle) {
        state.Collecting = false;  // a waiting query stops waiting at once
        return CloseAnswer::Close;
    }
    // Any answer other than yes keeps the window open and the transfer running.
    bool yes = host.askYesNo("Loader GUI : Confirm Exit",
                             "File upload in progress.\rAre you sure you want to cancel upload and "
                             "exit the application?");
    return yes ? CloseAnswer::EndNow : CloseAnswer::Keep;
}

}  // namespace qs
