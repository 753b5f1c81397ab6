// The Qt SerialPort implementation against a real pseudo-terminal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>

#include "link/QtComPort.h"
#include "platform/QtHost.h"
#include "tests/support/Pty.h"
#include "tests/support/QtApp.h"

namespace qs {
namespace {

// The environment variable QUILLSET_COM7 points COM 7 at the pseudo-terminal before the port
// opens. TearDown removes it again. The members are built in the order pty, host, port, so the
// port is destroyed first.
struct QtPortTest : ::testing::Test {
    // Qt needs a QCoreApplication for its event loop; it is set up once for the whole suite.
    static void SetUpTestSuite() { test::ensureCoreApplication(); }
    void SetUp() override {
        ::setenv("QUILLSET_COM7", pty.device().c_str(), 1);
        port.setComNumber(7);
        port.open();
    }
    void TearDown() override { ::unsetenv("QUILLSET_COM7"); }

    // Lets the event loop run until the condition holds or timeoutMs pass.
    template <typename F>
    bool pumpUntil(F done, int timeoutMs = 2000) {
        int64_t end = host.nowMs() + timeoutMs;
        while (!done() && host.nowMs() < end) host.waitForEvents(10);
        // Checked once more after the loop, so the result holds the final state even when the time
        // ran out.
        return done();
    }

    test::Pty pty;
    QtHost host;
    QtComPort port{host};
};

TEST_F(QtPortTest, SendsEveryByteAndCountsTheQueue) {
    std::string block;
    // i * 7 wraps around in the char, so the block covers a wide spread of byte values.
    for (int i = 0; i < BlockSize; ++i) block.push_back(static_cast<char>(i * 7));
    port.PutBlock(block.data(), block.size());
    // Used and free together always make up PortBufferSize.
    EXPECT_GT(port.OutBuffUsed(), 0);  // held by Qt until the event loop writes it
    EXPECT_EQ(port.OutBuffFree(), PortBufferSize - port.OutBuffUsed());
    ASSERT_TRUE(pumpUntil([&] { return port.OutBuffUsed() == 0; }));
    std::string got = pty.read(block.size(), 2000);
    EXPECT_EQ(got.size(), block.size());
    EXPECT_EQ(got, block);
    // With nothing queued, the flush must leave the next write ("after") to arrive intact.
    port.FlushOutBuffer();  // nothing queued: must not disturb the far side
    port.PutString("after");
    pumpUntil([&] { return port.OutBuffUsed() == 0; });
    EXPECT_EQ(pty.read(5, 2000), "after");
}

TEST_F(QtPortTest, WaitForStringFindsTheTextAndTimesOut) {
    pty.write("noise#");
    EXPECT_TRUE(port.WaitForString("#", 20));
    int64_t start = host.nowMs();
    EXPECT_FALSE(port.WaitForString(">", 3));
    int64_t waited = host.nowMs() - start;
    EXPECT_GE(waited, 2 * TickMs);  // three ticks, give or take the tick boundary
}

TEST_F(QtPortTest, ChunksFanOutToTwoListenersAndAWaitHoldsThemBack) {
    std::string a, b;
    port.addListener([&](const char* d, size_t n) { a.append(d, n); });
    port.addListener([&](const char* d, size_t n) { b.append(d, n); });
    pty.write("hello");
    ASSERT_TRUE(pumpUntil([&] { return a.size() == 5; }));
    EXPECT_EQ(b, "hello");

    pty.write("ab>rest");
    // The wait takes "ab>" and holds back delivery to the listeners. Only "rest" reaches them
    // after pumping: 5 + 4 = 9 characters.
    EXPECT_TRUE(port.WaitForString(">", 20));
    EXPECT_EQ(a, "hello");  // nothing delivered while the wait ran
    ASSERT_TRUE(pumpUntil([&] { return a.size() == 9; }));
    EXPECT_EQ(a, "hellorest");
    EXPECT_EQ(b, "hellorest");
}

TEST_F(QtPortTest, FlushInBufferDiscardsWhatWasReceived) {
    std::string a;
    port.addListener([&](const char* d, size_t n) { a.append(d, n); });
    pty.write("old>");
    // Only the first "o" is taken here. The flush then discards "ld>", and the 100 ms pump with a
    // condition that never holds gives any leftover the chance to show up.
    EXPECT_TRUE(port.WaitForString("o", 20));
    port.FlushInBuffer();
    pumpUntil([] { return false; }, 100);
    EXPECT_EQ(a, "");
    pty.write("new");
    ASSERT_TRUE(pumpUntil([&] { return a == "new"; }));
}

TEST_F(QtPortTest, PseudoTerminalHasNoModemLinesSoCtsAndDcdReadSet) {
    EXPECT_TRUE(port.CTS());
    EXPECT_TRUE(port.DCD());
    // After close, CTS reads false and nothing is counted as queued.
    port.close();
    EXPECT_FALSE(port.CTS());
    EXPECT_EQ(port.OutBuffUsed(), 0);
}

TEST_F(QtPortTest, DevicesAreFoundThroughTheEnvironment) {
    EXPECT_TRUE(port.IsPortAvailable(7));
    EXPECT_FALSE(port.IsPortAvailable(0));
    ::setenv("QUILLSET_COM8", "/dev/quillset-no-such-device", 1);
    EXPECT_FALSE(port.IsPortAvailable(8));
    ::unsetenv("QUILLSET_COM8");
    // Without an environment variable, COM 9 maps to /dev/ttyS8, one number lower.
    EXPECT_EQ(port.deviceFor(9), "/dev/ttyS8");
}

TEST_F(QtPortTest, AVanishedDeviceClosesThePortOnceAndRaisesPortError) {
    int lost = 0;
    port.onLost = [&](const std::string&) { ++lost; };
    // Closing the master end makes the device vanish. The port has to close itself and report the
    // loss through onLost exactly once, even while events keep running for another 100 ms.
    pty.closeMaster();
    ASSERT_TRUE(pumpUntil([&] { return !port.isOpen(); }));
    pumpUntil([] { return false; }, 100);
    EXPECT_EQ(lost, 1);
    EXPECT_THROW(port.WaitForString("#", 2), PortError);
    EXPECT_THROW(port.PutString("x"), PortError);
}

TEST_F(QtPortTest, OpeningAMissingDeviceRaisesPortError) {
    // A second port on the same host; a failed open must leave it closed.
    QtComPort other(host);
    ::setenv("QUILLSET_COM8", "/dev/quillset-no-such-device", 1);
    other.setComNumber(8);
    EXPECT_THROW(other.open(), PortError);
    EXPECT_FALSE(other.isOpen());
    ::unsetenv("QUILLSET_COM8");
}

}  // namespace
}  // namespace qs
