// The process and file helpers that end-to-end tests build on.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/SimUnit.h"

namespace qs::test {
namespace {

// A process killed by a signal reports 128 plus the signal number, and a program that cannot be
// started reports 127, as a shell would.
TEST(RunProcess, GathersOutputErrorAndExitCode) {
    auto r = runProcess({"sh", "-c", "printf out; printf err >&2; exit 3"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.out, "out");
    EXPECT_EQ(r.err, "err");

    r = runProcess({"sh", "-c", "kill -TERM $$"});
    EXPECT_EQ(r.exitCode, 128 + 15);

    r = runProcess({"/no/such/program"});
    EXPECT_EQ(r.exitCode, 127);
}

// Given entries override inherited variables of the same name while other variables pass through;
// the fourth argument is the working directory, compared canonically since the temporary folder
// may be reached through a symlink.
TEST(RunProcess, SetsEnvironmentAndFolder) {
    ::setenv("QS_SUPPORT_KEPT", "kept", 1);
    auto dir = std::filesystem::temp_directory_path().string();
    auto r = runProcess({"sh", "-c", "echo $QS_SUPPORT_A $QS_SUPPORT_KEPT; pwd"},
                        {"QS_SUPPORT_A=one", "QS_SUPPORT_KEPT=replaced"}, 5000, dir);
    EXPECT_EQ(r.out, "one replaced\n" + std::filesystem::canonical(dir).string() + "\n");
    ::unsetenv("QS_SUPPORT_KEPT");
}

// After the 300 ms limit the result is marked timed out with exit code -1, output already written
// is kept, and finishing well within 10 s shows the group was killed, not waited on.
TEST(RunProcess, KillsAnOverrunWithItsChildren) {
    auto start = std::chrono::steady_clock::now();
    // The background child keeps the pipes open; it must die with the group.
    auto r = runProcess({"sh", "-c", "sleep 20 & echo started; sleep 20"}, {}, 300);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_EQ(r.out, "started\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// The returned bytes are also written to disk at the requested size; equal seeds give equal
// content and another seed different content.
TEST(WriteRandomFile, SameSeedSameBytes) {
    auto dir =
        std::filesystem::temp_directory_path() / ("qs-support-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto a = writeRandomFile((dir / "a").string(), 5000, 42);
    auto b = writeRandomFile((dir / "b").string(), 5000, 42);
    auto c = writeRandomFile((dir / "c").string(), 5000, 43);
    EXPECT_EQ(a.size(), 5000u);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(std::filesystem::file_size(dir / "a"), 5000u);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qs::test
