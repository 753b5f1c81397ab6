#pragma once

#include <array>
#include <string>

#include "link/DiscoveryView.h"
#include "script/ReaderView.h"
#include "settings/SettingsTarget.h"

namespace qs {

// Everything the application core shows on the main window. The window implements it; the
// unattended runner implements it without windows.
class MainView : public DiscoveryView, public ReaderView, public SettingsTarget {
  public:
    virtual void setVersionLabel(const std::string& text) = 0;
    virtual void setMainWindowEnabled(bool enabled) = 0;
    virtual void setLamps(const std::array<bool, 4>& lit) = 0;
    virtual void terminalReceive(const char* data, size_t count) = 0;
    virtual void hideSplash() = 0;
};

}  // namespace qs
