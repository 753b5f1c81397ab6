// Port probe, search and the "RS232 Config" menu on the in-memory port with the virtual clock.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "link/FakeComPort.h"
#include "link/PortDiscovery.h"
#include "tests/support/FakeUnit.h"

namespace qs {
namespace {

using Texts = std::vector<std::string>;

// Both the "thru" and "through" wordings are checked verbatim, so each must stay exactly as the
// discovery code writes it.
const std::string Thru =
    "Unable to open Hardware thru COM ports. Select new COM port/check RS232 connection before "
    "proceeding";
const std::string Through =
    "Unable to open Hardware through COM ports. Select new COM port before proceeding";
const std::string ConfiguredFallback =
    "Error opening Hardware via COM ports. Select new COM port/check RS232 connection before "
    "proceeding";
const std::string CheckBoxFailed =
    "Unable to use Com Ports. Please make sure no one else is using the Hardware thru the Com "
    "Ports";

// These helpers build the per-port texts, putting the port number in the middle of the fixed
// wording.
std::string heldText(int n) {
    return "Note: COM Port #" + std::to_string(n) +
           " is not responding/being used by other applications.";
}
std::string notRespondingText(int n) {
    return "Note: COM Port #" + std::to_string(n) + " is not responding.";
}
std::string menuFailedText(int n) {
    return "Error! Cannot establish communication using COM " + std::to_string(n) +
           ". Please check RS232 connection";
}

// Records what discovery shows instead of drawing it. The starting values are what the tests
// expect when nothing has been set, and buttonCalls lets a test prove the buttons were never
// touched.
class RecordingView : public DiscoveryView {
  public:
    std::string comNumberLabel = "None";
    std::string comBaudLabel = "38400";
    bool buttonsEnabled = true;
    int buttonCalls = 0;
    void setComNumberLabel(const std::string& text) override { comNumberLabel = text; }
    void setComBaudLabel(const std::string& text) override { comBaudLabel = text; }
    void setScriptButtonsEnabled(bool enabled) override {
        buttonsEnabled = enabled;
        ++buttonCalls;
    }
};

// Silent and Loader are passed on to the fake unit through setMode, while Raises makes every send
// to a connected port throw PortError.
enum class UnitMode { App, Loader, Silent, Raises };

struct DiscoveryTest : ::testing::Test {
    // Lamps are registered as the first listener, then the channel.
    void SetUp() override {
        port.addListener([this](const char* d, size_t n) { lamps.dataReceived(d, n); });
        port.addListener(
            [this](const char* d, size_t n) { channel.ApdComPort1TriggerAvail(d, n); });
        // The unit is cabled to the ports in unitOn only.
        auto unitTakes = port.onSend;
        port.onSend = [this, unitTakes](std::string_view bytes) {
            sends.push_back({port.comNumber(), s.ExpectedPrompt, s.Probing, host.busyCursor});
            if (!unitOn.count(port.comNumber())) return;
            if (mode == UnitMode::Raises) throw PortError("write failed");
            unitTakes(bytes);
        };
        // Long enough that a probe which ignored the probing limit would take visibly longer than
        // the 65-tick waits the cases expect.
        s.PromptTimeoutTicks = 265;
    }
    void setMode(UnitMode m) {
        mode = m;
        unit.loaderMode = m == UnitMode::Loader;
        unit.silent = m == UnitMode::Silent;
    }

    struct Send {
        int port;
        char expected;
        bool probing;
        bool busy;
    };

    // Later members take references to earlier ones, so the declaration order is also the required
    // construction order.
    LoaderState s;
    FakeHost host;
    FakeComPort port{host};
    CommandChannel channel{s, host, port};
    LampController lamps{host, port};
    RecordingView view;
    PortDiscovery discovery{s, host, port, channel, lamps, view};
    test::FakeUnit unit{port};
    // By default the unit answers on COM1 only.
    std::set<int> unitOn{1};
    UnitMode mode = UnitMode::App;
    std::vector<Send> sends;
};

// ---------------------------------------------------------------- check_com outcomes

struct ProbeCase {
    const char* name;
    int n;
    std::set<int> existing;
    std::set<int> failingOpen;
    UnitMode mode;
    bool found;
    Texts messages;
    bool openAfter;
    int sends;
    // The range of virtual time the probe may take, in milliseconds.
    int minMs, maxMs;  // time the probe took
};

// The case as test names and failure reports show it.
inline void PrintTo(const ProbeCase& c, std::ostream* os) {
    *os << c.name;
}

// The length of one probing prompt wait in milliseconds.
const int Wait65 = ProbeTimeoutTicks * TickMs;

// A missing or held port is rejected before any send and costs no time. A loader unit fails the
// first wait for '#' and answers the second, taking one full wait and up to one tick more. A
// silent unit runs out both waits. A throwing write ends at once with a note and leaves the port
// open.
const std::vector<ProbeCase> probeCases = {
    {"MissingPort", 3, {1, 2}, {}, UnitMode::App, false, {}, false, 0, 0, 0},
    {"HeldByAnotherProgram", 1, {1, 2}, {1}, UnitMode::App, false, {heldText(1)}, false, 0, 0, 0},
    {"AppPrompt", 1, {1, 2}, {}, UnitMode::App, true, {}, true, 1, 0, 100},
    {"LoaderPromptOnTheSecondWait",
     1,
     {1, 2},
     {},
     UnitMode::Loader,
     true,
     {},
     true,
     2,
     Wait65,
     Wait65 + TickMs + 100},
    {"SilentUnit",
     1,
     {1, 2},
     {},
     UnitMode::Silent,
     false,
     {},
     false,
     2,
     2 * Wait65,
     2 * Wait65 + 2 * TickMs},
    {"ErrorInTheExchanges",
     1,
     {1, 2},
     {},
     UnitMode::Raises,
     false,
     {notRespondingText(1)},
     true,
     1,
     0,
     0},
};

class Probe : public DiscoveryTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(Probe, Outcome) {
    const ProbeCase& c = GetParam();
    port.existing = c.existing;
    port.failingOpen = c.failingOpen;
    setMode(c.mode);
    const int64_t start = host.nowMs();
    EXPECT_EQ(discovery.check_com(c.n), c.found);
    const int64_t took = host.nowMs() - start;
    EXPECT_GE(took, c.minMs);
    EXPECT_LE(took, c.maxMs);
    EXPECT_EQ(host.messages, c.messages);
    EXPECT_EQ(port.isOpen(), c.openAfter);
    ASSERT_EQ(static_cast<int>(sends.size()), c.sends);
    // The application prompt is always tried first, each time with a lone carriage return.
    const std::string order = "#>";
    for (size_t i = 0; i < sends.size(); ++i) EXPECT_EQ(sends[i].expected, order.at(i));
    for (const Send& send : sends) EXPECT_TRUE(send.probing);
    EXPECT_EQ(port.sentLog, std::string(static_cast<size_t>(c.sends), '\r'));
    EXPECT_FALSE(s.Probing);
    if (c.found) {
        EXPECT_EQ(host.statuses, Texts{"Established communication on COM " + std::to_string(c.n)});
        EXPECT_EQ(view.comNumberLabel, std::to_string(c.n));
        EXPECT_EQ(view.comBaudLabel, "38400");
        EXPECT_EQ(s.LastGoodComPort, c.n);
    } else {
        EXPECT_TRUE(host.statuses.empty());
        EXPECT_EQ(view.comNumberLabel, "None");
        EXPECT_EQ(s.LastGoodComPort, 0);
    }
    // A number that does not exist is rejected before the port is switched to it, so the default
    // COM1 stays selected and nothing is opened.
    if (c.existing.count(c.n) == 0) {
        EXPECT_EQ(port.comNumber(), 1);  // a missing port is not even selected
        EXPECT_TRUE(port.openedNumbers.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Probe, ::testing::ValuesIn(probeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Probing COM1 moves the already open port to a number that cannot open. The result is the held
// note, a closed port, and the last good port still at 2.
TEST_F(DiscoveryTest, FailedReopeningOnAnotherNumberIsAFailedProbe) {
    unitOn = {2};
    ASSERT_TRUE(discovery.check_com(2));
    port.failingOpen = {1};
    EXPECT_FALSE(discovery.check_com(1));  // the open port is moved to 1, which cannot open
    EXPECT_EQ(host.messages, Texts{heldText(1)});
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(s.Probing);
    EXPECT_EQ(s.LastGoodComPort, 2);
}

// The baud label is taken from the port's current speed, not from a fixed value.
TEST_F(DiscoveryTest, SpeedIsReportedAsThePortHasIt) {
    port.setBaud(9600);
    ASSERT_TRUE(discovery.check_com(1));
    EXPECT_EQ(view.comBaudLabel, "9600");
}

// ---------------------------------------------------------------- search

TEST_F(DiscoveryTest, SearchFindsTheUnitOnCom2) {
    unitOn = {2};
    discovery.setComCheckBoxEnabled(true);
    view.buttonsEnabled = false;
    discovery.SearchAllMenuClick();
    EXPECT_EQ(port.openedNumbers, (std::vector<int>{1, 2}));
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.comNumber(), 2);
    EXPECT_EQ(host.statuses, Texts{"Established communication on COM 2"});
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(discovery.comCheckBoxChecked());
    EXPECT_FALSE(discovery.comCheckBoxEnabled());
    EXPECT_TRUE(lamps.monitoring());
    EXPECT_TRUE(view.buttonsEnabled);
    EXPECT_FALSE(host.busyCursor);
    ASSERT_FALSE(sends.empty());
    for (const Send& send : sends) EXPECT_TRUE(send.busy);
}

// The port opened here on COM2 is moved so that the search starts on COM1, which answers by
// default.
TEST_F(DiscoveryTest, SearchMovesAnOpenPortToCom1First) {
    port.setComNumber(2);
    port.open();
    discovery.SearchAllMenuClick();
    EXPECT_EQ(port.openedNumbers, (std::vector<int>{2, 1}));
    EXPECT_EQ(sends.front().port, 1);
    EXPECT_EQ(port.comNumber(), 1);
    EXPECT_TRUE(port.isOpen());
}

// With no ports at all the search gives NoPortAnswered and shows nothing, leaving the box clear
// and the cursor normal.
TEST_F(DiscoveryTest, ProcessComWithoutAnyPortReturnsMinusOneSilently) {
    port.existing = {};
    EXPECT_EQ(discovery.process_com(), PortDiscovery::NoPortAnswered);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(host.statuses.empty());
    EXPECT_FALSE(discovery.comCheckBoxChecked());
    EXPECT_FALSE(host.busyCursor);
}

struct FallbackCase {
    const char* name;
    int32_t configured;
    std::set<int> existing;
    std::set<int> failingOpen;
    std::string status;
    bool openAfter;
    std::string label;
    bool buttonsAfter;
};

// The case as test names and failure reports show it.
inline void PrintTo(const FallbackCase& c, std::ostream* os) {
    *os << c.name;
}

// With nothing configured the status uses the "through" wording and the buttons stay disabled. A
// configured port that opens gets the label and enabled buttons. A held or missing one leaves the
// port closed and the label "None", yet the buttons are still enabled.
const std::vector<FallbackCase> fallbackCases = {
    {"NoneConfigured", 0, {1, 2}, {}, Through, false, "None", false},
    {"ConfiguredPortOpens", 3, {1, 2, 3}, {}, ConfiguredFallback, true, "3", true},
    {"ConfiguredPortHeld", 3, {1, 2, 3}, {3}, ConfiguredFallback, false, "None", true},
    {"ConfiguredPortMissing", 5, {1, 2}, {}, ConfiguredFallback, false, "None", true},
};

class SearchFallback : public DiscoveryTest, public ::testing::WithParamInterface<FallbackCase> {};

// The silent unit makes COM1 and COM2 each fail two waits, four sends in all, before the fallback.
// The box stays clear but enabled and the lamps stay off.
TEST_P(SearchFallback, NothingAnswersSoTheConfiguredPortIsOpenedWithoutAProbe) {
    const FallbackCase& c = GetParam();
    setMode(UnitMode::Silent);
    s.ConfiguredComPort = c.configured;
    port.existing = c.existing;
    port.failingOpen = c.failingOpen;
    discovery.SearchAllMenuClick();
    EXPECT_EQ(host.statuses, Texts{c.status});
    EXPECT_TRUE(host.messages.empty());  // an open failure of the fallback is silent
    EXPECT_EQ(port.isOpen(), c.openAfter);
    EXPECT_EQ(view.comNumberLabel, c.label);
    EXPECT_EQ(view.buttonsEnabled, c.buttonsAfter);
    EXPECT_FALSE(discovery.comCheckBoxChecked());
    EXPECT_TRUE(discovery.comCheckBoxEnabled());
    EXPECT_FALSE(lamps.monitoring());
    EXPECT_EQ(static_cast<int>(sends.size()), 4);  // two waits on each of COM1 and COM2
}

INSTANTIATE_TEST_SUITE_P(Cases, SearchFallback, ::testing::ValuesIn(fallbackCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The open COM1 port is switched to 3, which cannot open. The call must not throw or show a
// message: the port ends closed on number 3 while the label still reads "1".
TEST_F(DiscoveryTest, FallbackWhenTheOpenPortCannotBeMovedStaysSilent) {
    ASSERT_TRUE(discovery.check_com(1));
    s.ConfiguredComPort = 3;
    port.existing = {1, 2, 3};
    port.failingOpen = {3};
    host.statuses.clear();
    EXPECT_NO_THROW(discovery.open_configured_com());
    EXPECT_EQ(host.statuses, Texts{ConfiguredFallback});
    EXPECT_TRUE(host.messages.empty());
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.comNumber(), 3);
    EXPECT_EQ(view.comNumberLabel, "1");
}

// ---------------------------------------------------------------- COM menu items

struct MenuCase {
    const char* name;
    int n;
    std::set<int> existing;
    std::set<int> failingOpen;
    UnitMode mode;
    Texts statuses;
    Texts messages;
    std::string label;
    bool checked;
    bool openAfter;
};

// The case as test names and failure reports show it.
inline void PrintTo(const MenuCase& c, std::ostream* os) {
    *os << c.name;
}

std::string checking(int n) {
    return "Checking COM " + std::to_string(n) + ".... Please wait.... ";
}
std::string established(int n) {
    return "Established communication on COM " + std::to_string(n);
}

// On success the "established" status appears twice after "checking". On failure the "thru" status
// follows and a per-port error message is shown, preceded by the held note when the port cannot
// open. The label keeps the number the port ended on.
const std::vector<MenuCase> menuCases = {
    {"Com1Answers",
     1,
     {1, 2},
     {},
     UnitMode::App,
     {checking(1), established(1), established(1)},
     {},
     "1",
     true,
     true},
    {"Com2AnswersInLoaderMode",
     2,
     {1, 2},
     {},
     UnitMode::Loader,
     {checking(2), established(2), established(2)},
     {},
     "2",
     true,
     true},
    {"Com2Silent",
     2,
     {1, 2},
     {},
     UnitMode::Silent,
     {checking(2), Thru},
     {menuFailedText(2)},
     "2",
     false,
     false},
    {"Com2Missing",
     2,
     {1},
     {},
     UnitMode::App,
     {checking(2), Thru},
     {menuFailedText(2)},
     "1",
     false,
     false},
    {"Com1Held",
     1,
     {1, 2},
     {1},
     UnitMode::App,
     {checking(1), Thru},
     {heldText(1), menuFailedText(1)},
     "1",
     false,
     false},
};

class ComMenu : public DiscoveryTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(ComMenu, StatusTextsMessagesAndLabels) {
    const MenuCase& c = GetParam();
    unitOn = {c.n};
    port.existing = c.existing;
    port.failingOpen = c.failingOpen;
    setMode(c.mode);
    // Disabled beforehand, so the check below proves the menu enables the buttons whatever the
    // outcome.
    view.buttonsEnabled = false;
    if (c.n == 1)
        discovery.COM1MenuClick();
    else
        discovery.COM2MenuClick();
    EXPECT_EQ(host.statuses, c.statuses);
    EXPECT_EQ(host.messages, c.messages);
    EXPECT_EQ(view.comNumberLabel, c.label);
    EXPECT_EQ(discovery.comCheckBoxChecked(), c.checked);
    EXPECT_EQ(port.isOpen(), c.openAfter);
    // Whatever the outcome: lamps on, buttons enabled, arrow cursor.
    EXPECT_TRUE(lamps.monitoring());
    EXPECT_TRUE(view.buttonsEnabled);
    EXPECT_FALSE(host.busyCursor);
    for (const Send& send : sends) EXPECT_TRUE(send.busy);
}

INSTANTIATE_TEST_SUITE_P(Cases, ComMenu, ::testing::ValuesIn(menuCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- None

struct NoneCase {
    int32_t lastGood;
    std::string status;
};

// The case as test names and failure reports show it.
inline void PrintTo(const NoneCase& c, std::ostream* os) {
    *os << "last good port " << c.lastGood;
}

class NoneMenu : public DiscoveryTest, public ::testing::WithParamInterface<NoneCase> {};

// The None item closes the port, sets its number to 0, shows "None" and disables the buttons, but
// leaves the lamps as they were. Its status names the last good port, with 0 or a negative number
// shown as "Never".
TEST_P(NoneMenu, ClosesThePortAndNamesTheLastGoodOne) {
    ASSERT_TRUE(discovery.check_com(1));
    lamps.setMonitoring(true);
    s.LastGoodComPort = GetParam().lastGood;
    host.statuses.clear();
    discovery.NoneMenuClick();
    EXPECT_EQ(host.statuses, Texts{GetParam().status});
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.comNumber(), 0);
    EXPECT_EQ(view.comNumberLabel, "None");
    EXPECT_FALSE(view.buttonsEnabled);
    EXPECT_TRUE(lamps.monitoring());  // left as it was
    EXPECT_TRUE(host.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoneMenu,
    ::testing::Values(NoneCase{1, "Note: Last successful COM port used is: 1"},
                      NoneCase{12, "Note: Last successful COM port used is: 12"},
                      NoneCase{0, "Note: Last successful COM port used is: Never"},
                      NoneCase{-1, "Note: Last successful COM port used is: Never"}));

// ---------------------------------------------------------------- speed items

struct SpeedCase {
    int32_t baud;
    bool open;
};

// The case as test names and failure reports show it.
inline void PrintTo(const SpeedCase& c, std::ostream* os) {
    *os << c.baud << (c.open ? " baud, port open" : " baud, port closed");
}

class SpeedMenu : public DiscoveryTest, public ::testing::WithParamInterface<SpeedCase> {};

// The speed item sets the port's baud and the label only. An open port is not reopened, and no
// status or button call follows.
TEST_P(SpeedMenu, SetsThePortSpeedAndTheLabelOnly) {
    const SpeedCase& c = GetParam();
    if (c.open) port.open();
    discovery.setSpeedFromMenu(c.baud);
    EXPECT_EQ(port.baud(), c.baud);
    EXPECT_EQ(view.comBaudLabel, std::to_string(c.baud));
    EXPECT_EQ(port.isOpen(), c.open);
    EXPECT_EQ(port.opens, c.open ? 1 : 0);
    EXPECT_TRUE(host.statuses.empty());
    EXPECT_EQ(view.buttonCalls, 0);
}

// Each menu speed is tried once with the port open and once with it closed.
std::vector<SpeedCase> speedCases() {
    std::vector<SpeedCase> cases;
    for (int32_t baud : PortDiscovery::MenuSpeeds) {
        cases.push_back({baud, true});
        cases.push_back({baud, false});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, SpeedMenu, ::testing::ValuesIn(speedCases()));

// ---------------------------------------------------------------- hidden check box

TEST_F(DiscoveryTest, CheckingTheBoxWithAClosedPortSearches) {
    // Checking the box while the port is closed runs a search, which finds the unit on COM2 and
    // opens it there.
    unitOn = {2};
    discovery.setComCheckBox(true);
    EXPECT_TRUE(discovery.comCheckBoxChecked());
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.comNumber(), 2);
    EXPECT_TRUE(host.messages.empty());
}

// When nothing answers the box is cleared again and one CheckBoxFailed message is shown, with no
// status text.
TEST_F(DiscoveryTest, CheckingTheBoxWhenNothingAnswersClearsItWithOneMessage) {
    setMode(UnitMode::Silent);
    discovery.setComCheckBox(true);
    EXPECT_FALSE(discovery.comCheckBoxChecked());
    EXPECT_EQ(host.messages, Texts{CheckBoxFailed});
    EXPECT_TRUE(host.statuses.empty());
    EXPECT_FALSE(port.isOpen());
}

TEST_F(DiscoveryTest, ClearingTheBoxClosesAnOpenPort) {
    ASSERT_TRUE(discovery.check_com(1));
    // The port is already open, so checking the box opens nothing more and the open count stays at
    // 1.
    discovery.setComCheckBox(true);  // already open: nothing to do
    EXPECT_EQ(port.opens, 1);
    EXPECT_TRUE(port.isOpen());
    discovery.setComCheckBox(false);
    EXPECT_FALSE(port.isOpen());
    // A second clear is no change, so nothing runs and the port is not reopened.
    discovery.setComCheckBox(false);  // no change, no handler
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.opens, 1);
}

TEST_F(DiscoveryTest, ButtonsAreSwitchedThroughTheView) {
    discovery.disable_btns();
    EXPECT_FALSE(view.buttonsEnabled);
    discovery.enable_btns();
    EXPECT_TRUE(view.buttonsEnabled);
}

}  // namespace
}  // namespace qs
