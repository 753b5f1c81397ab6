/*
 * Checks the fake host's simulated clock. sleepMs moves time forward without running anything that
 * falls due. processEvents then runs what is due. waitForEvents jumps to the next scheduled event
 * but never past its limit, and advance moves time while firing timers and scheduled callbacks in
 * time order.
 */
#include <gtest/gtest.h>

#include "platform/FakeHost.h"

namespace qs {
namespace {

TEST(FakeHost, SleepAdvancesTimeWithoutDeliveringEvents) {
    FakeHost host;
    int fired = 0;
    // With the second argument true, the timer fires once and is no longer active after it has
    // been delivered.
    auto timer = host.createTimer(100, true, [&] { ++fired; });
    timer->start();
    host.sleepMs(500);
    EXPECT_EQ(fired, 0);  // due, but not delivered inside a sleep
    host.processEvents();
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->isActive());
}

TEST(FakeHost, WaitJumpsToTheNextEventButNotPastTheLimit) {
    FakeHost host;
    int64_t start = host.nowMs();
    std::vector<int64_t> seen;
    host.schedule(start + 300, [&] { seen.push_back(host.nowMs() - start); });
    host.waitForEvents(100);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(host.nowMs() - start, 100);
    host.waitForEvents(1000);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], 300);
}

TEST(FakeHost, RepeatingTimerFiresOncePerIntervalAndStops) {
    FakeHost host;
    int fired = 0;
    auto timer = host.createTimer(40, false, [&] { ++fired; });
    timer->start();
    host.advance(200);
    // A 40 ms interval over 200 ms fires at 40, 80, 120, 160 and 200: five times.
    EXPECT_EQ(fired, 5);
    timer->stop();
    host.advance(200);
    EXPECT_EQ(fired, 5);
}

TEST(FakeHost, EventsRunInTimeOrder) {
    FakeHost host;
    std::string order;
    int64_t t = host.nowMs();
    host.schedule(t + 20, [&] { order += 'b'; });
    host.schedule(t + 10, [&] { order += 'a'; });
    // Callbacks with the same time run in the order they were scheduled, so 'b' comes before 'c'.
    host.schedule(t + 20, [&] { order += 'c'; });
    host.advance(50);
    EXPECT_EQ(order, "abc");
}

}  // namespace
}  // namespace qs
