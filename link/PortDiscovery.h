#pragma once

#include <array>
#include <cstdint>

#include "app/LoaderState.h"
#include "link/ComPort.h"
#include "link/CommandChannel.h"
#include "link/DiscoveryView.h"
#include "link/LampController.h"
#include "platform/Host.h"

namespace qs {

// Finds the COM port on which the unit answers, and the operator's port and speed choices.
class PortDiscovery {
  public:
    // The result of process_com when neither COM1 nor COM2 answered.
    static constexpr int32_t NoPortAnswered = -1;
    // The speeds the "Baud" menu offers, in menu order.
    static constexpr std::array<int32_t, 6> MenuSpeeds{1200, 2400, 9600, 19200, 38400, 57600};

    PortDiscovery(LoaderState& state, Host& host, ComPort& port, CommandChannel& channel,
                  LampController& lamps, DiscoveryView& view);

    bool check_com(int32_t n);
    int32_t process_com();
    void open_configured_com();
    void disable_btns();
    void enable_btns();

    void NoneMenuClick();
    void COM1MenuClick();
    void COM2MenuClick();
    void SearchAllMenuClick();
    // The six speed items: 1200, 2400, 9600, 19200, 38400, 57600.
    void setSpeedFromMenu(int32_t baud);

    // The hidden "Use COM" check box: its handler runs on every change of its state.
    void setComCheckBox(bool checked);
    bool comCheckBoxChecked() const { return comCheckBox_; }
    void setComCheckBoxEnabled(bool enabled) { comCheckBoxEnabled_ = enabled; }
    bool comCheckBoxEnabled() const { return comCheckBoxEnabled_; }
    void ComCheckBoxClick();

  private:
    bool exchangePrompts(int32_t n);
    void comMenuClick(int32_t n);

    LoaderState& s_;
    Host& host_;
    ComPort& port_;
    CommandChannel& channel_;
    LampController& lamps_;
    DiscoveryView& view_;
    bool comCheckBox_ = false;
    bool comCheckBoxEnabled_ = true;
};

}  // namespace qs
