#pragma once

#include <string>

namespace qs {

// The progress window and the one main-window item a transfer touches.
class ProgressView {
  public:
    virtual ~ProgressView() = default;
    virtual void showProgress(const std::string& fileName, const std::string& checksum,
                              const std::string& loadAddress, const std::string& fileSize,
                              int barMaximum) = 0;
    virtual void stepProgress() = 0;                      // one-step advance of the bar
    virtual void hideProgress() = 0;                      // bar back to 0, window hidden
    virtual void setConfigMenuVisible(bool visible) = 0;  // the "RS232 Config" menu
};

}  // namespace qs
