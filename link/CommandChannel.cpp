#include "link/CommandChannel.h"

#include <algorithm>
#include <cstring>

namespace qs {

namespace {

const char* const OverflowText = "Error! Communications Port Output Buffer Overflow";
const char* const BlockOverflowText =
    "Error! Communications Port Output Buffer Overflow. Cancel upload.";
const char* const NeverEmptiesText =
    "Error! Output Buffer never empties. Check RS232 connection. Cancel upload.";
const char* const CtsNotSetText = "Error! CTS line not set. Check RS232 connection. Cancel upload.";
const char* const WatchdogText =
    "Timeout error! RS232 connection failure! Please check RS232 connection. Exiting script.";

// Passes of the CTS wait, and of the drain wait beyond the block's own time on the line.
constexpr int WaitPasses = 900;
// Pause between the command text of a query and its carriage return; the thread blocks.
constexpr int QuerySettleMs = 200;
// Longest block of the query loop on the event queue; any event (data, the watchdog) ends it.
constexpr int QueryWaitMs = 100;
// Bits on the line per byte: start bit, eight data bits, stop bit.
constexpr int64_t BitsPerByte = 10;
// The area fills from 0 and a chunk is restarted at 0 when it would reach this position.
constexpr int32_t ReceiveLimit = ReceiveBufferSize - 1;

// A text as the unit gets it: up to its first zero character.
std::string_view upToZero(const std::string& text) {
    return std::string_view(text.c_str(), std::strlen(text.c_str()));
}

}  // namespace

int32_t CommandChannel::drainPassLimit(int32_t length, int32_t baud) {
    if (length <= 0 || baud <= 0) return WaitPasses;
    // The block's time on the line in whole milliseconds, rounded up; a pass lasts at least
    // 1 ms, so twice that many passes leave a healthy line ample room.
    const int64_t lineMs = (static_cast<int64_t>(length) * BitsPerByte * 1000 + baud - 1) / baud;
    return static_cast<int32_t>(WaitPasses + 2 * lineMs);
}

CommandChannel::CommandChannel(LoaderState& state, Host& host, ComPort& port)
    : s_(state), host_(host), port_(port) {
    commandTimer_ = host_.createTimer(WatchdogMs, true, [this] { CommandTimerTimer(); });
}

CommandChannel::~CommandChannel() = default;

bool CommandChannel::commandTimerActive() const {
    return commandTimer_->isActive();
}

void CommandChannel::SendString(const std::string& text) {
    // Strict: a text exactly as long as the free room is refused.
    if (port_.OutBuffFree() > static_cast<int>(text.size())) {
        port_.PutString(text);
        port_.transmitNow();  // on the line even if the caller now blocks (query_unit's pause)
    } else {
        host_.showMessage(OverflowText);
    }
}

// One pass of the drain and CTS waits: let events run, then sleep a millisecond. A port that
// closed meanwhile (the device vanished) ends the wait with its error at once, rather than
// running out the passes and blaming the output buffer or CTS.
void CommandChannel::waitPass() {
    host_.processEvents();
    port_.ensureOpen();
    host_.sleepMs(1);
}

void CommandChannel::SendByte(int32_t length, const char* bytes) {
    // The port takes a 16-bit length; a negative one sends nothing.
    const int32_t count = std::clamp<int32_t>(length, 0, 0xFFFF);
    if (port_.OutBuffFree() < count) {
        host_.showMessage(BlockOverflowText);
        s_.Cancelled = true;
        return;
    }
    // A hand-over that raises goes to the caller, which stops the transfer and says why; the
    // watchdog is disarmed so that no second, stray time-out message follows 4 s later.
    commandTimer_->start();
    try {
        port_.PutBlock(bytes, static_cast<size_t>(count));
        port_.transmitNow();
    } catch (...) {
        commandTimer_->stop();
        throw;
    }
    commandTimer_->stop();

    const int32_t drainLimit = drainPassLimit(count, port_.baud());
    for (int32_t passes = 0; port_.OutBuffUsed() != 0;) {
        waitPass();
        if (++passes >= drainLimit) {
            host_.showMessage(NeverEmptiesText);
            s_.Cancelled = true;
            return;
        }
    }
    for (int32_t passes = 0; !port_.CTS();) {
        waitPass();
        if (++passes >= WaitPasses) {
            host_.showMessage(CtsNotSetText);
            s_.Cancelled = true;
            return;
        }
    }
    port_.FlushOutBuffer();
}

bool CommandChannel::SendCOMCmd_GetPrompt(const std::string& command) {
    port_.FlushInBuffer();  // no earlier character may satisfy the wait
    SendString(command);
    const int32_t ticks = s_.Probing ? ProbeTimeoutTicks : s_.PromptTimeoutTicks;
    const bool seen = port_.WaitForString(std::string(1, s_.ExpectedPrompt), ticks);
    port_.FlushInBuffer();
    port_.FlushOutBuffer();
    return seen;
}

void CommandChannel::send_command_text() {
    if (!port_.isOpen()) return;
    SendString(std::string(upToZero(s_.CommandText)));
}

void CommandChannel::query_unit() {
    if (!port_.isOpen()) return;
    s_.QueryTimedOut = false;
    s_.ReceiveLength = 0;
    s_.ReceiveBuffer[0] = 0;
    port_.FlushInBuffer();
    commandTimer_->start();
    SendString(std::string(upToZero(s_.CommandText)));
    host_.sleepMs(QuerySettleMs);
    // Whatever the unit sent in reply to the command text alone is not part of the answer.
    port_.FlushInBuffer();
    SendString("\r");
    s_.Collecting = true;
    // Sleeps on the event queue until the answer is complete or the watchdog fires.
    while (s_.Collecting && !s_.QueryTimedOut) host_.waitForEvents(QueryWaitMs);
    commandTimer_->stop();
}

void CommandChannel::ApdComPort1TriggerAvail(const char* data, size_t count) {
    // A chunk longer than the area holds is taken in pieces that fit, one after the other.
    while (count > 0 && s_.Collecting) {
        const auto piece = static_cast<int32_t>(std::min<size_t>(count, QueryAnswerMax));
        takePiece(data, piece);
        data += piece;
        count -= static_cast<size_t>(piece);
    }
}

// Stores one piece of at most QueryAnswerMax bytes and ends the answer at the first prompt found
// at or after AnswerMinLength.
void CommandChannel::takePiece(const char* data, int32_t count) {
    // What was gathered is given up when the piece would reach the area's last two positions.
    if (s_.ReceiveLength + count >= ReceiveLimit) s_.ReceiveLength = 0;
    char* area = s_.ReceiveBuffer.data();
    for (int32_t i = 0; i < count; ++i) {
        const char c = data[i];
        if ((c == s_.AppPrompt || c == s_.LoaderPrompt) && s_.ReceiveLength >= s_.AnswerMinLength) {
            // The answer is everything before the prompt; the prompt and what follows it are not.
            area[s_.ReceiveLength] = 0;
            s_.ReceiveLength = 0;
            s_.Collecting = false;
            return;
        }
        area[s_.ReceiveLength++] = c;
    }
    // Keeps the gathered bytes readable as a zero-terminated text meanwhile (at most position 999).
    area[s_.ReceiveLength] = 0;
}

void CommandChannel::CommandTimerTimer() {
    commandTimer_->stop();
    s_.Cancelled = true;
    host_.showMessage(WatchdogText);
    s_.QueryTimedOut = true;
    host_.processEvents();
}

}  // namespace qs
