// CPU time the link uses while it waits on a unit that never answers: a 4-second query ended by
// the watchdog, and a 65-tick prompt wait. Qt port on a pseudo-terminal whose far side stays
// silent. Prints one line per figure; exits 1 when the query wait uses 5 % of a core or more.
#include <sys/resource.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "link/CommandChannel.h"
#include "link/LampController.h"
#include "link/QtComPort.h"
#include "platform/QtHost.h"
#include "tests/support/Pty.h"

namespace {

double cpuMs() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

struct Figure {
    double wallMs;
    double cpuPercent;
};

template <typename F>
Figure measure(qs::Host& host, F&& run) {
    const double cpu0 = cpuMs();
    const int64_t wall0 = host.nowMs();
    run();
    const double wall = static_cast<double>(host.nowMs() - wall0);
    return {wall, wall > 0 ? 100.0 * (cpuMs() - cpu0) / wall : 0.0};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qs::test::Pty pty;  // the far side: never read, never written
    ::setenv("QUILLSET_COM1", pty.device().c_str(), 1);

    qs::LoaderState s;
    qs::QtHost host;
    qs::QtComPort port(host);
    qs::CommandChannel channel(s, host, port);
    qs::LampController lamps(host, port);
    port.addListener([&](const char* d, size_t n) { lamps.dataReceived(d, n); });
    port.addListener([&](const char* d, size_t n) { channel.ApdComPort1TriggerAvail(d, n); });
    port.open();
    lamps.setMonitoring(true);  // as in the program: the lamps' timer runs meanwhile

    s.CommandText = "VER";
    s.AnswerMinLength = 10;
    const Figure query = measure(host, [&] { channel.query_unit(); });

    s.Probing = true;
    s.ExpectedPrompt = '#';
    const Figure prompt = measure(host, [&] { channel.SendCOMCmd_GetPrompt("\r"); });

    std::printf("query_no_answer_wall_ms %.0f\n", query.wallMs);
    std::printf("query_no_answer_cpu_percent %.2f\n", query.cpuPercent);
    std::printf("prompt_wait_65_ticks_wall_ms %.0f\n", prompt.wallMs);
    std::printf("prompt_wait_65_ticks_cpu_percent %.2f\n", prompt.cpuPercent);
    const bool ok = s.QueryTimedOut && query.cpuPercent < 5.0;
    std::printf("query_wait_under_5_percent %s\n", ok ? "yes" : "no");
    return ok ? 0 : 1;
}
