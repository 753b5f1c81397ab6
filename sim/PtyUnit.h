#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <random>
#include <string>

#include "sim/UnitConfig.h"
#include "sim/UnitProtocol.h"

namespace qs::sim {

using Clock = std::chrono::steady_clock;

// A token bucket that paces a byte stream at a line speed (10 bits a byte). Unlimited when the
// speed is 0. While the stream is busy (the last turn used all it was allowed) the allowance
// keeps growing, so a late wake-up on a loaded machine costs no line time; while it is idle only
// a few milliseconds' worth is saved up, so a new stream starts without a large burst.
class LinePacer {
  public:
    LinePacer(int64_t baud, Clock::time_point now);
    bool limited() const { return rate_ > 0; }
    void setBusy(bool busy) { busy_ = busy; }
    void refill(Clock::time_point now);
    size_t allowance() const;  // whole bytes that may pass now (SIZE_MAX when unlimited)
    void spend(size_t bytes);
    Clock::duration untilNextByte() const;

  private:
    double rate_;   // bytes per second
    double burst_;  // most bytes saved up while idle
    double tokens_;
    bool busy_ = false;
    Clock::time_point last_;
};

// The unit on a pseudo-terminal: owns the pty, the link to its slave, the journal and the
// poll loop. One thread; waits in poll when there is nothing to do.
class PtyUnit final : public UnitActions {
  public:
    explicit PtyUnit(const UnitConfig& config);
    ~PtyUnit() override;
    PtyUnit(const PtyUnit&) = delete;
    PtyUnit& operator=(const PtyUnit&) = delete;

    // Sets up the pty and link and runs until stopFd becomes readable (a signal arrived) or the
    // line is dropped. Returns the process exit code.
    int run(int stopFd);

    // UnitActions
    void echo(std::string_view bytes) override;
    void answer(std::string bytes) override;
    void journal(const std::string& line) override;
    void loadBegin(int k) override;
    void loadData(std::string_view bytes) override;
    void loadEnd() override;
    void holdFlow() override;
    void dropLine() override;

  private:
    struct Outgoing {
        Clock::time_point due;
        std::string bytes;
        size_t sent = 0;
    };

    bool openPty();
    bool makeLink();
    void removeLink();
    bool openJournal();
    void closeLine();
    void enqueue(std::string bytes, Clock::time_point due);
    void sendNoise();
    void flushOutput();
    void readInput();
    void takePending();
    void releaseHold();
    Clock::duration timeUntilWork() const;  // Clock::duration::max(): nothing timed

    const UnitConfig& config_;
    UnitProtocol protocol_;
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    bool linkMade_ = false;
    int journalFd_ = -1;
    int loadFd_ = -1;
    int loadIndex_ = 0;
    uint64_t loadBytes_ = 0;
    Clock::time_point loadFirst_{}, loadLast_{};
    std::string loadPath_;

    Clock::time_point now_;
    LinePacer readPacer_;
    LinePacer writePacer_;
    std::string pending_;  // received but not yet taken (kept while the flow is held)
    std::deque<Outgoing> output_;
    bool outputBlocked_ = false;
    bool holding_ = false;
    Clock::time_point holdEnd_;
    bool dropped_ = false;
    bool failed_ = false;
    Clock::time_point nextNoise_;
    std::mt19937 random_;
};

}  // namespace qs::sim
