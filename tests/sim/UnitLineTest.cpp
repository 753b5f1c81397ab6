// quillset-unit driven over its pseudo-terminal, as the program under test would drive it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/SimUnit.h"

namespace qs::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Whole milliseconds elapsed, used for timing bounds and the printed figures.
long msSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<milliseconds>(Clock::now() - start).count());
}

// The test's end of the line: the unit's device opened as a serial port in raw mode.
class Line {
  public:
    // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal; raw mode
    // turns off echo, line editing and CR/LF translation, so the tests compare exactly the bytes
    // the unit sent.
    explicit Line(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("cannot open " + path);
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd_, TCSANOW, &tio);
    }
    ~Line() { ::close(fd_); }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    int fd() const { return fd_; }

    // Blocking write of all bytes; false when the line failed.
    bool send(std::string_view bytes) {
        // A partial write continues from the unsent remainder; an interrupted write is retried,
        // and any other error ends with false.
        while (!bytes.empty()) {
            ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    // Reads until what was read ends with tail, count bytes came, or the time is up.
    std::string read(int timeoutMs, std::string_view tail = {}, size_t count = SIZE_MAX) {
        std::string out;
        auto deadline = Clock::now() + milliseconds(timeoutMs);
        // Reading stops once count bytes came or the text ends with a non-empty tail; a poll
        // timeout loops back to the deadline check, and a read of zero or an error such as EIO on
        // a closed line ends at once.
        while (out.size() < count && !(!tail.empty() && out.ends_with(tail))) {
            auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buf[4096];
            // Never asks for more than count still allows, so a count-limited read returns at most
            // that many bytes.
            ssize_t n = ::read(fd_, buf, std::min(sizeof buf, count - out.size()));
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }

    // Sends bytes and returns the reply up to and including tail.
    std::string ask(std::string_view bytes, std::string_view tail, int timeoutMs = 5000) {
        if (!send(bytes)) return "<send failed>";
        return read(timeoutMs, tail);
    }

  private:
    int fd_ = -1;
};

// Builds the load header from the data length in decimal and the low 16 bits of the byte sum in
// hex; for "AB" the sum is 0x83, giving "LF 8000 2 83 V1\r". checksumOffset skews the checksum to
// make a header whose checksum no longer matches the data.
std::string headerFor(const std::string& data, int checksumOffset = 0) {
    unsigned sum = 0;
    for (char c : data) sum += static_cast<unsigned char>(c);
    char buf[128];
    std::snprintf(buf, sizeof buf, "LF 8000 %zu %x V1\r", data.size(),
                  ((sum & 0xffff) + checksumOffset) & 0xffff);
    return buf;
}

// Rebuilds the journal line the unit writes after load k; the data sum is shown as four hex digits
// while header-sum copies the header's checksum text unchanged.
std::string loadLine(int k, const std::string& header, const std::string& data, bool ok) {
    unsigned sum = 0;
    for (char c : data) sum += static_cast<unsigned char>(c);
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04x", sum & 0xffff);
    // The header's checksum word is the fourth.
    size_t a = header.find(' ', 3), b = header.find(' ', a + 1), c = header.find(' ', b + 1);
    return "load " + std::to_string(k) + " received=" + std::to_string(data.size()) +
           " expected=" + std::to_string(data.size()) + " sum=" + hex +
           " header-sum=" + header.substr(b + 1, c - b - 1) + (ok ? " ok" : " bad");
}

// lstat does not follow the link, so a dangling symlink still counts as present.
bool linkExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The device path is a symlink to the pseudo-terminal's slave. With echo on, each line comes back,
// a non-empty line adds "\r\n", and then the mode's prompt follows: '#' in application mode, '>'
// after LOADR. The journal records each received line and mode change; a normal stop exits 0,
// journals "bye" and removes the link.
TEST(UnitLine, AnswersPromptsEchoesAndSwitchesMode) {
    SimUnit unit({"--answer", "VER=V1.0\\r\\n"});
    char target[256] = {};
    ASSERT_GT(::readlink(unit.device().c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(target, unit.slaveDevice());

    Line line(unit.device());
    EXPECT_EQ(line.ask("\r", "#"), "\r#");
    EXPECT_EQ(line.ask("HELLO\r", "#"), "HELLO\r\r\n#");
    EXPECT_EQ(line.ask("VER\r", "#"), "VER\rV1.0\r\n#");
    EXPECT_EQ(line.ask("LOADR\r", ">"), "LOADR\r\r\n>");
    EXPECT_EQ(line.ask("\r", ">"), "\r>");
    EXPECT_EQ(line.ask("VER\r", ">"), "VER\rV1.0\r\n>");

    const std::vector<std::string> expected = {"ready " + unit.slaveDevice(),
                                               "mode app",
                                               "line ",
                                               "line HELLO",
                                               "line VER",
                                               "line LOADR",
                                               "mode loader",
                                               "line ",
                                               "line VER"};
    EXPECT_TRUE(unit.waitForJournal([&](const auto& lines) { return lines == expected; }, 5000));
    EXPECT_EQ(unit.stop(), 0);
    EXPECT_EQ(unit.journalLines().back(), "bye");
    EXPECT_FALSE(linkExists(unit.device()));
}

// Without echo an empty line yields only the prompt; the refused loader command leaves the unit in
// application mode, and nothing more follows.
TEST(UnitLine, OwnPromptsWithoutEcho) {
    SimUnit unit({"--no-echo", "--app-prompt", "$", "--loader-prompt", "%", "--loader-command",
                  "BOOT", "--refuse-loader"});
    Line line(unit.device());
    EXPECT_EQ(line.ask("\r", "$"), "$");
    EXPECT_EQ(line.ask("BOOT\r", "$"), "\r\n$");  // refused: still in application mode
    EXPECT_EQ(line.read(100), "");
}

// Sizes cover an empty file, one byte, both sides of 2000 and a megabyte. Each load k is journaled
// with its summary second from the end and saved for loadData(k). The last load has its checksum
// off by one: the header is journaled without its \r, the summary says bad, and the data is still
// stored in full.
TEST(UnitLine, LoadsRandomFilesByteForByte) {
    SimUnit unit({"--mode", "loader", "--no-echo"});
    Line line(unit.device());
    const size_t sizes[] = {0, 1, 1999, 2000, 4500, 1000000};
    int k = 0;
    for (size_t size : sizes) {
        ++k;
        SCOPED_TRACE("size " + std::to_string(size));
        std::string data = writeRandomFile(unit.dir() + "/file.bin", size, 100 + k);
        std::string header = headerFor(data);
        ASSERT_TRUE(line.send(header + data));
        // The unit says nothing until the next carriage return.
        EXPECT_EQ(line.ask("\r", ">", 20000), ">");
        ASSERT_TRUE(unit.waitForJournal("load " + std::to_string(k) + " ", 5000));
        EXPECT_EQ(unit.journalLines().at(unit.journalLines().size() - 2),
                  loadLine(k, header, data, true));
        EXPECT_TRUE(unit.loadData(k) == data) << "load-" << k << ".bin differs";
    }

    ++k;
    std::string data = writeRandomFile(unit.dir() + "/file.bin", 3000, 7);
    std::string header = headerFor(data, 1);
    ASSERT_TRUE(line.send(header + data));
    EXPECT_EQ(line.ask("\r", ">"), ">");
    ASSERT_TRUE(unit.waitForJournal("load " + std::to_string(k) + " ", 5000));
    auto lines = unit.journalLines();
    EXPECT_EQ(lines.at(lines.size() - 3), "header " + header.substr(0, header.size() - 1));
    EXPECT_EQ(lines.at(lines.size() - 2), loadLine(k, header, data, false));
    EXPECT_TRUE(unit.loadData(k) == data);
}

// Both lower bounds sit well below the expected times, so a slow machine still passes; the printed
// figures turn bytes and milliseconds back into a baud rate at ten bits a byte.
TEST(UnitLine, PacesReadingAndSendingAtTheLineSpeed) {
    const int baud = 115200;
    SimUnit unit(
        {"--mode", "loader", "--no-echo", "--baud", std::to_string(baud), "--flood", "DUMP=12000"});
    Line line(unit.device());
    std::string data = writeRandomFile(unit.dir() + "/file.bin", 20000, 3);
    auto start = Clock::now();
    ASSERT_TRUE(line.send(headerFor(data) + data));
    ASSERT_TRUE(unit.waitForJournal("load 1 ", 20000));
    long readMs = msSince(start);
    EXPECT_TRUE(unit.waitForJournal(" ok", 0));
    // 20 000 bytes at 11 520 bytes a second take about 1.74 s.
    EXPECT_GT(readMs, 1000);

    start = Clock::now();
    ASSERT_TRUE(line.send("DUMP\r"));
    // The 12000-byte flood has no prompt after it, so it is read by count rather than by tail.
    std::string text = line.read(20000, {}, 12000);
    long sendMs = msSince(start);
    ASSERT_EQ(text.size(), 12000u);
    EXPECT_EQ(text.find_first_of("#>"), std::string::npos);
    EXPECT_EQ(line.read(100), "");  // no prompt after the text
    EXPECT_GT(sendMs, 500);         // about 1.04 s

    std::cout << "[ figures  ] reading 20000 bytes: " << readMs << " ms ("
              << (readMs ? 20000L * 10 * 1000 / readMs : 0)
              << " baud); sending 12000 bytes: " << sendMs << " ms ("
              << (sendMs ? 12000L * 10 * 1000 / sendMs : 0) << " baud)\n";
}

// The unit holds flow for holdMs once the load is sent; a non-blocking write during the hold must
// fail with EAGAIN, and POLLOUT may come back only at its end, with 10 ms allowed for clock slack.
TEST(UnitLine, FlowHoldStopsTheWriter) {
    const int holdMs = 800;
    SimUnit unit({"--mode", "loader", "--no-echo", "--hold-flow", std::to_string(holdMs)});
    Line line(unit.device());
    std::string data = writeRandomFile(unit.dir() + "/file.bin", 2000, 5);
    auto start = Clock::now();
    ASSERT_TRUE(line.send(headerFor(data) + data));
    ASSERT_TRUE(unit.waitForJournal("hold " + std::to_string(holdMs), 5000));

    // While the flow is held, not a single byte may be written, though the buffer is empty.
    // (Checked only while the hold surely lasts: a stalled test process may come too late.)
    ::fcntl(line.fd(), F_SETFL, ::fcntl(line.fd(), F_GETFL) | O_NONBLOCK);
    if (msSince(start) < holdMs / 2) {
        errno = 0;
        EXPECT_EQ(::write(line.fd(), "\r", 1), -1);
        EXPECT_EQ(errno, EAGAIN);
    } else {
        std::cout << "[ note     ] hold seen too late to try a write during it\n";
    }

    pollfd p{line.fd(), POLLOUT, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    EXPECT_GE(msSince(start), holdMs - 10);
    EXPECT_EQ(::write(line.fd(), "\r", 1), 1);
    EXPECT_EQ(line.read(5000, ">"), ">");
    ASSERT_TRUE(unit.waitForJournal("load 1 ", 5000));
    EXPECT_TRUE(unit.loadData(1) == data);
    EXPECT_TRUE(unit.waitForJournal(" ok", 0));
}

// With --drop-after n the unit closes the line after n data bytes (0 and 3000 here), exits with 0
// and journals "drop n"; only those n bytes are stored, and the link is removed.
TEST(UnitLine, DropAfterClosesTheLine) {
    for (size_t n : {size_t{0}, size_t{3000}}) {
        SCOPED_TRACE(n);
        SimUnit unit({"--mode", "loader", "--no-echo", "--drop-after", std::to_string(n)});
        Line line(unit.device());
        std::string data = writeRandomFile(unit.dir() + "/file.bin", 4500, 11);
        line.send(headerFor(data) + data);  // may fail once the line has gone

        // The reader sees the end of the line: end of file or EIO.
        auto start = Clock::now();
        ssize_t got = 1;
        int error = 0;
        while (got > 0 && msSince(start) < 5000) {
            pollfd p{line.fd(), POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            got = ::read(line.fd(), buf, sizeof buf);
            // errno is saved right after the read, before the next poll can change it.
            error = errno;
        }
        EXPECT_TRUE(got == 0 || (got < 0 && error == EIO)) << got << " " << error;

        ASSERT_TRUE(unit.waitForExit(5000));
        EXPECT_EQ(unit.exitCode(), 0);
        EXPECT_EQ(unit.journalLines().back(), "drop " + std::to_string(n));
        EXPECT_TRUE(unit.loadData(1) == data.substr(0, n));
        EXPECT_FALSE(linkExists(unit.device()));
    }
}

// Silent mode sends nothing, yet the journal lists ready, mode app, the four received lines and
// the switch to loader mode, seven entries in all.
TEST(UnitLine, SilentUnitSaysNothingButJournals) {
    SimUnit unit({"--silent", "--answer", "VER=x"});
    Line line(unit.device());
    ASSERT_TRUE(line.send("\rVER\rLOADR\r\r"));
    EXPECT_TRUE(unit.waitForJournal(
        [](const auto& lines) {
            return lines.size() == 7 && lines[5] == "mode loader" && lines[6] == "line ";
        },
        5000));
    EXPECT_EQ(line.read(200), "");
}

// Answers are held for lateMs while input is still taken. The early-answer check runs only when at
// least 200 ms of the delay remain, and the first byte must not come before lateMs, less 10 ms of
// slack; both prompts then follow in order.
TEST(UnitLine, LateAnswersComeLateAndInOrder) {
    const int lateMs = 1500;
    SimUnit unit({"--no-echo", "--late", std::to_string(lateMs)});
    Line line(unit.device());
    auto start = Clock::now();
    ASSERT_TRUE(line.send("\r"));
    ASSERT_TRUE(line.send("X\r"));
    // The unit goes on receiving while its answers wait.
    ASSERT_TRUE(unit.waitForJournal("line X", 5000));
    if (msSince(start) < lateMs - 200) {
        pollfd p{line.fd(), POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 0), 0) << "an answer came early";
    }
    std::string first = line.read(5000, {}, 1);
    EXPECT_GE(msSince(start), lateMs - 10);
    EXPECT_EQ(first + line.read(5000, "\r\n#"), "#\r\n#");
}

// Each call starts a fresh unit; its 80 noise bytes must match for the same seed, differ for
// another seed and hold at least one prompt character.
TEST(UnitLine, NoiseIsRepeatableForASeed) {
    auto noise = [](const std::string& seed) {
        SimUnit unit({"--silent", "--noise", "5", "--seed", seed});
        Line line(unit.device());
        return line.read(5000, {}, 80);
    };
    std::string a = noise("7"), b = noise("7"), c = noise("8");
    ASSERT_EQ(a.size(), 80u);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a.find_first_of("#>"), std::string::npos);
}

// A stale symlink given with --link is replaced by one to the slave device and removed when the
// unit ends. A regular file at that path is refused with exit code 1 and left a regular file, and
// an unreadable --baud value gives exit code 2 with the option named.
TEST(UnitLine, ReplacesAStaleLinkAndRefusesToClobberAFile) {
    SimUnit first;
    std::string path = first.dir() + "/stale-link";
    ASSERT_EQ(::symlink("/dev/no-such-device", path.c_str()), 0);
    {
        SimUnit unit({"--link", path});  // the later --link wins
        char target[256] = {};
        ASSERT_GT(::readlink(path.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(target, unit.slaveDevice());
        Line line(path);
        EXPECT_EQ(line.ask("\r", "#"), "\r#");
    }
    EXPECT_FALSE(linkExists(path));

    std::string file = first.dir() + "/plain-file";
    writeRandomFile(file, 10, 1);
    auto result = runProcess({QS_UNIT_PATH, "--link", file}, {}, 5000);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("not a symlink"), std::string::npos) << result.err;
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    result = runProcess({QS_UNIT_PATH, "--link", path, "--baud", "fast"}, {}, 5000);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("--baud"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace qs::test
