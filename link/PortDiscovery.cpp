/*
 * Finds the port the unit answers on and shows the outcome in the status line, labels and script
 * buttons. Every probe goes through check_com, which opens the port and exchanges prompts through
 * the command channel with Probing set, so the probe time-out applies. process_com tries COM 1 and
 * then COM 2. The menu handlers and the check box reach process_com or check_com. setComCheckBox
 * and ComCheckBoxClick call each other through comCheckBox_, and storing the flag first keeps that
 * recursion to one level.
 */
#include "link/PortDiscovery.h"

#include <string>

namespace qs {

namespace {

const char* const ProbeCommand = "\r";

std::string openFailedText(int32_t n) {
    return "Note: COM Port #" + std::to_string(n) +
           " is not responding/being used by other applications.";
}
std::string notRespondingText(int32_t n) {
    return "Note: COM Port #" + std::to_string(n) + " is not responding.";
}
std::string establishedText(int32_t n) {
    return "Established communication on COM " + std::to_string(n);
}

const char* const NoPortConfiguredStatus =
    "Unable to open Hardware through COM ports. Select new COM port before proceeding";
const char* const ConfiguredPortStatus =
    "Error opening Hardware via COM ports. Select new COM port/check RS232 connection before "
    "proceeding";
const char* const MenuProbeFailedStatus =
    "Unable to open Hardware thru COM ports. Select new COM port/check RS232 connection before "
    "proceeding";
const char* const CheckBoxSearchFailedText =
    "Unable to use Com Ports. Please make sure no one else is using the Hardware thru the Com "
    "Ports";
const char* const LastGoodPrefix = "Note: Last successful COM port used is: ";
const char* const NoneLabel = "None";

// The busy cursor for the length of a search or a menu probe.
class BusyCursor {
  public:
    // The destructor restores the cursor on every exit, exceptions included.
    explicit BusyCursor(Host& host) : host_(host) { host_.setBusyCursor(true); }
    ~BusyCursor() { host_.setBusyCursor(false); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

  private:
    Host& host_;
};

// Probing is set only for the prompt exchanges of one probe.
class ProbingScope {
  public:
    explicit ProbingScope(LoaderState& s) : s_(s) { s_.Probing = true; }
    ~ProbingScope() { s_.Probing = false; }
    ProbingScope(const ProbingScope&) = delete;
    ProbingScope& operator=(const ProbingScope&) = delete;

  private:
    LoaderState& s_;
};

}  // namespace

PortDiscovery::PortDiscovery(LoaderState& state, Host& host, ComPort& port, CommandChannel& channel,
                             LampController& lamps, DiscoveryView& view)
    : s_(state), host_(host), port_(port), channel_(channel), lamps_(lamps), view_(view) {}

// A missing port fails without a message. An open error is shown and sets ok to false, which skips
// the exchange. On success, the labels and LastGoodComPort take the port's own number.
bool PortDiscovery::check_com(int32_t n) {
    if (!port_.IsPortAvailable(n)) return false;
    bool ok = true;
    try {
        // Moving an open port to n reopens it; a failed reopening counts as a failed open.
        port_.setComNumber(n);
        if (!port_.isOpen()) port_.open();
    } catch (const PortError&) {
        host_.showMessage(openFailedText(n));
        port_.close();
        ok = false;
    }
    {
        // Probing is cleared when this block ends, also when an exception other than PortError
        // leaves it.
        ProbingScope probing(s_);
        if (ok) ok = exchangePrompts(n);
    }
    if (ok) {
        host_.setStatus(establishedText(n));
        view_.setComNumberLabel(std::to_string(port_.comNumber()));
        view_.setComBaudLabel(std::to_string(port_.baud()));
        s_.LastGoodComPort = port_.comNumber();
    }
    return ok;
}

// The application prompt first, then the loader prompt. A port that shows neither is closed; one
// that raised an error in the exchanges is left open.
bool PortDiscovery::exchangePrompts(int32_t n) {
    try {
        s_.ExpectedPrompt = s_.AppPrompt;
        if (channel_.SendCOMCmd_GetPrompt(ProbeCommand)) return true;
        s_.ExpectedPrompt = s_.LoaderPrompt;
        if (channel_.SendCOMCmd_GetPrompt(ProbeCommand)) return true;
        port_.close();
        return false;
    } catch (const PortError&) {
        host_.showMessage(notRespondingText(n));
        return false;
    }
}

int32_t PortDiscovery::process_com() {
    BusyCursor busy(host_);
    // Only COM 1 and COM 2 are tried, in that order. The answering port stays open on its number,
    // and the result is 1 whichever port answered.
    for (int32_t n : {1, 2}) {
        if (check_com(n)) {
            setComCheckBox(true);
            return 1;
        }
    }
    return NoPortAnswered;
}

void PortDiscovery::open_configured_com() {
    // With 0 configured, the script buttons are disabled and nothing is opened.
    if (s_.ConfiguredComPort == 0) {
        host_.setStatus(NoPortConfiguredStatus);
        disable_btns();
        return;
    }
    // The status is set first and stays, whether or not the open succeeds.
    host_.setStatus(ConfiguredPortStatus);
    try {
        port_.setComNumber(s_.ConfiguredComPort);
        // setComNumber already reopens a port that was open, so open is called only for a closed
        // one.
        if (port_.isOpen()) return;
        port_.open();
    } catch (const PortError&) {
        port_.close();  // silent: the status text already asks for a new port
    }
    if (port_.isOpen()) view_.setComNumberLabel(std::to_string(port_.comNumber()));
}

void PortDiscovery::disable_btns() {
    view_.setScriptButtonsEnabled(false);
}

void PortDiscovery::enable_btns() {
    view_.setScriptButtonsEnabled(true);
}

// After the probe, monitoring starts, the buttons are enabled and the label shows the port's
// current number whatever the outcome.
void PortDiscovery::comMenuClick(int32_t n) {
    const std::string com = "COM " + std::to_string(n);
    BusyCursor busy(host_);
    host_.setStatus("Checking " + com + ".... Please wait.... ");
    if (check_com(n)) {
        host_.setStatus(establishedText(n));
        setComCheckBox(true);
    } else {
        host_.setStatus(MenuProbeFailedStatus);
        host_.showMessage("Error! Cannot establish communication using " + com +
                          ". Please check RS232 connection");
    }
    lamps_.setMonitoring(true);
    enable_btns();
    view_.setComNumberLabel(std::to_string(port_.comNumber()));
}

void PortDiscovery::COM1MenuClick() {
    comMenuClick(1);
}

void PortDiscovery::COM2MenuClick() {
    comMenuClick(2);
}

void PortDiscovery::NoneMenuClick() {
    // A LastGoodComPort of 0 or less reads as Never, so the text ends in Never or a number such as
    // 2.
    host_.setStatus(LastGoodPrefix + (s_.LastGoodComPort <= 0
                                          ? std::string("Never")
                                          : std::to_string(s_.LastGoodComPort)));
    port_.close();
    port_.setComNumber(0);  // closed, so nothing is reopened
    view_.setComNumberLabel(NoneLabel);
    disable_btns();
}

void PortDiscovery::SearchAllMenuClick() {
    // Only when neither COM 1 nor COM 2 answers does it fall back to the configured port; the
    // check box, lamps and buttons are then left as they were.
    if (process_com() == NoPortAnswered) {
        open_configured_com();
        return;
    }
    setComCheckBoxEnabled(false);
    lamps_.setMonitoring(true);
    enable_btns();
}

// The label reads baud() back, so it shows what the port holds.
void PortDiscovery::setSpeedFromMenu(int32_t baud) {
    port_.setBaud(baud);
    view_.setComBaudLabel(std::to_string(port_.baud()));
}

void PortDiscovery::setComCheckBox(bool checked) {
    // An unchanged value does nothing. Because the flag is stored before the handler runs, the
    // handler's own call back into this method returns at once.
    if (checked == comCheckBox_) return;
    comCheckBox_ = checked;
    ComCheckBoxClick();
}

void PortDiscovery::ComCheckBoxClick() {
    if (!comCheckBox_) {
        if (port_.isOpen()) port_.close();
    } else if (!port_.isOpen()) {
        // Checking the box with the port closed starts a full search. If that fails, the box is
        // unchecked again, which closes any port a probe left open, and then the message is shown.
        if (process_com() == NoPortAnswered) {
            setComCheckBox(false);
            host_.showMessage(CheckBoxSearchFailedText);
        }
    }
}

}  // namespace qs
