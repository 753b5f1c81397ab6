#pragma once

// The fault matrix: quillset --run against quillset-unit with a fault switched on, watched from
// outside (output, exit, time, CPU and memory), for the fault tests and the fault report alike.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/SimUnit.h"

namespace qs::test {

// --- the program as a watched child ------------------------------------------------------------

// CPU time (user + system) the process has used so far, in seconds; nullopt when it is gone.
std::optional<double> cpuSecondsOf(pid_t pid);
// Peak resident memory (VmHWM) in kB; nullopt when the process is gone or is a zombie.
std::optional<long> peakResidentKbOf(pid_t pid);

struct WatchedResult {
    ProcessResult process;  // with its time, CPU and peak memory from the exit status
    long lastPeakKb = 0;    // VmHWM as last read from /proc while it ran
};

// Called about every 10 ms while the child runs, with its pid and the seconds since its start.
using Watch = std::function<void(pid_t pid, double elapsed)>;

// runProcess with a watch: the same bounds (own process group, killed on overrun, standard input
// from /dev/null), plus the time, CPU and memory figures of the child.
WatchedResult runWatched(const std::vector<std::string>& argv, const std::string& cwd,
                         int timeoutMs, const Watch& watch = {});

// --- the cases ---------------------------------------------------------------------------------

// What is done to the load file while the run waits between _LA and _LD.
enum class FileChange { None, Delete, Truncate };

struct FaultCase {
    std::string name;
    std::string what;                   // one line, for the report
    std::vector<std::string> unitArgs;  // quillset-unit flags besides --link and --journal
    std::vector<std::string> runArgs;   // quillset flags besides --run and --port
    size_t fileSize = 0;                // bytes of the load file; the script loads it
    FileChange change = FileChange::None;
    size_t truncateTo = 0;
    std::string query;  // a _QC text sent before the load, when not empty
    int timeoutMs = 90000;
};

// Name of the load file in the scripts, as the messages show it.
inline constexpr const char* LoadFileName = "f.bin";
// The line the script sends just before its pause, once _LA has measured the file.
inline constexpr const char* ChangeMarker = "change-now";

// Every case of the matrix, in report order.
const std::vector<FaultCase>& faultMatrix();
const FaultCase& faultCase(const std::string& name);

// The script a case runs: loader check, optional query, load of the file (with the marker and
// pause before _LD when the file is changed), and a closing _DM that shows the script went on.
std::string scriptFor(const FaultCase& c);
inline constexpr const char* ClosingText = "script-end";

// One run of a case, with what is needed to judge it. Its folder is removed with it.
struct CaseRun {
    std::filesystem::path dir;
    std::unique_ptr<SimUnit> unit;
    std::string file;      // the load file's bytes as written before the run
    bool changed = false;  // the file was deleted or truncated during the run
    WatchedResult run;
    ~CaseRun();
};

// Starts the unit, writes the file and the script, runs quillset, and makes the file change
// when the unit has the marker. watch (optional) sees the child as runWatched does.
std::unique_ptr<CaseRun> runCase(
    const FaultCase& c, const std::function<void(pid_t, double, const SimUnit&)>& watch = {});

}  // namespace qs::test
