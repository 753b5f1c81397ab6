// The probe and a query through the Qt port against the simulated unit on a pseudo-terminal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>
#include <string>
#include <vector>

#include "link/PortDiscovery.h"
#include "link/QtComPort.h"
#include "platform/QtHost.h"
#include "tests/support/QtApp.h"
#include "tests/support/SimUnit.h"

namespace qs {
namespace {

// A discovery view that keeps only the COM number label for checks and ignores the baud label and
// the button state.
class LabelView : public DiscoveryView {
  public:
    std::string comNumberLabel;
    void setComNumberLabel(const std::string& text) override { comNumberLabel = text; }
    void setComBaudLabel(const std::string&) override {}
    void setScriptButtonsEnabled(bool) override {}
};

// Matches the QUILLSET_COM7 variable set in start, which maps port number 7 to the simulated
// unit's pseudo-terminal.
constexpr int SimCom = 7;

// One simulated unit per test, started with the given options, reached as COM 7.
struct SimLinkTest : ::testing::Test {
    static void SetUpTestSuite() { test::ensureCoreApplication(); }
    // Must run before any probe or query. It creates the unit, points the variable at its device,
    // and hands received bytes first to the lamps and then to the command channel.
    void start(const std::vector<std::string>& options) {
        unit = std::make_unique<test::SimUnit>(options);
        ::setenv("QUILLSET_COM7", unit->device().c_str(), 1);
        port.addListener([this](const char* d, size_t n) { lamps.dataReceived(d, n); });
        port.addListener(
            [this](const char* d, size_t n) { channel.ApdComPort1TriggerAvail(d, n); });
    }
    // Closes the port before the variable goes. The unit itself is destroyed later, with the
    // fixture.
    void TearDown() override {
        port.close();
        ::unsetenv("QUILLSET_COM7");
    }

    std::unique_ptr<test::SimUnit> unit;
    // Members are built in declaration order. State, host and port come first, because channel,
    // lamps and discovery are constructed from them.
    LoaderState s;
    QtHost host;
    QtComPort port{host};
    CommandChannel channel{s, host, port};
    LampController lamps{host, port};
    LabelView view;
    PortDiscovery discovery{s, host, port, channel, lamps, view};
};

TEST_F(SimLinkTest, ProbeFindsTheUnitInApplicationMode) {
    start({});
    EXPECT_TRUE(discovery.check_com(SimCom));
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(s.LastGoodComPort, SimCom);
    EXPECT_EQ(view.comNumberLabel, "7");
}

// In loader mode the first wait runs out, so the probe takes at least one full wait,
// ProbeTimeoutTicks ticks less one.
TEST_F(SimLinkTest, ProbeFindsTheUnitInLoaderModeAfterTheFirstWaitRanOut) {
    start({"--mode", "loader"});
    const int64_t started = host.nowMs();
    EXPECT_TRUE(discovery.check_com(SimCom));
    EXPECT_GE(host.nowMs() - started, ProbeTimeoutTicks * TickMs - TickMs);
    EXPECT_TRUE(port.isOpen());
}

// Two full waits without an answer: the port ends closed and LastGoodComPort stays 0.
TEST_F(SimLinkTest, SilentUnitFailsTheProbeAfterTwoWaits) {
    start({"--silent"});
    const int64_t started = host.nowMs();
    EXPECT_FALSE(discovery.check_com(SimCom));
    EXPECT_GE(host.nowMs() - started, 2 * (ProbeTimeoutTicks * TickMs - TickMs));
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(s.LastGoodComPort, 0);
}

// Skips the probe by choosing and opening the port directly before querying.
TEST_F(SimLinkTest, QueryGetsItsAnswerWithoutTheEchoOfTheCommandText) {
    start({"--answer", "VER=Quillset unit 1.02 build 7"});
    port.setComNumber(SimCom);
    port.open();
    s.CommandText = "VER";
    s.AnswerMinLength = 10;
    channel.query_unit();
    EXPECT_FALSE(s.QueryTimedOut);
    EXPECT_FALSE(s.Cancelled);
    // The echo of "VER" came during the pause and was dropped; the echo of the carriage return
    // opens the answer.
    EXPECT_EQ(std::string(s.ReceiveBuffer.data()), "\rQuillset unit 1.02 build 7");
    // The unit journals the command line it received, within two seconds.
    EXPECT_TRUE(unit->waitForJournal("line VER", 2000));
}

}  // namespace
}  // namespace qs
