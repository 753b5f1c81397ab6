#include "link/LampController.h"

namespace qs {

LampController::LampController(Host& host, ComPort& port) : host_(host), port_(port) {
    sendListenerId_ = port_.addSendListener([this](size_t count) { sentBytes(count); });
    pollTimer_ = host_.createTimer(PollMs, false, [this] { poll(); });
}

LampController::~LampController() {
    port_.removeSendListener(sendListenerId_);
}

void LampController::setMonitoring(bool on) {
    if (on == monitoring_) return;
    monitoring_ = on;
    if (on) {
        pollTimer_->start();
    } else {
        pollTimer_->stop();
    }
    poll();
}

void LampController::dataReceived(const char*, size_t count) {
    if (!monitoring_ || count == 0 || !port_.isOpen()) return;
    rxdUntil_ = host_.nowMs() + FlashMs;
    set(Rxd, true);
}

void LampController::sentBytes(size_t count) {
    if (!monitoring_ || count == 0 || !port_.isOpen()) return;
    txdUntil_ = host_.nowMs() + FlashMs;
    set(Txd, true);
}

// CTS and DCD follow the lines; RXD and TXD go out once their flash is over. All lamps are off
// while monitoring is off or the port is closed.
void LampController::poll() {
    const bool live = monitoring_ && port_.isOpen();
    const int64_t now = host_.nowMs();
    set(Cts, live && port_.CTS());
    set(Dcd, live && port_.DCD());
    set(Rxd, live && now < rxdUntil_);
    set(Txd, live && now < txdUntil_);
}

void LampController::set(Lamp lamp, bool on) {
    if (lit_[lamp] == on) return;
    lit_[lamp] = on;
    if (onChange) onChange(lit_);
}

}  // namespace qs
