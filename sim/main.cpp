// quillset-unit: a simulated unit on a pseudo-terminal, the far end of the end-to-end tests.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim/PtyUnit.h"
#include "sim/UnitConfig.h"

namespace {

// Self-pipe: the handler writes a byte to the write end, and the read end is handed to the unit's
// run loop.
int stopPipe[2] = {-1, -1};

// Does only write(2), which may be called inside a signal handler. A failed write on a full pipe
// is ignored, since one pending byte already signals the stop.
void onStopSignal(int) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(stopPipe[1], &byte, 1);
}

bool installSignals() {
    if (::pipe(stopPipe) != 0) return false;
    // Non-blocking ends keep the handler from ever blocking; close-on-exec keeps them out of child
    // processes.
    for (int fd : stopPipe) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART resumes system calls these signals interrupt instead of failing them with EINTR.
    // SIGPIPE is ignored below, so writing to a closed peer returns an error rather than ending
    // the process.
    sa.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &sa, nullptr) != 0 || ::sigaction(SIGINT, &sa, nullptr) != 0)
        return false;
    ::signal(SIGPIPE, SIG_IGN);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    bool help = false;
    auto config = qs::sim::parseArguments(args, error, help);
    // Exit codes: 0 after --help, 2 for a command-line error, 1 when signal setup fails, otherwise
    // what the unit's run returns.
    if (help) {
        std::fputs(qs::sim::usageText().c_str(), stdout);
        return 0;
    }
    if (!config) {
        std::fprintf(stderr, "quillset-unit: %s\n%s", error.c_str(), qs::sim::usageText().c_str());
        return 2;
    }
    if (!installSignals()) {
        std::perror("quillset-unit: signals");
        return 1;
    }
    qs::sim::PtyUnit unit(*config);
    return unit.run(stopPipe[0]);
}
