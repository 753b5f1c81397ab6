// Runs the fault matrix and prints one line per case: exit code, time to the end, peak memory,
// CPU, and for the line drops the CPU the program used in the 10 s after the drop.
//
//   faults_report [CASE...]      (no names: every case)
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/faults/FaultRig.h"

namespace qs::test {
namespace {

constexpr double AfterDropWindowSeconds = 10.0;
constexpr double BusyLimitPercent = 5.0;
constexpr double JournalLookSeconds = 0.05;

// What is seen of a line drop from outside the program.
struct DropWatch {
    std::optional<double> at;  // seconds from the start
    double cpuAtDrop = 0;
    std::optional<double> cpuAfter;  // CPU used in the window, when it ran the whole window
    double lastLook = -1;
};

std::string oneLine(const std::string& text) {
    std::string out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out += (out.empty() ? "" : " | ") + l;
    return out;
}

void report(const FaultCase& c) {
    DropWatch drop;
    const bool isDrop = c.name.rfind("drop-", 0) == 0;
    auto watch = [&](pid_t pid, double elapsed, const SimUnit& unit) {
        if (!isDrop) return;
        if (!drop.at) {
            if (elapsed - drop.lastLook < JournalLookSeconds) return;
            drop.lastLook = elapsed;
            for (const auto& l : unit.journalLines())
                if (l.rfind("drop ", 0) == 0) {
                    drop.at = elapsed;
                    drop.cpuAtDrop = cpuSecondsOf(pid).value_or(0);
                }
        } else if (!drop.cpuAfter && elapsed - *drop.at >= AfterDropWindowSeconds) {
            if (auto cpu = cpuSecondsOf(pid)) drop.cpuAfter = *cpu - drop.cpuAtDrop;
        }
    };
    auto r = runCase(c, watch);
    const auto& w = r->run;

    std::printf("%-28s exit %d%s  %6.2f s to end  peak %ld kB (VmHWM %ld kB)  cpu %.2f s",
                c.name.c_str(), w.process.exitCode,
                w.process.timedOut ? " (killed at its bound)" : "", w.process.seconds,
                w.process.maxResidentKb, w.lastPeakKb, w.process.cpuSeconds);
    if (isDrop) {
        if (!drop.at) {
            std::printf("  drop not seen");
        } else if (drop.cpuAfter) {
            double pct = *drop.cpuAfter / AfterDropWindowSeconds * 100;
            std::printf(
                "  after the drop at %.2f s: still running, %.0f ms CPU in %.0f s = %.2f %% of a "
                "core (%s %.0f %%)",
                *drop.at, *drop.cpuAfter * 1000, AfterDropWindowSeconds, pct,
                pct < BusyLimitPercent ? "under" : "OVER", BusyLimitPercent);
        } else {
            double span = w.process.seconds - *drop.at;
            double cpu = w.process.cpuSeconds - drop.cpuAtDrop;
            std::printf(
                "  after the drop at %.2f s: exited %.2f s later, %.0f ms CPU = %.2f %% of a core",
                *drop.at, span, cpu * 1000, span > 0 ? cpu / span * 100 : 0.0);
        }
    }
    std::printf("\n%-28s   (%s) %s\n", "", c.what.c_str(), oneLine(w.process.err).c_str());
    std::fflush(stdout);
}

}  // namespace
}  // namespace qs::test

int main(int argc, char** argv) {
    using namespace qs::test;
    std::vector<std::string> names(argv + 1, argv + argc);
    try {
        if (names.empty())
            for (const auto& c : faultMatrix()) report(c);
        else
            for (const auto& n : names) report(faultCase(n));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "faults_report: %s\n", e.what());
        return 1;
    }
    return 0;
}
