/*
 * Simulates a serial device on the fake host's virtual clock. Replies and deliveries are scheduled
 * host events, and output drains by elapsed virtual time. open, requireOpen and the reply path all
 * consult open_ and vanished_, so a vanished device fails every later call that checks them.
 */
#include "link/FakeComPort.h"

#include <cmath>

namespace qs {

void FakeComPort::reply(std::string_view bytes, int afterMs) {
    std::string copy(bytes);
    // The bytes are copied because the view need not outlive the call. A reply that lands after
    // close is dropped.
    fake_.schedule(fake_.nowMs() + afterMs, [this, copy] {
        if (open_) received(copy.data(), copy.size());
    });
}

void FakeComPort::vanish() {
    open_ = false;
    vanished_ = true;
    discardInput();
}

void FakeComPort::open() {
    openedNumbers.push_back(comNumber_);
    if (vanished_) throw PortError("The device has gone away");
    if (!IsPortAvailable(comNumber_) || failingOpen.count(comNumber_))
        throw PortError("Cannot open " + deviceFor(comNumber_));
    open_ = true;
    ++opens;
    queued_ = 0;
}

void FakeComPort::close() {
    open_ = false;
    discardInput();
    queued_ = 0;
}

void FakeComPort::requireOpen() const {
    if (vanished_) throw PortError("The device has gone away");
    if (!open_) throw PortError("Port not open");
}

void FakeComPort::scheduleDelivery() {
    // Several arrivals before the event runs share one delivery.
    if (deliveryScheduled_) return;
    deliveryScheduled_ = true;
    fake_.schedule(fake_.nowMs(), [this] {
        deliveryScheduled_ = false;
        deliverHeld();
    });
}

void FakeComPort::FlushOutBuffer() {
    requireOpen();
    ++flushOutCount;
    queued_ = 0;
}

// Drains lazily: each call subtracts rate × elapsed ms since the previous call, only while CTS is
// up, then rounds up. For example, 10 bytes queued at 0.5 bytes/ms leave 8 after 4 ms.
int FakeComPort::OutBuffUsed() const {
    if (!open_) return 0;
    int64_t now = fake_.nowMs();
    if (drainBytesPerMs < 0) {
        queued_ = 0;
    } else if (drainBytesPerMs > 0 && cts) {
        queued_ = std::max(0.0, queued_ - drainBytesPerMs * static_cast<double>(now - drainedAt_));
    }
    drainedAt_ = now;
    return static_cast<int>(std::ceil(queued_));
}

void FakeComPort::PutBlock(const char* data, size_t count) {
    requireOpen();
    OutBuffUsed();  // bring the drain up to now
    queued_ += static_cast<double>(count);
    sentLog.append(data, count);
    sent(count);
    if (onSend) onSend(std::string_view(data, count));
}

}  // namespace qs
