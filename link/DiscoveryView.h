#pragma once

#include <string>

namespace qs {

// What port discovery shows on the main window.
class DiscoveryView {
  public:
    virtual ~DiscoveryView() = default;
    virtual void setComNumberLabel(const std::string& text) = 0;
    virtual void setComBaudLabel(const std::string& text) = 0;
    // UploadButton, then PickButton.
    virtual void setScriptButtonsEnabled(bool enabled) = 0;
};

}  // namespace qs
