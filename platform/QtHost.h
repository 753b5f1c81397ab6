#pragma once

#include <QElapsedTimer>

#include "platform/Host.h"

namespace qs {

// Host on Qt's event loop, without windows: message-box texts go to standard error as
// "quillset: <text>" and status texts to standard output as "status: <text>", one line each.
// The window host derives from it and shows them on screen instead.
class QtHost : public Host {
  public:
    QtHost();

    void showMessage(const std::string& text) override;
    bool askYesNo(const std::string& caption, const std::string& text) override;
    void setStatus(const std::string& text) override;
    void setBusyCursor(bool) override {}

    void processEvents() override;
    void waitForEvents(int maxMs) override;
    void sleepMs(int ms) override;
    int64_t nowMs() const override { return clock_.elapsed(); }
    std::unique_ptr<Timer> createTimer(int intervalMs, bool singleShot,
                                       std::function<void()> onTimeout) override;

    // One console line: carriage returns and line feeds inside the text become spaces.
    static std::string consoleLine(const std::string& text);

  private:
    QElapsedTimer clock_;
};

}  // namespace qs
