#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qs::test {

struct ProcessResult {
    int exitCode = -1;  // exit status; 128 + signal number when a signal ended it; -1 on overrun
    bool timedOut = false;  // it overran the timeout and was killed
    std::string out;
    std::string err;
    double seconds = 0;      // from the start to the exit (or to the kill on overrun)
    double cpuSeconds = 0;   // user + system over its whole life
    long maxResidentKb = 0;  // peak resident memory
};

// Called about every 10 ms while the program runs, with its pid.
using ProcessWatch = std::function<void(pid_t pid)>;

// Runs a program and waits for it, gathering its standard output and error. argv[0] is a path
// or a name looked up in PATH. env entries ("NAME=VALUE") are added to the current environment,
// replacing a variable of the same name. cwd, when not empty, is its working directory. Standard
// input is /dev/null. A program still running after timeoutMs is killed with its process group.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env = {}, int timeoutMs = 30000,
                         const std::string& cwd = {}, const ProcessWatch& watch = {});

// Writes size pseudo-random bytes to path (the same bytes for the same seed) and returns them.
// Throws std::runtime_error when the file cannot be written.
std::string writeRandomFile(const std::string& path, size_t size, uint32_t seed);

// A running quillset-unit in a fresh temporary folder, for end-to-end tests: the program under
// test opens device(), and the journal tells what the unit received. The destructor stops the
// unit and removes the folder (kept, and named on stderr, when QS_KEEP_SIM_DIR is set).
class SimUnit {
  public:
    // Starts the unit with --link and --journal in the temporary folder plus extraArgs, and
    // waits up to 5 s for it to be ready. Throws std::runtime_error when it does not start.
    explicit SimUnit(const std::vector<std::string>& extraArgs = {});
    ~SimUnit();
    SimUnit(const SimUnit&) = delete;
    SimUnit& operator=(const SimUnit&) = delete;

    const std::string& device() const { return link_; }  // symlink to the unit's line
    const std::string& dir() const { return dir_; }
    const std::string& journalDir() const { return journalDir_; }
    const std::string& slaveDevice() const { return slave_; }  // the pty the link points at
    pid_t pid() const { return pid_; }

    // The complete lines of journal.txt so far.
    std::vector<std::string> journalLines() const;
    // The bytes the unit received after load header k (from 1); empty when there is no such file.
    std::string loadData(int k) const;

    // Wait (polling the journal) until a line contains text, or until pred holds for the lines.
    // True when it happened within timeoutMs.
    bool waitForJournal(const std::string& text, int timeoutMs) const;
    bool waitForJournal(const std::function<bool(const std::vector<std::string>&)>& pred,
                        int timeoutMs) const;

    // True once the unit has ended (by itself or stopped) within timeoutMs; exitCode() then
    // holds its status (128 + signal number when a signal ended it).
    bool waitForExit(int timeoutMs);
    bool running() const { return pid_ > 0 && !exited_; }
    int exitCode() const { return exitCode_; }

    // SIGTERM and a bounded wait (SIGKILL after 5 s). Returns the exit code.
    int stop();

  private:
    std::string dir_;
    std::string link_;
    std::string journalDir_;
    std::string slave_;
    pid_t pid_ = -1;
    int stdoutFd_ = -1;
    bool exited_ = false;
    int exitCode_ = -1;
};

}  // namespace qs::test
