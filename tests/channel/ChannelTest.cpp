// The command channel on the in-memory port with the virtual clock.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "link/CommandChannel.h"
#include "link/FakeComPort.h"
#include "link/PortDiscovery.h"
#include "tests/support/FakeUnit.h"

namespace qs {
namespace {

// Each text is compared verbatim with what the host recorded, so a change of even one character in
// the channel's reports must be copied here.
const std::string Overflow = "Error! Communications Port Output Buffer Overflow";
const std::string BlockOverflow =
    "Error! Communications Port Output Buffer Overflow. Cancel upload.";
const std::string NeverEmpties =
    "Error! Output Buffer never empties. Check RS232 connection. Cancel upload.";
const std::string CtsNotSet = "Error! CTS line not set. Check RS232 connection. Cancel upload.";
// Expected when a query gets no complete answer in time; the tests compare it verbatim as well.
const std::string Watchdog =
    "Timeout error! RS232 connection failure! Please check RS232 connection. Exiting script.";

// The virtual-clock host, but a wait that handles events over and over while the clock stands
// still is stopped with an error instead of running forever.
class SpinGuardHost : public FakeHost {
  public:
    // Counts the passes in a row that find the clock unchanged and resets the count as soon as the
    // clock moves. A wait loop that keeps handling events without ever advancing the virtual clock
    // therefore fails the test after 100000 passes instead of hanging it.
    void processEvents() override {
        if (nowMs() != lastNow_) {
            lastNow_ = nowMs();
            still_ = 0;
        } else if (++still_ > 100000) {
            throw std::runtime_error("events handled over and over with the clock standing still");
        }
        FakeHost::processEvents();
    }

  private:
    // Starts at 0, so passes made before the clock first moves already count as still.
    int64_t lastNow_ = 0;
    int64_t still_ = 0;
};

struct ChannelTest : ::testing::Test {
    // Every byte the fake port delivers is routed into the channel's data-available handler, the
    // same path a port event takes. The port is opened afterwards, so each test starts with a
    // usable port unless it closes it.
    void SetUp() override {
        port.addListener(
            [this](const char* d, size_t n) { channel.ApdComPort1TriggerAvail(d, n); });
        port.open();
    }
    // Reads the receive area up to its first zero byte, so the area must hold a terminator
    // somewhere for this to stay inside it.
    std::string answer() const { return std::string(s.ReceiveBuffer.data()); }
    // Occupies the output buffer so that exactly `free` bytes of room are left.
    void leaveFreeRoom(int free) {
        // For example, with a free room of 11 the filler is PortBufferSize - 11 bytes. The log is
        // cleared afterwards so later checks see only what the channel itself sent.
        std::string filler(static_cast<size_t>(PortBufferSize - free), 'f');
        port.PutBlock(filler.data(), filler.size());
        port.sentLog.clear();
        ASSERT_EQ(port.OutBuffFree(), free);
    }

    // Members are built in declaration order, and the port and channel take references to the
    // state and host declared before them, so this order must be kept.
    LoaderState s;
    SpinGuardHost host;
    FakeComPort port{host};
    CommandChannel channel{s, host, port};
};

// ---------------------------------------------------------------- answer gathering

struct GatherCase {
    const char* name;
    // Copied into AnswerMinLength: a prompt at an index below this is treated as data.
    int32_t minLength;
    std::vector<std::string> chunks;  // handed to the data-available handler one by one
    std::string answer;               // the area read as a zero-terminated text afterwards
    // Whether the handler should still be gathering after the last chunk, meaning no prompt ended
    // the answer.
    bool stillCollecting;
};

// The case as test names and failure reports show it.
inline void PrintTo(const GatherCase& c, std::ostream* os) {
    *os << c.name;
}

std::string rep(size_t n, char c) {
    return std::string(n, c);
}

// Worked cases: with a minimum of 10, a '#' at index 2 is data and the '>' at index 13 ends the
// answer, while a '#' at index 9 does not end it but one at index 10 does. Next, 600 'a' followed
// by 399 'b' and a prompt make 1000 bytes, so the area starts over and holds only the 399 'b'.
// With 398 'b' the 999 bytes fit and both runs are kept. A 1500-byte chunk leaves 500 'x' before
// its prompt, or 501 'x' without one.
const std::vector<GatherCase> gatherCases = {
    {"OneChunkEndingWithThePrompt", 10, {"0123456789abc#"}, "0123456789abc", false},
    {"SameReplySplitInThree", 10, {"0123", "456789ab", "c#"}, "0123456789abc", false},
    {"BytesAfterThePromptAreNotPartOfIt", 10, {"0123456789ab#xy"}, "0123456789ab", false},
    {"PromptStartsTheNextChunk", 10, {"0123456789ab", "#tail"}, "0123456789ab", false},
    {"PromptBelowMinLengthIsData", 10, {"ab#cdefghijkl>"}, "ab#cdefghijkl", false},
    {"PromptAtExactlyMinLengthEnds", 10, {"0123456789#"}, "0123456789", false},
    {"PromptJustBelowMinLengthDoesNot", 10, {"012345678#"}, "012345678#", true},
    {"LoaderPromptEndsToo", 10, {"0123456789ab>"}, "0123456789ab", false},
    {"AppPromptEndsToo", 10, {"0123456789ab#"}, "0123456789ab", false},
    {"EmptyAnswerWithNoMinimum", 0, {"#rest"}, "", false},
    {"NoPromptYetKeepsWhatCame", 10, {"partial ", "answer"}, "partial answer", true},
    {"ChunkReachingPosition1000StartsOver",
     0,
     {rep(600, 'a'), rep(399, 'b') + "#"},
     rep(399, 'b'),
     false},
    {"ChunkEndingAtPosition999Fits",
     0,
     {rep(600, 'a'), rep(398, 'b') + "#"},
     rep(600, 'a') + rep(398, 'b'),
     false},
    {"LongChunkWithPromptAtItsEnd", 10, {rep(1499, 'x') + "#"}, rep(500, 'x'), false},
    {"LongChunkWithoutPrompt", 10, {rep(1500, 'x')}, rep(501, 'x'), true},
    {"LongChunkWithPromptInItsFirstPart",
     10,
     {rep(20, 'x') + "#" + rep(1479, 'y')},
     rep(20, 'x'),
     false},
};

class AnswerGathering : public ChannelTest, public ::testing::WithParamInterface<GatherCase> {};

// The bytes seen depend only on the chunks, never on the area's earlier contents or on where the
// chunks are split.
TEST_P(AnswerGathering, AnswerIsEverythingBeforeThePrompt) {
    const GatherCase& c = GetParam();
    // Filling with '?' stands for stale bytes from an earlier query, so an answer that leaks old
    // bytes shows up in the comparison.
    s.ReceiveBuffer.fill('?');  // stale bytes of an earlier query
    // These two zeros give answer() a terminator in every case and are then checked to be still
    // untouched.
    s.ReceiveBuffer[999] = s.ReceiveBuffer[1000] = 0;
    s.AnswerMinLength = c.minLength;
    s.ReceiveLength = 0;
    s.Collecting = true;
    for (const std::string& chunk : c.chunks)
        channel.ApdComPort1TriggerAvail(chunk.data(), chunk.size());
    EXPECT_EQ(answer(), c.answer);
    EXPECT_EQ(s.Collecting, c.stillCollecting);
    // Once an answer completes, the length is reset to 0 for the next query.
    if (!c.stillCollecting) {
        EXPECT_EQ(s.ReceiveLength, 0);
    }
    // The last two positions are never written.
    EXPECT_EQ(s.ReceiveBuffer[999], 0);
    EXPECT_EQ(s.ReceiveBuffer[1000], 0);
    // Holds in every case, including the chunks longer than the whole area.
    EXPECT_LT(s.ReceiveLength, 1000);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnswerGathering, ::testing::ValuesIn(gatherCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChannelTest, AnswerDoesNotDependOnHowTheReplyIsSplit) {
    // Every pair of split points a <= b is tried, which includes empty first, middle or last
    // chunks. The answer must come out the same for each of the resulting three-part deliveries.
    const std::string reply = "0#23456789ab>def#zz";  // '#' at 1 is data, '>' at 12 ends it
    s.AnswerMinLength = 10;
    for (size_t a = 0; a <= reply.size(); ++a) {
        for (size_t b = a; b <= reply.size(); ++b) {
            s.ReceiveLength = 0;
            s.Collecting = true;
            // Cleared each round so answer() always finds a terminator and no round sees the
            // previous one's bytes.
            s.ReceiveBuffer.fill(0);
            channel.ApdComPort1TriggerAvail(reply.data(), a);
            channel.ApdComPort1TriggerAvail(reply.data() + a, b - a);
            channel.ApdComPort1TriggerAvail(reply.data() + b, reply.size() - b);
            ASSERT_EQ(answer(), "0#23456789ab") << "split at " << a << " and " << b;
            ASSERT_FALSE(s.Collecting);
        }
    }
}

// While Collecting is false the handler must leave both the length and the area alone, even when a
// full answer with a prompt arrives.
TEST_F(ChannelTest, HandlerTakesNothingWhileNotCollecting) {
    s.Collecting = false;
    s.ReceiveLength = 3;
    s.ReceiveBuffer[0] = 'o';
    channel.ApdComPort1TriggerAvail("0123456789#", 11);
    EXPECT_EQ(s.ReceiveLength, 3);
    EXPECT_EQ(s.ReceiveBuffer[0], 'o');
}

// ---------------------------------------------------------------- queries

TEST_F(ChannelTest, QueryGathersTheAnswerAndDisarmsTheWatchdog) {
    // The fake unit answers each command it receives by looking it up in its answers map.
    test::FakeUnit unit(port);
    unit.answers["VER"] = "Quillset unit 1.02 build 7";
    s.CommandText = "VER";
    s.AnswerMinLength = 10;
    channel.query_unit();
    EXPECT_EQ(answer(), "Quillset unit 1.02 build 7");
    // The command goes out followed by a single carriage return and nothing else.
    EXPECT_EQ(port.sentLog, "VER\r");
    EXPECT_FALSE(s.Collecting);
    EXPECT_FALSE(s.QueryTimedOut);
    EXPECT_FALSE(s.Cancelled);
    EXPECT_FALSE(channel.commandTimerActive());
    // Advancing ten virtual seconds shows that no watchdog is left armed to fire after the answer
    // came.
    host.advance(10000);  // the watchdog must not fire later
    EXPECT_TRUE(host.messages.empty());
}

// On a closed port query_unit returns at once: the earlier answer, its length and the timed-out
// flag all stay as they were, and the clock does not move.
TEST_F(ChannelTest, QueryOnAClosedPortChangesNothing) {
    port.close();
    s.CommandText = "VER";
    s.ReceiveBuffer[0] = 'o';
    s.ReceiveBuffer[1] = 'k';
    s.ReceiveLength = 2;
    s.QueryTimedOut = true;
    const int64_t start = host.nowMs();
    channel.query_unit();
    EXPECT_EQ(std::string(s.ReceiveBuffer.data()), "ok");
    EXPECT_EQ(s.ReceiveLength, 2);
    EXPECT_TRUE(s.QueryTimedOut);
    EXPECT_FALSE(s.Collecting);
    EXPECT_EQ(host.nowMs(), start);
    EXPECT_FALSE(channel.commandTimerActive());
    channel.send_command_text();  // also nothing, and no error
    EXPECT_EQ(port.sentLog, "");
}

// The unit replies "part" 10 ms after the carriage return but never sends a prompt, so only the
// watchdog can end the query.
TEST_F(ChannelTest, UnansweredQueryEndsByTheWatchdogAndTheNextStartsAfresh) {
    // The unit sends a little, never its prompt.
    port.onSend = [this](std::string_view b) {
        if (b == "\r") port.reply("part", 10);
    };
    s.CommandText = "VER";
    s.AnswerMinLength = 10;
    int64_t shownAt = 0;
    host.onMessage = [&](const std::string&) { shownAt = host.nowMs(); };
    const int64_t start = host.nowMs();
    channel.query_unit();
    EXPECT_EQ(host.messages, std::vector<std::string>{Watchdog});
    // The message must appear no earlier than WatchdogMs after the query started and less than 200
    // ms after that.
    EXPECT_GE(shownAt - start, CommandChannel::WatchdogMs);
    EXPECT_LT(shownAt - start, CommandChannel::WatchdogMs + 200);
    EXPECT_TRUE(s.Cancelled);
    EXPECT_TRUE(s.QueryTimedOut);
    EXPECT_TRUE(s.Collecting);  // the watchdog does not stop the gathering
    EXPECT_FALSE(channel.commandTimerActive());
    EXPECT_EQ(answer(), "part");

    // A second query must start afresh: it clears QueryTimedOut, replaces the answer and adds no
    // further message.
    test::FakeUnit unit(port);
    unit.answers["VER"] = "second answer text";
    channel.query_unit();
    EXPECT_EQ(answer(), "second answer text");
    EXPECT_FALSE(s.QueryTimedOut);
    EXPECT_EQ(host.messages.size(), 1u);
}

TEST_F(ChannelTest, ShortReplyIsNotAnAnswerSoTheWatchdogEndsTheQuery) {
    test::FakeUnit unit(port);
    // "12345" plus the prompt is 6 bytes, so the prompt sits below the minimum of 10 and counts as
    // data, leaving no complete answer.
    unit.answers["ID"] = "12345";  // with the prompt: 6 bytes, below a minimum of 10
    s.CommandText = "ID";
    s.AnswerMinLength = 10;
    channel.query_unit();
    EXPECT_EQ(host.messages, std::vector<std::string>{Watchdog});
    EXPECT_TRUE(s.QueryTimedOut);
}

// The reply arrives 4100 ms after the carriage return while the box keeps the virtual clock
// running for a second. The test expects the watchdog flags to be set and the late answer to be
// gathered as well.
TEST_F(ChannelTest, AnswerCompletedWhileTheWatchdogBoxIsOpenStillCounts) {
    port.onSend = [this](std::string_view b) {
        if (b == "\r") port.reply("late answer text#", 4100);
    };
    host.messageBoxMs = 1000;  // the operator reads the box for a second
    s.CommandText = "VER";
    s.AnswerMinLength = 10;
    channel.query_unit();
    EXPECT_EQ(answer(), "late answer text");
    EXPECT_FALSE(s.Collecting);
    EXPECT_TRUE(s.QueryTimedOut);
    EXPECT_TRUE(s.Cancelled);
}

// A host whose every event pass costs a millisecond, so that a loop which only processes
// events also moves the clock and ends, and its passes can be counted.
class ClockedHost : public FakeHost {
  public:
    // Each pass advances the virtual clock by 1 ms, so a loop that only processes events still
    // reaches its timeout and its passes can be counted.
    void processEvents() override {
        sleepMs(1);
        FakeHost::processEvents();
    }
};

// A loop that polled once per millisecond would need far more than 1000 passes before the watchdog
// fired. Staying under 1000 calls in total shows the query blocks on the host's wait instead.
TEST(QueryLoop, WaitsOnTheEventQueueInsteadOfSpinning) {
    LoaderState s;
    ClockedHost host;
    FakeComPort port{host};
    CommandChannel channel{s, host, port};
    port.addListener([&](const char* d, size_t n) { channel.ApdComPort1TriggerAvail(d, n); });
    port.open();
    s.CommandText = "VER";
    channel.query_unit();
    ASSERT_TRUE(s.QueryTimedOut);
    EXPECT_LT(host.processEventsCalls + host.waitCalls, 1000);
}

// ---------------------------------------------------------------- prompt waits

struct TimeoutCase {
    bool probing;
    // Copied into PromptTimeoutTicks before the wait.
    int32_t promptTicks;
    // How many ticks the wait should actually last for the case.
    int32_t expectedTicks;
};

// The case as test names and failure reports show it.
inline void PrintTo(const TimeoutCase& c, std::ostream* os) {
    *os << (c.probing ? "probing" : "not probing") << ", " << c.promptTicks << " ticks";
}

class PromptWait : public ChannelTest, public ::testing::WithParamInterface<TimeoutCase> {};

// With no reply the wait returns false after its full length. The expected tick count is one more
// than the chosen ticks, matching a wait of T ticks lasting between T and T+1 ticks.
TEST_P(PromptWait, SilentUnitTimesOutAfterTheChosenTicks) {
    const TimeoutCase& c = GetParam();
    s.Probing = c.probing;
    s.PromptTimeoutTicks = c.promptTicks;
    s.ExpectedPrompt = '#';
    const int64_t startTick = host.ticks();
    EXPECT_FALSE(channel.SendCOMCmd_GetPrompt("\r"));
    EXPECT_EQ(host.ticks(), startTick + c.expectedTicks + 1);
    EXPECT_EQ(port.sentLog, "\r");
}

// While probing, the wait is 65 ticks whatever PromptTimeoutTicks says, even 10. Otherwise
// PromptTimeoutTicks is used as it stands.
INSTANTIATE_TEST_SUITE_P(Ticks, PromptWait,
                         ::testing::Values(TimeoutCase{true, 265, 65}, TimeoutCase{true, 10, 65},
                                           TimeoutCase{false, 265, 265},
                                           TimeoutCase{false, 170, 170},
                                           TimeoutCase{false, 65, 65}));

struct ArrivalCase {
    int32_t ticks;
    int arrivalMs;  // after the command is sent
    bool seen;
};

// The case as test names and failure reports show it.
inline void PrintTo(const ArrivalCase& c, std::ostream* os) {
    *os << c.ticks << " ticks, prompt after " << c.arrivalMs << " ms";
}

class PromptArrival : public ChannelTest, public ::testing::WithParamInterface<ArrivalCase> {};

TEST_P(PromptArrival, PromptCountsOnlyWithinTheTimeout) {
    const ArrivalCase& c = GetParam();
    s.PromptTimeoutTicks = c.ticks;
    s.ExpectedPrompt = '>';
    // The prompt is sent back arrivalMs after each command leaves the port.
    port.onSend = [&](std::string_view) { port.reply(">", c.arrivalMs); };
    EXPECT_EQ(channel.SendCOMCmd_GetPrompt("\r"), c.seen);
}

// A wait of T ticks lasts between T and T+1 ticks.
INSTANTIATE_TEST_SUITE_P(Boundaries, PromptArrival,
                         ::testing::Values(ArrivalCase{265, 10, true},
                                           ArrivalCase{265, 265 * TickMs - 1, true},
                                           ArrivalCase{265, 266 * TickMs + 1, false},
                                           ArrivalCase{65, 65 * TickMs - 1, true},
                                           ArrivalCase{65, 66 * TickMs + 1, false}));

// The extra listener stands in for a terminal that would show anything passed on. It stays empty,
// so neither the wrong prompt nor the bytes after '>' reach the port's listeners.
TEST_F(ChannelTest, PromptWaitTakesOnlyTheExpectedPromptAndDropsWhatFollows) {
    std::string terminal;
    port.addListener([&](const char* d, size_t n) { terminal.append(d, n); });
    s.ExpectedPrompt = '>';
    s.PromptTimeoutTicks = 20;
    port.onSend = [&](std::string_view) { port.reply("#", 5); };
    // Only ExpectedPrompt ends the wait; a '#' while '>' is expected runs the wait to its timeout.
    EXPECT_FALSE(channel.SendCOMCmd_GetPrompt("\r"));  // the other prompt does not count

    port.onSend = [&](std::string_view) { port.reply("xx>tail", 5); };
    EXPECT_TRUE(channel.SendCOMCmd_GetPrompt("\r"));
    host.advance(100);
    EXPECT_EQ(terminal, "");  // what the wait left was flushed, not handed on
}

// Unlike query_unit, these two calls report a closed port by throwing PortError.
TEST_F(ChannelTest, PromptWaitOnAClosedPortRaises) {
    port.close();
    s.ExpectedPrompt = '#';
    EXPECT_THROW(channel.SendCOMCmd_GetPrompt("\r"), PortError);
    EXPECT_THROW(channel.SendString("x"), PortError);
}

// ---------------------------------------------------------------- free room

struct RoomCase {
    int freeRoom;
    int length;
    bool sent;
};

// The case as test names and failure reports show it.
inline void PrintTo(const RoomCase& c, std::ostream* os) {
    *os << c.length << " bytes, " << c.freeRoom << " free";
}

class SendStringRoom : public ChannelTest, public ::testing::WithParamInterface<RoomCase> {};

// SendString requires strictly more room than the text: 11 free bytes take 10, while 10 do not,
// and even an empty text needs one free byte. A refusal shows Overflow, sends nothing and leaves
// Cancelled clear.
TEST_P(SendStringRoom, NeedsMoreRoomThanTheText) {
    const RoomCase& c = GetParam();
    // With no drain the room stays exactly as leaveFreeRoom arranged it during the call.
    port.drainBytesPerMs = 0;  // nothing leaves, so the room stays as arranged
    leaveFreeRoom(c.freeRoom);
    const std::string text(static_cast<size_t>(c.length), 't');
    channel.SendString(text);
    EXPECT_EQ(port.sentLog, c.sent ? text : "");
    EXPECT_EQ(host.messages,
              c.sent ? std::vector<std::string>{} : std::vector<std::string>{Overflow});
    EXPECT_FALSE(s.Cancelled);
}

INSTANTIATE_TEST_SUITE_P(Strict, SendStringRoom,
                         ::testing::Values(RoomCase{11, 10, true}, RoomCase{10, 10, false},
                                           RoomCase{9, 10, false}, RoomCase{1, 0, true},
                                           RoomCase{0, 0, false}));

class SendByteRoom : public ChannelTest, public ::testing::WithParamInterface<RoomCase> {};

// SendByte accepts a block exactly as long as the room: 2000 free bytes take 2000, while 1999 free
// bytes give BlockOverflow and set Cancelled. The watchdog is disarmed in every case.
TEST_P(SendByteRoom, TakesABlockAsLongAsTheRoom) {
    const RoomCase& c = GetParam();
    // Fast enough that the following output-empty wait finishes well within its allowed passes.
    port.drainBytesPerMs = 20;  // drains well inside the allowed passes
    leaveFreeRoom(c.freeRoom);
    const std::string block(static_cast<size_t>(c.length), 'b');
    channel.SendByte(c.length, block.data());
    EXPECT_EQ(port.sentLog, c.sent ? block : "");
    EXPECT_EQ(host.messages,
              c.sent ? std::vector<std::string>{} : std::vector<std::string>{BlockOverflow});
    EXPECT_EQ(s.Cancelled, !c.sent);
    EXPECT_FALSE(channel.commandTimerActive());
}

INSTANTIATE_TEST_SUITE_P(NotStrict, SendByteRoom,
                         ::testing::Values(RoomCase{2000, 2000, true}, RoomCase{2001, 2000, true},
                                           RoomCase{1999, 2000, false}));

// ---------------------------------------------------------------- drain and CTS waits

class HealthyDrain : public ChannelTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(HealthyDrain, FullBlockDrainingAtLineSpeedPasses) {
    const int32_t baud = GetParam();
    port.setBaud(baud);
    // 10 bits per byte: at 9600 baud, 0.96 bytes leave per millisecond, so a 2000-byte block needs
    // about 2083 ms.
    port.drainBytesPerMs = baud / 10000.0;  // 10 bits a byte
    const std::string block(BlockSize, 'd');
    const int64_t start = host.nowMs();
    channel.SendByte(BlockSize, block.data());
    EXPECT_TRUE(host.messages.empty()) << host.messages.front();
    EXPECT_FALSE(s.Cancelled);
    // A successful send ends with one flush of the output.
    EXPECT_EQ(port.flushOutCount, 1);
    // It really waited for the line: 2000 bytes at this speed.
    EXPECT_GE(host.nowMs() - start, BlockSize * 10000LL / baud);
}

class StuckDrain : public ChannelTest, public ::testing::WithParamInterface<int32_t> {};

// Nothing ever leaves the port, so SendByte reports NeverEmpties, sets Cancelled and does not
// flush. The wait lasts at least 900 ms plus the line time of the block, and at most 900 ms plus
// three line times plus 1. At 9600 baud that is between 2983 and 7150 ms.
TEST_P(StuckDrain, OutputThatNeverLeavesIsReported) {
    const int32_t baud = GetParam();
    port.setBaud(baud);
    port.drainBytesPerMs = 0;
    const std::string block(BlockSize, 'd');
    const int64_t start = host.nowMs();
    channel.SendByte(BlockSize, block.data());
    EXPECT_EQ(host.messages, std::vector<std::string>{NeverEmpties});
    EXPECT_TRUE(s.Cancelled);
    EXPECT_EQ(port.flushOutCount, 0);
    const int64_t waited = host.nowMs() - start;
    const int64_t lineMs = BlockSize * 10000LL / baud;
    EXPECT_GE(waited, 900 + lineMs);          // gave the line its time and then some
    EXPECT_LE(waited, 900 + 3 * lineMs + 1);  // but gave up
}

// Both drain tests run for every speed the menu offers.
INSTANTIATE_TEST_SUITE_P(MenuSpeeds, HealthyDrain, ::testing::ValuesIn(PortDiscovery::MenuSpeeds));
INSTANTIATE_TEST_SUITE_P(MenuSpeeds, StuckDrain, ::testing::ValuesIn(PortDiscovery::MenuSpeeds));

// The virtual clock does not move, so a send whose output is found empty costs no wait pass, yet
// the output is still flushed once.
TEST_F(ChannelTest, EmptyOutputCostsNoPass) {
    const int64_t start = host.nowMs();
    channel.SendByte(10, "0123456789");
    EXPECT_EQ(host.nowMs(), start);
    EXPECT_EQ(port.flushOutCount, 1);
}

struct CtsCase {
    // A negative value means CTS is never raised during the test.
    int releasedAfterMs;  // -1: never
    bool reported;
};

// The case as test names and failure reports show it.
inline void PrintTo(const CtsCase& c, std::ostream* os) {
    *os << "CTS released after " << c.releasedAfterMs << " ms";
}

class CtsWait : public ChannelTest, public ::testing::WithParamInterface<CtsCase> {};

// The bytes are handed over whether or not CTS is low; only the wait afterwards differs. With CTS
// held low it lasts exactly 900 passes of 1 ms. A release at 850 ms is still in time, while one at
// 2000 ms is not.
TEST_P(CtsWait, UnitHoldingCtsLowIsReportedAfter900Passes) {
    const CtsCase& c = GetParam();
    port.cts = false;
    if (c.releasedAfterMs >= 0)
        host.schedule(host.nowMs() + c.releasedAfterMs, [this] { port.cts = true; });
    const int64_t start = host.nowMs();
    channel.SendByte(4, "abcd");
    EXPECT_EQ(port.sentLog, "abcd");
    EXPECT_EQ(s.Cancelled, c.reported);
    if (c.reported) {
        EXPECT_EQ(host.messages, std::vector<std::string>{CtsNotSet});
        EXPECT_EQ(host.nowMs() - start, 900);  // 900 passes of 1 ms
        EXPECT_EQ(port.flushOutCount, 0);
    } else {
        EXPECT_TRUE(host.messages.empty());
        EXPECT_EQ(port.flushOutCount, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CtsWait,
                         ::testing::Values(CtsCase{-1, true}, CtsCase{0, false},
                                           CtsCase{300, false}, CtsCase{850, false},
                                           CtsCase{2000, true}));

// SendByte only ever sets Cancelled; a successful send leaves an earlier cancellation in place.
TEST_F(ChannelTest, CancelledIsNeverClearedBySendByte) {
    s.Cancelled = true;
    channel.SendByte(3, "abc");
    EXPECT_TRUE(s.Cancelled);
    EXPECT_EQ(port.sentLog, "abc");
}

// Each loop uses its own port, which has no listener, with the fixture's state and host. The
// device vanishes 50 ms into the wait, and the wait must end within 200 ms by throwing PortError.
// No message is shown and Cancelled is left for the caller.
TEST_F(ChannelTest, DeviceGoneDuringTheWaitsEndsThemWithItsError) {
    // A stuck output, then CTS low: in each wait the device vanishes after 50 ms.
    for (bool stuckOutput : {true, false}) {
        SCOPED_TRACE(stuckOutput ? "drain wait" : "CTS wait");
        FakeComPort line(host);
        CommandChannel sender(s, host, line);
        line.open();
        line.drainBytesPerMs = stuckOutput ? 0 : -1;
        line.cts = stuckOutput;
        int64_t start = host.nowMs();
        host.schedule(start + 50, [&line] { line.vanish(); });
        EXPECT_THROW(sender.SendByte(3, "abc"), PortError);
        EXPECT_LT(host.nowMs() - start, 200);  // not the 900 passes
        EXPECT_TRUE(host.messages.empty());
        EXPECT_FALSE(s.Cancelled);  // the caller decides what a port failure means
    }
}

// ---------------------------------------------------------------- watchdog

TEST_F(ChannelTest, FailedHandOverReachesTheCallerWithoutAStrayWatchdog) {
    // A hand-over that throws must not leave a watchdog armed: twenty virtual seconds later there
    // is still no message and QueryTimedOut is clear.
    port.close();
    EXPECT_THROW(channel.SendByte(3, "abc"), PortError);
    EXPECT_FALSE(channel.commandTimerActive());
    host.advance(20000);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_FALSE(s.QueryTimedOut);
}

// After a successful hand-over no watchdog fires later, and Cancelled stays clear.
TEST_F(ChannelTest, SuccessfulHandOverDisarmsTheWatchdog) {
    channel.SendByte(3, "abc");
    EXPECT_FALSE(channel.commandTimerActive());
    host.advance(10000);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_FALSE(s.Cancelled);
}

}  // namespace
}  // namespace qs
