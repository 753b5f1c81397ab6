#include "app/Unattended.h"

#include <QCoreApplication>
#include <fstream>

#include "app/QuillsetCore.h"
#include "link/QtComPort.h"
#include "platform/QtHost.h"

namespace qs {

namespace {

// The main window's part, without a window: the port settings reach the port, the rest has
// nothing to show.
class HeadlessView : public MainView {
  public:
    HeadlessView(Host& host, ComPort& port) : host_(host), port_(port) {}
    void setComNumberLabel(const std::string&) override {}
    void setComBaudLabel(const std::string&) override {}
    void setScriptButtonsEnabled(bool) override {}
    // No file is chosen, as there is nobody to choose one.
    std::optional<std::string> chooseScriptFile(const std::string&) override { return {}; }
    void focusTerminal() override {}
    void setBaud(int32_t baud) override { port_.setBaud(baud); }
    int32_t baud() const override { return port_.baud(); }
    void setDataBits(int bits) override { port_.setDataBits(bits); }
    void setParity(Parity parity) override { port_.setParity(parity); }
    void setStopBits(int bits) override { port_.setStopBits(bits); }
    void showMessage(const std::string& text) override { host_.showMessage(text); }
    bool terminalVisible() const override { return visible_; }
    // Only the flag toggles, so settings that switch visibility still read back consistently
    // through terminalVisible.
    void VisibleMenuClick() override { visible_ = !visible_; }
    void backgroundColour(int) override {}
    void textColour(int) override {}
    void setScriptFolder(const std::string&) override {}
    void setVersionLabel(const std::string&) override {}
    void setMainWindowEnabled(bool) override {}
    void setLamps(const std::array<bool, 4>&) override {}
    void terminalReceive(const char*, size_t) override {}
    void hideSplash() override {}

  private:
    Host& host_;
    ComPort& port_;
    bool visible_ = true;
};

class HeadlessProgress : public ProgressView {
  public:
    void showProgress(const std::string&, const std::string&, const std::string&,
                      const std::string&, int) override {}
    void stepProgress() override {}
    void hideProgress() override {}
    void setConfigMenuVisible(bool) override {}
};

}  // namespace

int runUnattended(const CommandLine& options, int argc, char** argv) {
    QCoreApplication app(argc, argv);
    LoaderState state;
    QtHost host;
    QtComPort port(host);
    HeadlessView view(host, port);
    HeadlessProgress progress;
    QuillsetCore core(state, host, port, view, progress);

    // Only an open is tried here; the script itself is read by runScript. A file that cannot be
    // opened ends the run with ExitCannotStart before the port is touched.
    if (!std::ifstream(options.script, std::ios::binary)) {
        host.showMessage("Error opening file " + options.script + " for read.");
        return ExitCannotStart;
    }

    core.readSettings();
    // Applied after readSettings so a command-line speed overrides the settings file; zero keeps
    // the file's speed.
    if (options.baud) port.setBaud(options.baud);
    bool found;
    if (!options.device.empty()) {
        // The named device is probed as COM 1 is.
        port.setDeviceOverride(options.device);
        found = core.discovery.check_com(1);
    } else {
        // The search counts as a success only when findUnit returns 1.
        found = core.findUnit() == 1;
    }
    if (!found) {
        host.showMessage(NoUnitMessage);
        return ExitCannotStart;
    }
    // The script's result becomes the process exit code.
    int code = core.runScript(options.script);
    port.close();
    return code;
}

}  // namespace qs
