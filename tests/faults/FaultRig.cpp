#include "tests/faults/FaultRig.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace qs::test {

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr uint32_t FileSeed = 11;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

std::optional<double> cpuSecondsOf(pid_t pid) {
    std::string stat = readWhole("/proc/" + std::to_string(pid) + "/stat");
    // The command name may hold spaces and parentheses: the fields start after the last ')'.
    auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) utime = std::stoull(field);
        if (index == 15) stime = std::stoull(field);
    }
    if (!fields) return std::nullopt;
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::optional<long> peakResidentKbOf(pid_t pid) {
    std::istringstream status(readWhole("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return std::nullopt;
}

WatchedResult runWatched(const std::vector<std::string>& argv, const std::string& cwd,
                         int timeoutMs, const Watch& watch) {
    WatchedResult result;
    const auto start = Clock::now();
    result.process = runProcess(argv, {}, timeoutMs, cwd, [&](pid_t pid) {
        // Read while it still exists (a zombie no longer shows its memory).
        if (auto kb = peakResidentKbOf(pid)) result.lastPeakKb = *kb;
        if (watch) watch(pid, secondsSince(start));
    });
    return result;
}

namespace {

std::vector<FaultCase> makeMatrix() {
    // Loader mode from the start spares each run the loader-mode switch. The program runs at
    // 115200 baud; the unit reads at that pace where the pace matters, at full speed elsewhere.
    const std::vector<std::string> loader = {"--mode", "loader"};
    const std::vector<std::string> paced = {"--mode", "loader", "--baud", "115200"};
    auto with = [](std::vector<std::string> base, const std::vector<std::string>& more) {
        base.insert(base.end(), more.begin(), more.end());
        return base;
    };
    constexpr size_t Small = 10000;
    // More than a pseudo-terminal buffers (about 16 kB): the program is still sending while the
    // unit holds the flow, and its last block goes out during a hold.
    constexpr size_t BeyondBuffer = 40000;
    constexpr size_t Mega = 1000000;

    std::vector<FaultCase> m;
    auto add = [&m](std::string name, std::string what, std::vector<std::string> unitArgs,
                    size_t fileSize) -> FaultCase& {
        FaultCase c;
        c.name = std::move(name);
        c.what = std::move(what);
        c.unitArgs = std::move(unitArgs);
        c.runArgs = {"--baud", "115200"};
        c.fileSize = fileSize;
        return m.emplace_back(std::move(c));
    };
    add("hold-300ms-10kB", "flow held 300 ms after each block, 10 kB file",
        with(paced, {"--hold-flow", "300"}), Small);
    add("hold-300ms-40kB", "flow held 300 ms after each block, 40 kB file",
        with(paced, {"--hold-flow", "300"}), BeyondBuffer);
    add("hold-6000ms-40kB", "flow held 6000 ms after each block, 40 kB file",
        with(paced, {"--hold-flow", "6000"}), BeyondBuffer);
    for (size_t at : {size_t{0}, size_t{1}, size_t{1999}, size_t{2000}, Mega / 2})
        add("drop-at-" + std::to_string(at),
            "line dropped after " + std::to_string(at) + " file bytes of 1 MB",
            with(loader, {"--drop-after", std::to_string(at)}), Mega);
    // The unit reads at 115200 baud: the whole file is in the system's buffers before the
    // unit has read 1999 bytes and drops the line.
    add("drop-at-1999-after-handover",
        "line dropped after 1999 file bytes of 10 kB, all handed over",
        with(paced, {"--drop-after", "1999"}), Small);
    add("flood-query", "1 MB of text and no prompt in reply to a query",
        with(loader, {"--flood", "ver=1000000"}), Small)
        .query = "ver";
    add("file-deleted", "load file deleted between _LA and _LD", paced, Small).change =
        FileChange::Delete;
    auto& cut = add("file-truncated", "load file cut from 2001 to 2000 bytes between _LA and _LD",
                    paced, 2001);
    cut.change = FileChange::Truncate;
    cut.truncateTo = 2000;
    add("noise-app-mode", "garbage every 20 ms, unit starts in application mode",
        {"--baud", "115200", "--noise", "20", "--seed", "3"}, Small);
    add("noise-loader-mode", "garbage every 20 ms, unit starts in loader mode",
        with(paced, {"--noise", "20", "--seed", "5"}), Small);
    return m;
}

}  // namespace

const std::vector<FaultCase>& faultMatrix() {
    static const std::vector<FaultCase> matrix = makeMatrix();
    return matrix;
}

const FaultCase& faultCase(const std::string& name) {
    for (const auto& c : faultMatrix())
        if (c.name == name) return c;
    throw std::invalid_argument("no fault case " + name);
}

std::string scriptFor(const FaultCase& c) {
    std::string s = "_TC \"^M\"\n_LP 1\n";
    if (!c.query.empty()) s += "_QC \"" + c.query + "\"\n";
    s += std::string("_LF ") + LoadFileName + "\n_LA 8000\n_LV v1\n";
    // _DY counts hundredths of a second: the run waits here while the test changes the file.
    if (c.change != FileChange::None) s += std::string("_SC \"") + ChangeMarker + "\"\n_DY 200\n";
    s += "_LD\n";
    s += std::string("_DM \"") + ClosingText + "\"\n";
    return s;
}

CaseRun::~CaseRun() {
    unit.reset();
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
}

std::unique_ptr<CaseRun> runCase(const FaultCase& c,
                                 const std::function<void(pid_t, double, const SimUnit&)>& watch) {
    auto r = std::make_unique<CaseRun>();
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillset-faults-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    r->dir = pattern;

    const std::string filePath = (r->dir / LoadFileName).string();
    r->file = writeRandomFile(filePath, c.fileSize, FileSeed);
    if (c.change == FileChange::Truncate && !r->file.empty() && r->file.back() == '\r') {
        // The unit takes the first carriage return after the cut as the missing last byte; it
        // must differ from the real one so that the checksum tells the two apart.
        r->file.back() = 'x';
        std::ofstream(filePath, std::ios::binary | std::ios::trunc) << r->file;
    }
    std::ofstream(r->dir / "job.sld", std::ios::binary) << scriptFor(c);

    r->unit = std::make_unique<SimUnit>(c.unitArgs);
    std::vector<std::string> argv = {QS_QUILLSET_PATH, "--run", "job.sld", "--port",
                                     r->unit->device()};
    argv.insert(argv.end(), c.runArgs.begin(), c.runArgs.end());

    const std::string marker = std::string("line ") + ChangeMarker;
    CaseRun& run = *r;
    auto look = [&](pid_t pid, double elapsed) {
        if (c.change != FileChange::None && !run.changed) {
            for (const auto& line : run.unit->journalLines())
                if (line == marker) {
                    std::error_code ec;
                    if (c.change == FileChange::Delete)
                        fs::remove(filePath, ec);
                    else
                        fs::resize_file(filePath, c.truncateTo, ec);
                    run.changed = !ec;
                    break;
                }
        }
        if (watch) watch(pid, elapsed, *run.unit);
    };
    r->run = runWatched(argv, r->dir.string(), c.timeoutMs, look);
    return r;
}

}  // namespace qs::test
