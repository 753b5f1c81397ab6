#pragma once

#include <array>
#include <functional>
#include <memory>

#include "link/ComPort.h"
#include "platform/Host.h"

namespace qs {

// Drives the four status lamps of the "RS-232" group. Off until monitoring is turned on; then CTS
// and DCD follow the lines and RXD and TXD light briefly on traffic.
class LampController {
  public:
    enum Lamp { Cts = 0, Dcd = 1, Rxd = 2, Txd = 3 };
    // How long RXD and TXD stay lit after traffic, and how often the lines are looked at.
    static constexpr int FlashMs = 100;
    static constexpr int PollMs = 50;

    LampController(Host& host, ComPort& port);
    ~LampController();

    void setMonitoring(bool on);  // true once; nothing turns it off in the program
    bool monitoring() const { return monitoring_; }
    bool lit(Lamp lamp) const { return lit_[lamp]; }
    // Called with the four states whenever one changes.
    std::function<void(const std::array<bool, 4>&)> onChange;

    // The port's data-available listener (registered first by the owner).
    void dataReceived(const char* data, size_t count);

  private:
    void sentBytes(size_t count);
    void poll();
    void set(Lamp lamp, bool on);

    Host& host_;
    ComPort& port_;
    bool monitoring_ = false;
    std::array<bool, 4> lit_{};
    int64_t rxdUntil_ = 0;
    int64_t txdUntil_ = 0;
    std::unique_ptr<Timer> pollTimer_;
    int sendListenerId_ = 0;
};

}  // namespace qs
