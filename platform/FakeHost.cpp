/*
 * Drives FakeHost's virtual clock: scheduled actions wait in a map keyed by increasing id and run
 * only inside processEvents, while time moves only through sleepMs, waitForEvents, advance, setNow
 * or a message box with messageBoxMs set. FakeTimer rides on that schedule and re-arms itself
 * before calling its function when it repeats.
 */
#include "platform/FakeHost.h"

#include <limits>

namespace qs {

namespace {

class FakeTimer : public Timer {
  public:
    FakeTimer(FakeHost& host, int intervalMs, bool singleShot, std::function<void()> fn)
        : host_(host), interval_(intervalMs), singleShot_(singleShot), fn_(std::move(fn)) {}
    ~FakeTimer() override { stop(); }
    void start() override {
        stop();
        id_ = host_.schedule(host_.nowMs() + interval_, [this] { fire(); });
    }
    void stop() override {
        if (id_) host_.cancel(id_);
        id_ = 0;
    }
    bool isActive() const override { return id_ != 0; }

  private:
    void fire() {
        id_ = 0;
        // Re-armed before fn runs, so fn may call stop() to end a repeating timer.
        if (!singleShot_) id_ = host_.schedule(host_.nowMs() + interval_, [this] { fire(); });
        fn_();
    }
    FakeHost& host_;
    int interval_;
    bool singleShot_;
    std::function<void()> fn_;
    int id_ = 0;
};

}  // namespace

void FakeHost::showMessage(const std::string& text) {
    messages.push_back(text);
    if (onMessage) onMessage(text);
    // A nonzero messageBoxMs lets time pass while the box is open, so timers fall due inside
    // showMessage.
    if (messageBoxMs > 0) advance(messageBoxMs);
}

bool FakeHost::askYesNo(const std::string& caption, const std::string& text) {
    questions.push_back(caption + "|" + text);
    return yesNoAnswer;
}

void FakeHost::setStatus(const std::string& text) {
    statuses.push_back(text);
}

const std::string& FakeHost::lastStatus() const {
    static const std::string none;
    return statuses.empty() ? none : statuses.back();
}

int FakeHost::schedule(int64_t atMs, std::function<void()> fn) {
    int id = nextId_++;
    pending_.emplace(id, Pending{atMs, std::move(fn)});
    return id;
}

void FakeHost::cancel(int id) {
    pending_.erase(id);
}

// Runs the earliest due action (ties in scheduling order); false when none is due.
bool FakeHost::runOneDue() {
    auto best = pending_.end();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        // Strict < keeps the first one found among equal times, and std::map iterates by ascending
        // id, which is scheduling order.
        if (it->second.at <= now_ && (best == pending_.end() || it->second.at < best->second.at))
            best = it;
    }
    if (best == pending_.end()) return false;
    // Taken out and erased before it runs, so the action may schedule or cancel others, itself
    // included, without touching a dead entry.
    auto fn = std::move(best->second.fn);
    pending_.erase(best);
    fn();
    return true;
}

void FakeHost::processEvents() {
    ++processEventsCalls;
    // Bounded so that an action that reschedules itself at "now" cannot loop forever.
    for (int i = 0; i < 100000 && runOneDue(); ++i) {
    }
}

void FakeHost::waitForEvents(int maxMs) {
    ++waitCalls;
    int64_t next = std::numeric_limits<int64_t>::max();
    for (const auto& [id, p] : pending_) next = std::min(next, p.at);
    int64_t limit = now_ + (maxMs > 0 ? maxMs : 0);
    // The clock never moves back; with nothing due before the limit it stops at the limit, e.g.
    // now 1000000, maxMs 50 and next at 1000200 give 1000050.
    if (next > now_) now_ = std::min(next, limit);
    processEvents();
}

void FakeHost::advance(int64_t ms) {
    int64_t end = now_ + ms;
    while (true) {
        processEvents();
        int64_t next = std::numeric_limits<int64_t>::max();
        for (const auto& [id, p] : pending_) next = std::min(next, p.at);
        if (next > end) break;
        // Steps to each due time in turn so actions run at their own instants; max keeps the clock
        // from going back for an action already overdue.
        now_ = std::max(now_, next);
    }
    now_ = end;
    processEvents();
}

std::unique_ptr<Timer> FakeHost::createTimer(int intervalMs, bool singleShot,
                                             std::function<void()> onTimeout) {
    return std::make_unique<FakeTimer>(*this, intervalMs, singleShot, std::move(onTimeout));
}

}  // namespace qs
