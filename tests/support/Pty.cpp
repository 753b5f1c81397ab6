/*
 * Opens a pseudo-terminal master in raw mode and keeps the slave name for the port under test.
 * write blocks until every byte is written, and read collects bytes until it has the count asked
 * for or the deadline passes. closeMaster can be called early; the destructor then does nothing
 * more.
 */
#include "tests/support/Pty.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace qs::test {

Pty::Pty() {
    // O_NOCTTY keeps the master from becoming the test's controlling terminal.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        throw std::runtime_error("no pseudo-terminal");
    device_ = ::ptsname(master_);
    // Raw mode passes bytes unchanged, with no echo and no CR or LF translation.
    termios tio{};
    ::tcgetattr(master_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(master_, TCSANOW, &tio);
}

Pty::~Pty() {
    closeMaster();
}

void Pty::closeMaster() {
    if (master_ >= 0) ::close(master_);
    // -1 makes a later close, including the destructor's, do nothing.
    master_ = -1;
}

void Pty::write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // write can write fewer bytes than asked, so the loop continues from where it stopped.
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0) throw std::runtime_error("pty write failed");
        done += static_cast<size_t>(n);
    }
}

std::string Pty::read(size_t count, int timeoutMs) {
    std::string out;
    // One deadline bounds the whole read, not each byte.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < count) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) break;
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buf[4096];
        // Never reads more than is still wanted.
        ssize_t n = ::read(master_, buf, std::min(sizeof buf, count - out.size()));
        // End of file or an error ends the read with what came so far.
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

}  // namespace qs::test
