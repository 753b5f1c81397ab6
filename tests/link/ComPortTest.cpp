// The input side of the port, which both implementations share, on the in-memory port.
#include <gtest/gtest.h>

#include "link/FakeComPort.h"

namespace qs {
namespace {

// Both listeners are added before open(), each appending to its own string, so a test can compare
// what each of them saw, byte for byte.
struct FakePortTest : ::testing::Test {
    FakeHost host;
    FakeComPort port{host};
    std::string seenA, seenB;
    void SetUp() override {
        port.addListener([this](const char* d, size_t n) { seenA.append(d, n); });
        port.addListener([this](const char* d, size_t n) { seenB.append(d, n); });
        port.open();
    }
};

TEST_F(FakePortTest, EveryListenerGetsTheSameChunksInOrder) {
    // Two separate chunks are queued on the in-memory port; host.advance(5) then lets the host
    // deliver both of them.
    port.reply("ab", 1);
    port.reply("cd", 2);
    host.advance(5);
    EXPECT_EQ(seenA, "abcd");
    EXPECT_EQ(seenB, "abcd");
    // Once delivered to the listeners, the chunks no longer count as pending input on the port.
    EXPECT_EQ(port.inputCount(), 0u);
}

// WaitForString takes input up to and including the match ("xx#"). The rest ("yy") stays queued
// and reaches the listeners only on the next processEvents().
TEST_F(FakePortTest, WaitConsumesWhatItReadsAndLeavesTheRestForListenersAfterwards) {
    port.reply("xx#yy", 10);
    EXPECT_TRUE(port.WaitForString("#", 5));
    EXPECT_EQ(seenA, "");  // nothing reached a listener during the wait
    host.processEvents();
    EXPECT_EQ(seenA, "yy");
    EXPECT_EQ(seenB, "yy");
}

TEST_F(FakePortTest, FlushAfterTheWaitDropsTheLeftover) {
    port.reply("#tail", 10);
    EXPECT_TRUE(port.WaitForString("#", 5));
    // Discards the "tail" left after the match, so the listeners never get it.
    port.FlushInBuffer();
    host.processEvents();
    EXPECT_EQ(seenA, "");
}

TEST_F(FakePortTest, WaitTimesOutAfterItsTicks) {
    int64_t start = host.nowMs();
    EXPECT_FALSE(port.WaitForString("#", 65));
    int64_t waited = host.nowMs() - start;
    // Ends once the tick count exceeds start + 65: between 65 and 66 ticks.
    EXPECT_GE(waited, 65 * TickMs - TickMs);
    EXPECT_LE(waited, 66 * TickMs + 1);
    // The host's tick counter must have gone past the starting tick plus the 65 ticks of the wait.
    EXPECT_GT(host.ticks(), start / TickMs + 65);
}

TEST_F(FakePortTest, MismatchRestartsTheMatch) {
    // The match for "abac" breaks at 'x' and has to start again there. In "aab" the second 'a'
    // must still count as the start of "ab".
    port.reply("abxabac", 1);
    EXPECT_TRUE(port.WaitForString("abac", 5));
    port.reply("aab", 1);
    EXPECT_TRUE(port.WaitForString("ab", 5));
}

TEST_F(FakePortTest, ClosedPortRaisesPortError) {
    // Once the port is closed, reads, flushes and writes throw. CTS reads false and OutBuffFree
    // reports the whole PortBufferSize.
    port.close();
    EXPECT_THROW(port.WaitForString("#", 1), PortError);
    EXPECT_THROW(port.FlushInBuffer(), PortError);
    EXPECT_THROW(port.PutString("x"), PortError);
    EXPECT_FALSE(port.CTS());
    EXPECT_EQ(port.OutBuffFree(), PortBufferSize);
}

TEST_F(FakePortTest, MovingAnOpenPortReopensItOnTheNewNumber) {
    // Setting a new number on an open port reopens it on that number. If the reopen fails, the
    // call throws and the port is left closed.
    port.setComNumber(2);
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.openedNumbers.back(), 2);
    port.failingOpen.insert(1);
    EXPECT_THROW(port.setComNumber(1), PortError);
    EXPECT_FALSE(port.isOpen());
}

}  // namespace
}  // namespace qs
