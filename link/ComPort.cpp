/*
 * Holds received bytes in a queue and hands them to listeners, unless WaitForString is consuming
 * them itself. Implementations feed bytes through received(); deliverHeld passes the queue to a
 * snapshot of the listeners, and scheduleDelivery defers leftovers to the event loop. The waiting_
 * flag ties the two together: it is set for the length of a wait and holds delivery back.
 */
#include "link/ComPort.h"

#include <cstdlib>

namespace qs {

// Lookup order is the override, then a non-empty QUILLSET_COM<n> variable, then the platform name.
// For example, n = 2 gives COM2 on Windows and /dev/ttyS1 elsewhere.
std::string ComPort::deviceFor(int n) const {
    if (!deviceOverride_.empty()) return deviceOverride_;
    std::string var = "QUILLSET_COM" + std::to_string(n);
    if (const char* env = std::getenv(var.c_str()); env && *env) return env;
#ifdef _WIN32
    return "COM" + std::to_string(n);
#else
    return "/dev/ttyS" + std::to_string(n - 1);
#endif
}

// The old device is closed before the number changes. If the reopen throws, the new number stays
// set and the port stays closed.
void ComPort::setComNumber(int n) {
    if (n == comNumber_) return;
    bool wasOpen = isOpen();
    if (wasOpen) close();
    comNumber_ = n;
    comNumberChanged();
    if (wasOpen) open();
}

void ComPort::FlushInBuffer() {
    requireOpen();
    flushDeviceInput();
    discardInput();
}

// One counter serves both listener kinds, so ids are never reused. Removing an unknown id does
// nothing.
int ComPort::addListener(Listener listener) {
    int id = nextListenerId_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void ComPort::removeListener(int id) {
    std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

int ComPort::addSendListener(std::function<void(size_t)> listener) {
    int id = nextListenerId_++;
    sendListeners_.emplace_back(id, std::move(listener));
    return id;
}

void ComPort::removeSendListener(int id) {
    std::erase_if(sendListeners_, [id](const auto& l) { return l.first == id; });
}

void ComPort::sent(size_t count) {
    for (auto& [id, l] : sendListeners_) l(count);
}

void ComPort::received(const char* data, size_t count) {
    input_.insert(input_.end(), data, data + count);
    if (!waiting_) deliverHeld();
}

void ComPort::deliverHeld() {
    if (waiting_ || input_.empty()) return;
    std::string chunk(input_.begin(), input_.end());
    // Copy: a listener may add or remove listeners.
    auto listeners = listeners_;
    for (auto& [id, l] : listeners) l(chunk.data(), chunk.size());
    // The bytes leave the input once every listener has seen them. Bytes that arrived while the
    // listeners ran (nested event processing) stay for the next delivery.
    input_.erase(input_.begin(), input_.begin() + std::min(chunk.size(), input_.size()));
    if (!input_.empty()) scheduleDelivery();
}

bool ComPort::WaitForString(std::string_view text, int32_t ticks) {
    requireOpen();
    if (text.empty()) return true;
    const int64_t deadline = host_.ticks() + ticks;
    size_t matched = 0;
    waiting_ = true;
    // Clears waiting_ on every return or throw, and schedules delivery of any bytes the wait left
    // unread.
    struct Reset {
        ComPort& p;
        ~Reset() {
            p.waiting_ = false;
            if (!p.input_.empty()) p.scheduleDelivery();
        }
    } reset{*this};
    while (true) {
        while (!input_.empty()) {
            char c = input_.front();
            input_.pop_front();
            if (c == text[matched]) {
                if (++matched == text.size()) return true;
            } else {
                matched = (c == text[0]) ? 1 : 0;
                if (matched == text.size()) return true;
            }
        }
        int64_t now = host_.ticks();
        if (now > deadline) return false;
        // Wake at the next tick boundary at the latest, so the time-out is seen promptly.
        int64_t msToNextTick = (now + 1) * TickMs - host_.nowMs();
        host_.waitForEvents(static_cast<int>(msToNextTick > 0 ? msToNextTick : 1));
        // Events may have closed the port; the PortError unwinds through Reset.
        requireOpen();
    }
}

}  // namespace qs
