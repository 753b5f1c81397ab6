/*
 * Simulates a serial unit on a pseudo-terminal for a program under test to talk to: run opens the
 * journal, the pty and a symlink to its slave, then loops in poll until the stop descriptor is
 * readable, the line is dropped or a read fails. Bytes read from the master go through the read
 * pacer into pending_ and on to UnitProtocol, which calls back echo, answer, journal, the load
 * hooks, holdFlow and dropLine. Replies wait in output_ until their due time and leave through the
 * write pacer. now_ is refreshed once per turn and before each read, and every timed decision uses
 * it.
 */
#include "sim/PtyUnit.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

namespace qs::sim {

namespace {

// The line speed is divided by this to give bytes per second: 9600 baud paces at 960 bytes a
// second.
constexpr double BitsPerByte = 10.0;  // start bit, 8 data bits, stop bit
// With the idle saving at 9600 baud the bucket holds at most 4.8 bytes; busy, up to 960.
constexpr double PacerIdleSavingSeconds = 0.005;
constexpr double PacerBusySavingSeconds = 1.0;
constexpr auto PacerGranularity = std::chrono::milliseconds(1);
constexpr size_t ReadChunk = 16384;
constexpr int NoiseBurstMax = 8;
constexpr const char* JournalFile = "journal.txt";

// Reports the failed step with errno's text; callers use it right after the failing call.
void complain(const std::string& what) {
    std::fprintf(stderr, "quillset-unit: %s: %s\n", what.c_str(), std::strerror(errno));
}

// Writes all of bytes to a blocking fd (journal and load files).
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// poll with a fine timeout (Clock::duration::max(): none); the pacing needs better than 1 ms.
int waitFor(pollfd* fds, nfds_t count, Clock::duration wait) {
    // Clock::duration::max() means wait for descriptors only: ppoll gets a null timeout and poll
    // gets -1.
    const bool forever = wait == Clock::duration::max();
    auto ns = forever ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
#ifdef __linux__
    timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    return ::ppoll(fds, count, forever ? nullptr : &ts, nullptr);
#else
    // Milliseconds are rounded up so poll never wakes before the deadline: a 300 µs wait becomes 1
    // ms.
    return ::poll(fds, count, forever ? -1 : static_cast<int>((ns + 999'999) / 1'000'000));
#endif
}

// Keeps the descriptor out of any program started by exec.
void setCloseOnExec(int fd) {
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

}  // namespace

// A bucket starts full at its idle burst, never below one byte, so the first byte passes at once.
LinePacer::LinePacer(int64_t baud, Clock::time_point now)
    : rate_(static_cast<double>(baud) / BitsPerByte),
      burst_(std::max(1.0, rate_ * PacerIdleSavingSeconds)),
      tokens_(burst_),
      last_(now) {}

void LinePacer::refill(Clock::time_point now) {
    if (!limited()) return;
    double seconds = std::chrono::duration<double>(now - last_).count();
    // Only a busy stream may save past the idle burst, up to a second's worth of bytes.
    double most = busy_ ? std::max(burst_, rate_ * PacerBusySavingSeconds) : burst_;
    // A clock that has not moved adds nothing.
    if (seconds > 0) tokens_ = std::min(most, tokens_ + seconds * rate_);
    last_ = now;
}

size_t LinePacer::allowance() const {
    if (!limited()) return std::numeric_limits<size_t>::max();
    // Rounded down, since only whole bytes can be written or read.
    return static_cast<size_t>(std::floor(tokens_));
}

void LinePacer::spend(size_t bytes) {
    if (limited()) tokens_ -= static_cast<double>(bytes);
}

Clock::duration LinePacer::untilNextByte() const {
    // Zero when a byte may already pass; otherwise the time for the missing fraction: 0.3 tokens
    // at 960 bytes a second needs about 0.73 ms, raised to the 1 ms floor.
    if (!limited() || tokens_ >= 1.0) return Clock::duration::zero();
    auto wait = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>((1.0 - tokens_) / rate_));
    return std::max<Clock::duration>(wait, PacerGranularity);
}

PtyUnit::PtyUnit(const UnitConfig& config)
    : config_(config),
      protocol_(config, *this),
      now_(Clock::now()),
      readPacer_(config.baud, now_),
      writePacer_(config.baud, now_),
      random_(config.seed) {}

PtyUnit::~PtyUnit() {
    closeLine();
    if (loadFd_ >= 0) ::close(loadFd_);
    if (journalFd_ >= 0) ::close(journalFd_);
}

bool PtyUnit::openPty() {
    // The master is the unit's side; the program under test opens the slave, through the link.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        complain("cannot open a pseudo-terminal");
        return false;
    }
    setCloseOnExec(master_);
    const char* name = ::ptsname(master_);
    if (!name) {
        complain("no slave device");
        return false;
    }
    slavePath_ = name;
    // The unit keeps the slave open itself: the line survives the program under test closing
    // and reopening it, and the flow hold needs it.
    slave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        complain("cannot open " + slavePath_);
        return false;
    }
    termios tio{};
    if (::tcgetattr(slave_, &tio) != 0) {
        complain("tcgetattr");
        return false;
    }
    ::cfmakeraw(&tio);
    if (::tcsetattr(slave_, TCSANOW, &tio) != 0) {
        complain("tcsetattr");
        return false;
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    return true;
}

bool PtyUnit::makeLink() {
    const std::string& link = config_.linkPath;
    struct stat st {};
    // A missing path or an existing symlink may be replaced; any other file at the path is left
    // alone.
    if (::lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        std::fprintf(stderr, "quillset-unit: %s exists and is not a symlink\n", link.c_str());
        return false;
    }
    // Made beside the link and renamed over it, so a stale link is replaced in one step.
    std::string temp = link + ".new" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    if (::symlink(slavePath_.c_str(), temp.c_str()) != 0) {
        complain("cannot make link " + temp);
        return false;
    }
    if (::rename(temp.c_str(), link.c_str()) != 0) {
        complain("cannot make link " + link);
        ::unlink(temp.c_str());
        return false;
    }
    linkMade_ = true;
    return true;
}

void PtyUnit::removeLink() {
    if (!linkMade_) return;
    linkMade_ = false;
    // Only our own link: another unit may have taken the path over since.
    char target[4096];
    // readlink does not end the text with a null, so the count n bounds the comparison.
    ssize_t n = ::readlink(config_.linkPath.c_str(), target, sizeof target - 1);
    if (n >= 0 && std::string_view(target, static_cast<size_t>(n)) == slavePath_)
        ::unlink(config_.linkPath.c_str());
}

bool PtyUnit::openJournal() {
    if (config_.journalDir.empty()) return true;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path dir(config_.journalDir);
    // Creating a directory that already exists is no error.
    fs::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "quillset-unit: cannot make %s: %s\n", dir.c_str(),
                     ec.message().c_str());
        return false;
    }
    // Load files of an earlier run would pass for this run's.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        auto name = entry.path().filename().string();
        if (name.rfind("load-", 0) == 0 && entry.path().extension() == ".bin")
            fs::remove(entry.path(), ec);
    }
    auto path = (dir / JournalFile).string();
    // Truncated so each run starts an empty journal; appending keeps each line whole at the end.
    journalFd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (journalFd_ < 0) {
        complain("cannot write " + path);
        return false;
    }
    return true;
}

void PtyUnit::closeLine() {
    // A held flow is turned back on before the slave is closed.
    if (holding_ && slave_ >= 0) ::tcflow(slave_, TCOON);
    holding_ = false;
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    // Closing twice does nothing more, as dropLine and the end of run both call this.
    slave_ = master_ = -1;
    removeLink();
}

int PtyUnit::run(int stopFd) {
    // Each step runs only when the one before succeeded; on any failure the destructor closes what
    // was opened.
    if (!openJournal() || !openPty() || !makeLink()) return 1;
    journal("ready " + slavePath_);
    protocol_.start();
    // The ready line on stdout carries the slave's path for whoever started the unit.
    std::printf("ready %s\n", slavePath_.c_str());
    std::fflush(stdout);

    now_ = Clock::now();
    // The pacers restart from now with a single idle burst, whatever time the setup took.
    readPacer_ = LinePacer(config_.baud, now_);
    writePacer_ = LinePacer(config_.baud, now_);
    if (config_.noiseMs > 0) nextNoise_ = now_ + std::chrono::milliseconds(config_.noiseMs);

    bool stopRequested = false;
    while (!stopRequested && !dropped_ && !failed_) {
        now_ = Clock::now();
        readPacer_.refill(now_);
        writePacer_.refill(now_);
        // Releasing the hold gives the pending bytes to the protocol, which may drop the line.
        if (holding_ && now_ >= holdEnd_) releaseHold();
        if (dropped_) break;
        if (config_.noiseMs > 0 && now_ >= nextNoise_) sendNoise();
        if (!outputBlocked_) flushOutput();

        // Reading stops while the flow is held, while earlier bytes are still pending, or while
        // the pacer allows no byte.
        bool wantRead = !holding_ && pending_.empty() && readPacer_.allowance() > 0;
        pollfd fds[2] = {
            {stopFd, POLLIN, 0},
            {master_, static_cast<short>((wantRead ? POLLIN : 0) | (outputBlocked_ ? POLLOUT : 0)),
             0}};
        // Sleeps until the stop descriptor or the master is ready, or until the next timed piece
        // of work.
        int ready = waitFor(fds, 2, timeUntilWork());
        if (ready < 0) {
            if (errno == EINTR) continue;
            complain("poll");
            return 1;
        }
        // Only a stop request from the stop descriptor ends the loop with the journal's bye line.
        if (fds[0].revents & POLLIN) stopRequested = true;
        if (fds[1].revents & POLLOUT) outputBlocked_ = false;
        // An error or hang-up also leads to a read, so the failure shows in read's result.
        if (wantRead && (fds[1].revents & (POLLIN | POLLERR | POLLHUP))) {
            now_ = Clock::now();
            readInput();
        }
    }
    if (failed_) return 1;
    // A dropped line has already been closed and journals no bye.
    if (!dropped_) journal("bye");
    closeLine();
    return 0;
}

Clock::duration PtyUnit::timeUntilWork() const {
    auto wait = Clock::duration::max();
    auto until = [&](Clock::time_point t) {
        wait = std::min(wait, std::max<Clock::duration>(t - now_, Clock::duration::zero()));
    };
    if (holding_) until(holdEnd_);
    if (config_.noiseMs > 0) until(nextNoise_);
    // The read pacer matters only when it alone keeps the loop from reading.
    if (!holding_ && pending_.empty() && readPacer_.allowance() == 0)
        wait = std::min(wait, readPacer_.untilNextByte());
    // A blocked output waits for POLLOUT instead of a time; otherwise the head's due time or the
    // write pacer sets the wait.
    if (!output_.empty() && !outputBlocked_) {
        if (output_.front().due > now_)
            until(output_.front().due);
        else if (writePacer_.allowance() == 0)
            wait = std::min(wait, writePacer_.untilNextByte());
    }
    return wait;
}

void PtyUnit::readInput() {
    readPacer_.refill(now_);  // the wait for data counts as idle time
    // The chunk is also bounded by the pacer and by how much the protocol will take now.
    size_t limit = std::min({ReadChunk, readPacer_.allowance(), protocol_.readLimit()});
    char buf[ReadChunk];
    ssize_t n = ::read(master_, buf, limit);
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) return;
        complain("read from the line");
        failed_ = true;  // the line is gone; nothing sensible is left to do
        return;
    }
    readPacer_.spend(static_cast<size_t>(n));
    // A read that filled its whole limit may have left more waiting, so the bucket may save beyond
    // the idle burst.
    readPacer_.setBusy(static_cast<size_t>(n) == limit);  // more may be waiting
    // pending_ is empty here, as reading is only asked for when nothing is pending.
    pending_.assign(buf, static_cast<size_t>(n));
    takePending();
}

void PtyUnit::takePending() {
    // The protocol may take only part, as when a hold begins mid-chunk; the rest stays for
    // releaseHold.
    size_t taken = protocol_.take(pending_);
    pending_.erase(0, taken);
    // Bytes after a dropped line are discarded.
    if (protocol_.dropped()) pending_.clear();
}

void PtyUnit::releaseHold() {
    holding_ = false;
    if (::tcflow(slave_, TCOON) != 0) complain("tcflow on");
    takePending();
}

void PtyUnit::enqueue(std::string bytes, Clock::time_point due) {
    // An empty entry would never be popped: its count would always be zero and flushOutput would
    // stop at it on every turn.
    if (bytes.empty()) return;
    output_.push_back(Outgoing{due, std::move(bytes), 0});
}

void PtyUnit::flushOutput() {
    // Busy only if the pacer, not a lack of due output, stops the writes below.
    writePacer_.setBusy(false);
    while (!output_.empty()) {
        Outgoing& head = output_.front();
        // Entries leave in order, so an answer held back by its due time also holds back
        // everything queued after it.
        if (head.due > now_) return;
        size_t count = std::min(head.bytes.size() - head.sent, writePacer_.allowance());
        if (count == 0) {
            writePacer_.setBusy(true);
            return;
        }
        ssize_t n = ::write(master_, head.bytes.data() + head.sent, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                outputBlocked_ = true;  // the program under test is not reading: wait for room
                return;
            }
            complain("write to the line");
            output_.clear();
            return;
        }
        writePacer_.spend(static_cast<size_t>(n));
        head.sent += static_cast<size_t>(n);
        // A partial write leaves the entry at the head with sent advanced, and the rest goes next
        // turn.
        if (head.sent == head.bytes.size()) output_.pop_front();
    }
}

void PtyUnit::sendNoise() {
    // Garbage as a noisy line brings it: lone prompt characters, control characters, anything.
    std::string burst;
    // From 1 to NoiseBurstMax bytes; a quarter are prompt characters, one in eight control
    // characters, one in eight carriage returns, the rest any byte.
    int length = 1 + static_cast<int>(random_() % NoiseBurstMax);
    for (int i = 0; i < length; ++i) {
        uint32_t r = random_();
        switch (r % 8) {
            case 0:
                burst += config_.appPrompt;
                break;
            case 1:
                burst += config_.loaderPrompt;
                break;
            case 2:
                burst += static_cast<char>((r >> 8) % 32);
                break;
            case 3:
                burst += '\r';
                break;
            default:
                burst += static_cast<char>((r >> 8) & 0xff);
                break;
        }
    }
    enqueue(std::move(burst), now_);
    nextNoise_ += std::chrono::milliseconds(config_.noiseMs);
    // A schedule that has fallen behind restarts from now instead of sending the missed bursts in
    // a row.
    if (nextNoise_ <= now_) nextNoise_ = now_ + std::chrono::milliseconds(config_.noiseMs);
}

void PtyUnit::echo(std::string_view bytes) {
    enqueue(std::string(bytes), now_);
}

void PtyUnit::answer(std::string bytes) {
    // Answers alone are delayed by lateMs; echoes go out at once.
    enqueue(std::move(bytes), now_ + std::chrono::milliseconds(config_.lateMs));
}

void PtyUnit::journal(const std::string& line) {
    if (journalFd_ < 0) return;
    if (!writeAll(journalFd_, line + "\n")) complain("journal write");
}

void PtyUnit::loadBegin(int k) {
    loadIndex_ = k;
    loadBytes_ = 0;
    // Without a journal directory a load is only counted and timed, not saved.
    if (config_.journalDir.empty()) return;
    loadPath_ = (std::filesystem::path(config_.journalDir) / ("load-" + std::to_string(k) + ".bin"))
                    .string();
    loadFd_ = ::open(loadPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (loadFd_ < 0) complain("cannot write " + loadPath_);
}

void PtyUnit::loadData(std::string_view bytes) {
    // The first byte's time is taken only when the load's first data arrives.
    if (loadBytes_ == 0 && !bytes.empty()) loadFirst_ = now_;
    loadBytes_ += bytes.size();
    loadLast_ = now_;
    if (loadFd_ >= 0 && !writeAll(loadFd_, bytes)) complain("cannot write " + loadPath_);
}

void PtyUnit::loadEnd() {
    if (loadFd_ >= 0) {
        ::close(loadFd_);
        // When the file's bytes came, for throughput figures: "<load> <bytes> <first-to-last us>".
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(loadLast_ - loadFirst_);
        // Only loads saved to a file add a timing line: 4096 bytes whose first and last came 350
        // ms apart give "1 4096 350000" for load 1.
        std::ofstream((std::filesystem::path(config_.journalDir) / "timing.txt"), std::ios::app)
            << loadIndex_ << ' ' << loadBytes_ << ' ' << us.count() << '\n';
    }
    loadFd_ = -1;
    loadBytes_ = 0;
}

void PtyUnit::holdFlow() {
    // Stopping the slave's output makes the program's writes block (or fail with EAGAIN), as
    // a unit that drops CTS while it writes flash; not reading holds back what is already sent.
    if (::tcflow(slave_, TCOOFF) != 0) complain("tcflow off");
    // Not busy, so during the hold the read bucket saves only its idle burst and reading resumes
    // without a large burst.
    readPacer_.setBusy(false);
    holding_ = true;
    holdEnd_ = now_ + std::chrono::milliseconds(config_.holdFlowMs);
}

void PtyUnit::dropLine() {
    // Ends a load that is under way first, so its file is closed and its timing line written.
    loadEnd();
    dropped_ = true;
    closeLine();
}

}  // namespace qs::sim
