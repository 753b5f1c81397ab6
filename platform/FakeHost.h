#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/Host.h"

namespace qs {

// Test host with a virtual clock: sleeps advance time at once, waits jump to the next scheduled
// event. Records every message and status text.
class FakeHost : public Host {
  public:
    // Every message box text, in order.
    std::vector<std::string> messages;
    // Every status text, in order.
    std::vector<std::string> statuses;
    // Answer of askYesNo; the questions asked are recorded.
    bool yesNoAnswer = false;
    std::vector<std::string> questions;
    bool busyCursor = false;
    // Milliseconds a message box stays open (events are handled meanwhile, as in a real modal box).
    int messageBoxMs = 0;
    // Called for every message box, after it is recorded.
    std::function<void(const std::string&)> onMessage;
    // Counts of the event entry points, for tests that check a wait does not spin.
    int64_t processEventsCalls = 0;
    int64_t waitCalls = 0;

    void showMessage(const std::string& text) override;
    bool askYesNo(const std::string& caption, const std::string& text) override;
    void setStatus(const std::string& text) override;
    void setBusyCursor(bool busy) override { busyCursor = busy; }
    void processEvents() override;
    void waitForEvents(int maxMs) override;
    void sleepMs(int ms) override { now_ += ms > 0 ? ms : 0; }
    int64_t nowMs() const override { return now_; }
    std::unique_ptr<Timer> createTimer(int intervalMs, bool singleShot,
                                       std::function<void()> onTimeout) override;

    // Runs fn inside the first event processing at or after virtual time atMs.
    // Returns an id for cancel().
    int schedule(int64_t atMs, std::function<void()> fn);
    void cancel(int id);
    // Advances the clock by ms, handling events as they fall due.
    void advance(int64_t ms);
    const std::string& lastStatus() const;
    void setNow(int64_t ms) { now_ = ms; }

  private:
    struct Pending {
        int64_t at;
        std::function<void()> fn;
    };
    bool runOneDue();

    int64_t now_ = 1000000;  // not 0, so tick arithmetic is not special at the start
    int nextId_ = 1;
    std::map<int, Pending> pending_;
};

}  // namespace qs
