// The four status lamps on the in-memory port with the virtual clock.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "link/FakeComPort.h"
#include "link/LampController.h"

namespace qs {
namespace {

using Lamps = std::array<bool, 4>;  // CTS, DCD, RXD, TXD

// Each test gets a fresh fake host, port and controller. SetUp feeds every byte the port receives
// into the controller and records each lamp state the controller reports, so tests can check both
// the lamps now and the sequence of changes.
struct LampTest : ::testing::Test {
    void SetUp() override {
        port.addListener([this](const char* d, size_t n) { lamps.dataReceived(d, n); });
        lamps.onChange = [this](const Lamps& l) { changes.push_back(l); };
    }
    // Reads the four lamps in the order of the Lamps alias, so a whole state compares in one
    // EXPECT_EQ.
    Lamps now() const {
        return {lamps.lit(LampController::Cts), lamps.lit(LampController::Dcd),
                lamps.lit(LampController::Rxd), lamps.lit(LampController::Txd)};
    }

    FakeHost host;
    FakeComPort port{host};
    // Declared after host and port, so it is built after them and destroyed before them.
    LampController lamps{host, port};
    std::vector<Lamps> changes;
};

// While monitoring is off, traffic and half a second of time leave every lamp dark and report
// nothing. Turning monitoring on reads the lines at once, giving two separate changes, CTS and
// then DCD. RXD and TXD stay dark despite the earlier traffic.
TEST_F(LampTest, DarkUntilMonitoringStarts) {
    port.open();
    port.PutString("abc");
    port.reply("xyz");
    host.advance(500);
    EXPECT_EQ(now(), (Lamps{false, false, false, false}));
    EXPECT_TRUE(changes.empty());
    lamps.setMonitoring(true);
    EXPECT_EQ(now(), (Lamps{true, true, false, false}));
    EXPECT_EQ(changes.size(), 2u);  // CTS, then DCD
}

// The lamps follow the fake's cts and dcd flags only once a poll period has passed.
TEST_F(LampTest, LinesAreFollowedWhileMonitoring) {
    port.open();
    lamps.setMonitoring(true);
    port.cts = false;
    host.advance(LampController::PollMs);
    EXPECT_EQ(now(), (Lamps{false, true, false, false}));
    port.dcd = false;
    port.cts = true;
    host.advance(LampController::PollMs);
    EXPECT_EQ(now(), (Lamps{true, false, false, false}));
    EXPECT_EQ(changes.back(), now());
}

// The reply is due 10 ms later, so RXD is lit after advancing 10. Sending lights TXD with no time
// passing, and FlashMs plus one poll puts both out.
TEST_F(LampTest, TrafficLampsFlashBriefly) {
    port.open();
    lamps.setMonitoring(true);
    port.reply("data", 10);
    host.advance(10);
    EXPECT_TRUE(lamps.lit(LampController::Rxd));
    EXPECT_FALSE(lamps.lit(LampController::Txd));
    port.PutString("cmd\r");
    EXPECT_TRUE(lamps.lit(LampController::Txd));
    host.advance(LampController::FlashMs + LampController::PollMs);
    EXPECT_FALSE(lamps.lit(LampController::Rxd));
    EXPECT_FALSE(lamps.lit(LampController::Txd));
    // Steady traffic keeps a lamp lit.
    for (int i = 0; i < 10; ++i) {
        // A byte arrives every 30 ms. At 29 ms into each round after the first, the lamp is still
        // lit from the previous round's byte, so one flash bridges the gap.
        port.reply("x", 30);
        host.advance(29);
        if (i > 0) {
            EXPECT_TRUE(lamps.lit(LampController::Rxd)) << i;
        }
        host.advance(1);
    }
    host.advance(LampController::FlashMs + LampController::PollMs);
    EXPECT_FALSE(lamps.lit(LampController::Rxd));
}

// After a close and one poll the lamps go dark. A reopen brings them back without another
// setMonitoring call.
TEST_F(LampTest, ClosedPortPausesMonitoring) {
    port.open();
    lamps.setMonitoring(true);
    port.close();
    host.advance(LampController::PollMs);
    EXPECT_EQ(now(), (Lamps{false, false, false, false}));
    port.open();
    host.advance(LampController::PollMs);
    EXPECT_EQ(now(), (Lamps{true, true, false, false}));
    EXPECT_TRUE(lamps.monitoring());
}

TEST_F(LampTest, MonitoringAClosedPortShowsNothingUntilItOpens) {
    lamps.setMonitoring(true);
    EXPECT_EQ(now(), (Lamps{false, false, false, false}));
    port.open();
    host.advance(LampController::PollMs);
    EXPECT_EQ(now(), (Lamps{true, true, false, false}));
}

// Builds the fixture parts by hand so that the controller can die inside a scope while the port
// lives on.
TEST(LampLifetime, DestroyedControllerHearsNoMoreTraffic) {
    FakeHost host;
    FakeComPort port{host};
    port.open();
    {
        LampController lamps{host, port};
        lamps.setMonitoring(true);
    }
    port.PutString("after");  // must not reach the destroyed controller
    host.advance(200);
    EXPECT_EQ(port.sentLog, "after");
}

}  // namespace
}  // namespace qs
