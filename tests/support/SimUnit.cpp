/*
 * Runs helper programs for tests and manages a child unit process. runProcess starts a program in
 * its own process group and collects its stdout and stderr through pipes until it has exited and
 * both pipes have closed, or until the deadline, when it kills the group. SimUnit makes a
 * temporary folder, starts the unit with a link path and a journal folder inside it, and waits for
 * its "ready <slave>" line. It then reads the journal and load files from that folder. stop sends
 * SIGTERM and then SIGKILL, and the destructor removes the folder unless QS_KEEP_SIM_DIR is set.
 */
#include "tests/support/SimUnit.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace qs::test {

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Limits for the ready line and for each stop phase.
constexpr int StartTimeoutMs = 5000;
constexpr int StopTimeoutMs = 5000;
// Interval between checks of the journal and of the child's exit.
constexpr auto PollStep = std::chrono::milliseconds(5);

int msLeft(Clock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamps to 0, because a negative poll timeout would wait forever.
    return left > 0 ? static_cast<int>(left) : 0;
}

int statusToCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A death by signal maps to 128 plus the signal, so SIGKILL (9) gives 137; any other status
    // gives -1.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// A name containing '/' is used as it is; otherwise the first executable in PATH wins, and an
// empty PATH entry means the current folder. If nothing is found, the bare name is returned,
// execve fails, and the child exits with 127.
std::string findProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        auto candidate = (fs::path(dir.empty() ? "." : dir) / name).string();
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return name;
}

// The environment with overrides, as NAME=VALUE strings.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& overrides) {
    std::vector<std::string> result;
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        // An override replaces every inherited entry whose text before '=' matches; the overrides
        // are then appended.
        for (const auto& o : overrides) replaced = replaced || nameOf(o) == nameOf(entry);
        if (!replaced) result.push_back(entry);
    }
    result.insert(result.end(), overrides.begin(), overrides.end());
    return result;
}

// The pointers refer into strings, which must outlive the result and stay unchanged. The trailing
// nullptr ends the list, as execve requires.
std::vector<char*> cStrings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Starts a child; everything it needs is prepared before fork, so the child only calls
// async-signal-safe functions. stdoutFd/stderrFd: write ends to use, or -1 to inherit.
pid_t spawn(const std::string& program, std::vector<std::string> argv, std::vector<std::string> env,
            const std::string& cwd, int stdoutFd, int stderrFd, bool ownGroup) {
    auto args = cStrings(argv);
    auto envp = cStrings(env);
    // /dev/null becomes the child's stdin. O_CLOEXEC closes the original on execve, while the copy
    // made by dup2 does not carry that flag and stays open.
    int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t pid = ::fork();
    // The parent returns the pid, or -1 if fork failed, after closing its copy of /dev/null.
    if (pid != 0) {
        if (devNull >= 0) ::close(devNull);
        return pid;
    }
    // An own process group lets runProcess kill the whole tree with kill(-pid).
    if (ownGroup) ::setpgid(0, 0);
    // Exit code 127 marks a failed chdir or execve.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
    if (devNull >= 0) ::dup2(devNull, 0);
    // The pipe ends are O_CLOEXEC, so only the copies on descriptors 1 and 2 survive execve.
    if (stdoutFd >= 0) ::dup2(stdoutFd, 1);
    if (stderrFd >= 0) ::dup2(stderrFd, 2);
    ::execve(program.c_str(), args.data(), envp.data());
    ::_exit(127);
}

void makePipe(int fds[2]) {
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         int timeoutMs, const std::string& cwd, const ProcessWatch& watch) {
    ProcessResult result;
    // An empty argv returns a default result without starting anything.
    if (argv.empty()) return result;
    int outPipe[2], errPipe[2];
    makePipe(outPipe);
    makePipe(errPipe);
    const auto start = Clock::now();
    auto deadline = start + std::chrono::milliseconds(timeoutMs);
    auto elapsed = [&start] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    pid_t pid = spawn(findProgram(argv[0]), argv, mergedEnvironment(env), cwd, outPipe[1],
                      errPipe[1], true);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (pid < 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return result;
    }
    // A pipe's slot becomes -1 once it has closed; sinks maps each slot to its output string.
    int fds[2] = {outPipe[0], errPipe[0]};
    std::string* sinks[2] = {&result.out, &result.err};
    bool exited = false;
    int status = 0;
    rusage usage{};
    for (;;) {
        if (!exited) {
            if (watch) watch(pid);
            // WNOHANG keeps the loop draining the pipes while the child runs; rusage collects the
            // child's resource use.
            if (::wait4(pid, &status, WNOHANG, &usage) == pid) {
                exited = true;
                result.seconds = elapsed();
            }
        }
        // Finishing only after exit and after both pipes have closed keeps output written just
        // before the exit.
        if (exited && fds[0] < 0 && fds[1] < 0) break;
        // A live child is killed and reaped, and the result is marked as timed out. If the child
        // already exited, reading stops and the output gathered so far is kept.
        if (Clock::now() >= deadline) {
            if (!exited) {
                ::kill(-pid, SIGKILL);
                ::kill(pid, SIGKILL);
                ::wait4(pid, &status, 0, &usage);
                exited = true;
                result.timedOut = true;
                result.seconds = elapsed();
            }
            break;
        }
        pollfd p[2];
        int n = 0;
        int which[2];
        for (int i = 0; i < 2; ++i)
            if (fds[i] >= 0) {
                p[n] = {fds[i], POLLIN, 0};
                which[n++] = i;
            }
        // Short steps while waiting, so that an exit is noticed even with the pipes shut.
        int step = std::min(msLeft(deadline), 10);
        ::poll(p, static_cast<nfds_t>(n), step);  // on failure no revents are set
        for (int k = 0; k < n; ++k) {
            // POLLHUP and POLLERR also lead to a read, so that end of file closes the pipe.
            if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[65536];
            ssize_t got = ::read(p[k].fd, buf, sizeof buf);
            // A read of 0, or an error other than EINTR, closes that pipe; after EINTR it is read
            // again in the next round.
            if (got > 0) {
                sinks[which[k]]->append(buf, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[which[k]]);
                fds[which[k]] = -1;
            }
        }
    }
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
    // A timed-out run reports -1; otherwise the code comes from statusToCode.
    result.exitCode = result.timedOut ? -1 : statusToCode(status);
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    result.cpuSeconds = secs(usage.ru_utime) + secs(usage.ru_stime);
    // On Linux ru_maxrss is in kilobytes.
    result.maxResidentKb = usage.ru_maxrss;
    return result;
}

std::string writeRandomFile(const std::string& path, size_t size, uint32_t seed) {
    // The same seed gives the same bytes, one from the low byte of each draw.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(random() & 0xff);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    // The check comes after close, so a failed final flush also throws.
    if (!file) throw std::runtime_error("cannot write " + path);
    return bytes;
}

SimUnit::SimUnit(const std::vector<std::string>& extraArgs) {
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used only if it is set and not empty; mkdtemp replaces the XXXXXX in place.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillset-unit-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    dir_ = pattern;
    link_ = dir_ + "/unit-tty";
    journalDir_ = dir_ + "/journal";

    std::vector<std::string> argv = {QS_UNIT_PATH, "--link", link_, "--journal", journalDir_};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    int outPipe[2];
    makePipe(outPipe);
    // The unit's stderr is inherited, and it stays in the test's process group.
    pid_ = spawn(argv[0], argv, mergedEnvironment({}), {}, outPipe[1], -1, false);
    ::close(outPipe[1]);
    stdoutFd_ = outPipe[0];
    if (pid_ < 0) throw std::runtime_error("cannot start quillset-unit");

    // The unit prints "ready <slave>" once its link exists.
    auto deadline = Clock::now() + std::chrono::milliseconds(StartTimeoutMs);
    std::string out;
    // Reads until a newline arrives or the start deadline passes; a poll timeout ends the loop
    // through msLeft.
    while (out.find('\n') == std::string::npos && msLeft(deadline) > 0) {
        pollfd p{stdoutFd_, POLLIN, 0};
        if (::poll(&p, 1, msLeft(deadline)) <= 0) continue;
        char buf[512];
        ssize_t n = ::read(stdoutFd_, buf, sizeof buf);
        // End of file means the unit exited before printing its line.
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    const std::string ready = "ready ";
    // The output must start with "ready " and contain a newline; otherwise the unit is stopped,
    // the folder removed, and the error reports the exit code and output.
    if (out.rfind(ready, 0) != 0 || out.find('\n') == std::string::npos) {
        stop();
        ::close(stdoutFd_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
        throw std::runtime_error("quillset-unit did not start (exit " + std::to_string(exitCode_) +
                                 "): " + out);
    }
    // The slave name lies between "ready " and the first newline, so "ready /dev/pts/5\n" gives
    // "/dev/pts/5".
    slave_ = out.substr(ready.size(), out.find('\n') - ready.size());
}

SimUnit::~SimUnit() {
    stop();
    if (stdoutFd_ >= 0) ::close(stdoutFd_);
    // With QS_KEEP_SIM_DIR set to any value, the folder is left in place and its path printed.
    if (std::getenv("QS_KEEP_SIM_DIR")) {
        std::cerr << "quillset-unit folder kept: " << dir_ << "\n";
        return;
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::vector<std::string> SimUnit::journalLines() const {
    // A missing journal reads as empty text, so no lines.
    std::ifstream file(journalDir_ + "/journal.txt", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    size_t start = 0;
    // Only lines ended by a newline are returned; a partial last line waits until it is complete.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::string SimUnit::loadData(int k) const {
    // A missing load file gives an empty string.
    std::ifstream file(journalDir_ + "/load-" + std::to_string(k) + ".bin", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

bool SimUnit::waitForJournal(const std::string& text, int timeoutMs) const {
    // True once any journal line contains text as a substring.
    return waitForJournal(
        [&](const std::vector<std::string>& lines) {
            for (const auto& line : lines)
                if (line.find(text) != std::string::npos) return true;
            return false;
        },
        timeoutMs);
}

bool SimUnit::waitForJournal(const std::function<bool(const std::vector<std::string>&)>& pred,
                             int timeoutMs) const {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The whole journal is read again on each check, and pred runs at least once even with a
        // zero timeout.
        if (pred(journalLines())) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(PollStep);
    }
}

bool SimUnit::waitForExit(int timeoutMs) {
    // A pid of 0 or less counts as already exited.
    if (pid_ <= 0) return true;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!exited_) {
        int status = 0;
        // The first successful reap records the exit code, and exited_ stops any further waitpid.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            exitCode_ = statusToCode(status);
            break;
        }
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(PollStep);
    }
    return true;
}

int SimUnit::stop() {
    // Only a running child is signalled; if SIGTERM does not end it within StopTimeoutMs, SIGKILL
    // follows, with a second wait of the same length.
    if (running()) {
        ::kill(pid_, SIGTERM);
        if (!waitForExit(StopTimeoutMs)) {
            ::kill(pid_, SIGKILL);
            waitForExit(StopTimeoutMs);
        }
    }
    // If the child was not running, the exit code recorded earlier is returned.
    return exitCode_;
}

}  // namespace qs::test
