#pragma once

#include <functional>

#include "platform/QtHost.h"

class QMessageBox;
class QWidget;

namespace qs {

// The host of the desktop program: modal message boxes with the application title as caption,
// the status bar's text, the busy cursor.
class WidgetHost : public QtHost {
  public:
    static constexpr const char* ApplicationTitle = "Quillset";

    // With QUILLSET_UNATTENDED set (and not 0), message boxes are not shown: their texts go to
    // standard error as the unattended runner writes them, and a Yes/No question is answered No.
    WidgetHost();

    void showMessage(const std::string& text) override;
    bool askYesNo(const std::string& caption, const std::string& text) override;
    void setStatus(const std::string& text) override;
    void setBusyCursor(bool busy) override;

    void setOwner(QWidget* owner) { owner_ = owner; }
    std::function<void(const std::string&)> statusSink;
    // Runs a modal box and returns the button pressed; window tests replace it.
    std::function<int(QMessageBox&)> runBox;

    // Message-box texts break lines at carriage returns.
    static QString boxText(const std::string& text);

  private:
    int exec(QMessageBox& box);
    QWidget* owner_ = nullptr;
    bool busy_ = false;
    bool unattended_ = false;
};

}  // namespace qs
