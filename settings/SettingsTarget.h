#pragma once

#include <cstdint>
#include <string>

#include "link/ComPort.h"  // Parity

namespace qs {

// What the settings file changes outside the Loader state: the serial port, the speed label, the
// terminal pane (through the Terminal menu's own handlers), the script dialog and the operator.
// The main window and the headless runner implement it.
class SettingsTarget {
  public:
    virtual ~SettingsTarget() = default;

    // The serial port component. The speed is read back for the label after it is set.
    virtual void setBaud(int32_t baud) = 0;
    virtual int32_t baud() const = 0;
    virtual void setComBaudLabel(const std::string& text) = 0;
    virtual void setDataBits(int bits) = 0;  // 5..8
    virtual void setParity(Parity parity) = 0;
    virtual void setStopBits(int bits) = 0;  // 1 or 2

    // Modal message box with one OK button; returns when the operator closed it.
    virtual void showMessage(const std::string& text) = 0;

    // The terminal pane: whether "Visible" carries its check mark, and that item's handler.
    virtual bool terminalVisible() const = 0;
    virtual void VisibleMenuClick() = 0;
    // The Background Color and Text Color handlers, by settings number:
    // 0 default, 1 black, 2 red, 3 green, 4 blue, 5 white. Only 0..5 are ever passed.
    virtual void backgroundColour(int n) = 0;
    virtual void textColour(int n) = 0;

    // Initial folder of the script open dialog.
    virtual void setScriptFolder(const std::string& folder) = 0;
};

}  // namespace qs
