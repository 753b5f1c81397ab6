#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/LoaderState.h"

namespace qs {

// A window timer: fires on the GUI thread, only while events are processed.
class Timer {
  public:
    virtual ~Timer() = default;
    virtual void start() = 0;  // (re)starts the interval from now
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// The one door to time and to the operator. Due timers and arriving port data are delivered only
// inside processEvents() and waitForEvents(), never inside sleepMs().
class Host {
  public:
    virtual ~Host() = default;

    // Modal message box with one OK button; returns when the operator closed it.
    virtual void showMessage(const std::string& text) = 0;
    // Modal Yes/No question; true for Yes.
    virtual bool askYesNo(const std::string& caption, const std::string& text) = 0;
    // The status bar's one text (" " clears it).
    virtual void setStatus(const std::string& text) = 0;
    virtual void setBusyCursor(bool busy) = 0;

    // Handles every queued event, then returns.
    virtual void processEvents() = 0;
    // Blocks until at least one event arrives or maxMs pass, and handles what came.
    virtual void waitForEvents(int maxMs) = 0;
    // Blocks the thread; no events are handled meanwhile.
    virtual void sleepMs(int ms) = 0;
    // Monotonic milliseconds.
    virtual int64_t nowMs() const = 0;
    int64_t ticks() const { return nowMs() / TickMs; }

    virtual std::unique_ptr<Timer> createTimer(int intervalMs, bool singleShot,
                                               std::function<void()> onTimeout) = 0;
};

}  // namespace qs
