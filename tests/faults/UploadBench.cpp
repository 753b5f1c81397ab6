// Upload efficiency: quillset --run loads files into a unit that reads at the line's pace, and
// the unit's record of when the first and the last file byte came is set against the line's
// limit (10 bits a byte). One line per speed and size.
//
//   upload_bench [--quick]      (--quick leaves out 1 MB at 38400 baud, about 260 s)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/faults/FaultRig.h"

namespace qs::test {
namespace {

namespace fs = std::filesystem;

constexpr double BitsPerByte = 10.0;
constexpr double RequiredEfficiencyPercent = 99.0;
constexpr int BoundSlackMs = 60000;

struct Figure {
    int exitCode = -1;
    bool exact = false;
    uint64_t bytes = 0;
    double measured = 0;  // first to last file byte at the unit, seconds
    double runSeconds = 0;
    double cpuSeconds = 0;
};

Figure measure(int baud, size_t size) {
    Figure f;
    std::string pattern = "/tmp/quillset-bench-XXXXXX";
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp)
        pattern = std::string(tmp) + "/quillset-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) return f;
    const fs::path dir = pattern;
    const std::string file = writeRandomFile((dir / "f.bin").string(), size, 17);
    std::ofstream(dir / "job.sld") << "_TC \"^M\"\n_LP 1\n_LF f.bin\n_LA 8000\n_LV v1\n_LD\n";
    {
        SimUnit unit({"--mode", "loader", "--baud", std::to_string(baud)});
        const double limit = static_cast<double>(size) * BitsPerByte / baud;
        auto run = runWatched({QS_QUILLSET_PATH, "--run", "job.sld", "--port", unit.device(),
                               "--baud", std::to_string(baud)},
                              dir.string(), static_cast<int>(limit * 1500) + BoundSlackMs);
        f.exitCode = run.process.exitCode;
        f.runSeconds = run.process.seconds;
        f.cpuSeconds = run.process.cpuSeconds;
        f.exact = unit.loadData(1) == file;
        // "<load> <bytes> <microseconds from the first to the last file byte>"
        std::ifstream timing(fs::path(unit.journalDir()) / "timing.txt");
        int load = 0;
        uint64_t us = 0;
        if (timing >> load >> f.bytes >> us) f.measured = static_cast<double>(us) / 1e6;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return f;
}

}  // namespace
}  // namespace qs::test

int main(int argc, char** argv) {
    using namespace qs::test;
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    const std::vector<int> speeds = {38400, 115200};
    const std::vector<size_t> sizes = {150000, 500000, 1000000};
    bool allMet = true;
    for (int baud : speeds)
        for (size_t size : sizes) {
            if (quick && baud == 38400 && size == 1000000) {
                std::printf("baud %6d  %7zu bytes  left out (--quick)\n", baud, size);
                continue;
            }
            Figure f = measure(baud, size);
            const double limit = static_cast<double>(size) * BitsPerByte / baud;
            const double efficiency = f.measured > 0 ? limit / f.measured * 100 : 0;
            const bool met = f.exitCode == 0 && f.exact && f.bytes == size &&
                             efficiency >= RequiredEfficiencyPercent;
            allMet = allMet && met;
            std::printf(
                "baud %6d  %7zu bytes  measured %8.3f s  limit %8.3f s  efficiency %6.2f %%  %s"
                "  (run %.1f s, exit %d, %s, quillset cpu %.2f s)\n",
                baud, size, f.measured, limit, efficiency, met ? "ok" : "BELOW/FAILED",
                f.runSeconds, f.exitCode, f.exact ? "bytes exact" : "BYTES DIFFER", f.cpuSeconds);
            std::fflush(stdout);
        }
    return allMet ? 0 : 1;
}
