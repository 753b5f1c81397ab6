// quillset --run against the simulated unit: what the unit received, byte for byte, and what the
// program printed and returned.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <thread>

#include "tests/e2e/E2e.h"

namespace qs::test {
namespace {

// Runs job.sld from the test folder in script mode against the given unit's device.
struct RunFixture : E2eFixture {
    void writeScript(const std::string& text) { write("job.sld", text); }
    ProcessResult run(const SimUnit& unit, int timeoutMs = 120000) {
        return E2eFixture::run({"--run", "job.sld", "--port", unit.device()}, {}, timeoutMs);
    }
};

TEST_F(RunFixture, LoadsEveryFileExactlyAndBranchesOnTheAnswer) {
    struct File {
        std::string name;
        size_t size;
        std::string bytes;
    };
    // Sizes include empty, one byte, either side of 2000 and one megabyte.
    std::vector<File> files = {{"empty.bin", 0, {}},    {"one.bin", 1, {}},
                               {"b1999.bin", 1999, {}}, {"b2000.bin", 2000, {}},
                               {"b4500.bin", 4500, {}}, {"mega.bin", 1000000, {}}};
    // Each file takes the next seed, so no two files share content.
    uint32_t seed = 7;
    for (auto& f : files) f.bytes = writeRandomFile((dir / f.name).string(), f.size, seed++);
    // Bytes that sum past 65535: the checksum wraps.
    files.push_back({"ff.bin", 300, std::string(300, '\xff')});
    write("ff.bin", files.back().bytes);
    // 300 × 255 = 76500, and 76500 − 65536 = 10964.
    ASSERT_EQ(byteSum16(files.back().bytes), 10964u);

    // The unit's answer holds "2.4" and not "9.9", so only "branch-taken" is expected to reach the
    // unit.
    std::string script =
        "; switch to loader mode, ask, branch, load\n"
        "_TC \"^M\"\n"
        "_QC \"ver\"\n"
        "_CS \"2.4\" _SC \"branch-taken\"\n"
        "_CE \"9.9\" _SC \"branch-not-taken\"\n"
        "_LP 1\n";
    // Each file loads 0x1000 above the previous one, from 0x8000. The indented _LF line ends in
    // "\r\n" while the others end in "\n", so one script mixes both forms.
    int address = 0x8000;
    for (const auto& f : files) {
        script += "  _LF " + f.name + "\r\n_LA " + hexOf(address) + "\n_LV v" +
                  std::to_string(f.size) + "\n_LD\n";
        address += 0x1000;
    }
    writeScript(script);

    // The doubled backslashes pass the literal text \r\n to the unit's option.
    SimUnit unit({"--answer", "ver=\\r\\nQS-UNIT 2.4 loader\\r\\n"});
    ProcessResult r = run(unit);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(splitLines(r.out), (std::vector<std::string>{
                                     "status: Established communication on COM 1",
                                     "status: Uploading file(s). Please wait....",
                                     "status: Reading script file. Please wait....",
                                     "status: SUCCESS. Reading script file complete",
                                     "status:  ",
                                 }));

    auto journal = unit.journalLines();
    auto headers = journalHeaders(unit);
    // One header per _LD, in script order.
    ASSERT_EQ(headers.size(), files.size());
    address = 0x8000;
    for (size_t k = 0; k < files.size(); ++k) {
        const auto& f = files[k];
        // The expected header is "LF", then the hex address, the decimal size, the hex 16-bit sum,
        // and the _LV text in upper case: "v1999" gives "V1999".
        EXPECT_EQ(headers[k], "LF " + hexOf(address) + " " + std::to_string(f.size) + " " +
                                  hexOf(byteSum16(f.bytes)) + " V" + std::to_string(f.size))
            << f.name;
        // Loads are numbered from 1 in the order they happened.
        std::string got = unit.loadData(static_cast<int>(k + 1));
        EXPECT_EQ(got.size(), f.size) << f.name;
        EXPECT_TRUE(got == f.bytes) << f.name << ": the unit did not get the file's bytes";
        address += 0x1000;
    }
    auto has = [&](const std::string& text) {
        return std::find(journal.begin(), journal.end(), text) != journal.end();
    };
    EXPECT_TRUE(has("line branch-taken"));
    EXPECT_FALSE(has("line branch-not-taken"));
    EXPECT_TRUE(has("mode loader"));
}

}  // namespace
}  // namespace qs::test

namespace qs::test {
namespace {

// The status lines a run prints on standard output; Cleared is the status reset to a blank.
const std::string Found = "status: Established communication on COM 1";
const std::string Uploading = "status: Uploading file(s). Please wait....";
const std::string Reading = "status: Reading script file. Please wait....";
const std::string Cleared = "status:  ";

// The unit refuses loader mode, so the run stops with exit code 1. It prints one error line and
// clears the status twice, and the later _SC line never reaches the unit.
TEST_F(RunFixture, ACommandThatStopsTheScriptEndsWithExitCode1) {
    writeScript("_TC \"^M\"\n_SC \"never sent\"\n");
    SimUnit unit({"--refuse-loader"});
    ProcessResult r = run(unit);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(
        splitLines(r.err),
        (std::vector<std::string>{"quillset: Error! Unit not in Loader Mode! Exiting script"}));
    EXPECT_EQ(splitLines(r.out),
              (std::vector<std::string>{Found, Uploading, Reading, Cleared, Cleared}));
    for (const auto& l : unit.journalLines()) EXPECT_NE(l, "line never sent");
}

// With no answer to the probe the run never starts: exit code 2 and nothing on standard output.
TEST_F(RunFixture, NoUnitOnTheLineCannotStart) {
    writeScript("_SC \"x\"\n");
    SimUnit unit({"--silent"});
    ProcessResult r = run(unit);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(splitLines(r.err),
              (std::vector<std::string>{
                  "quillset: Error!! COM port communication failed. Please check RS232 "
                  "connection/INI settings. Exiting application"}));
}

// An unreadable script or an unknown option also gives exit code 2. The option error is matched as
// a prefix because more text can follow it.
TEST_F(RunFixture, UnreadableScriptOrBadWordsCannotStart) {
    SimUnit unit;
    ProcessResult r = E2eFixture::run({"--run", "missing.sld", "--port", unit.device()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "quillset: Error opening file missing.sld for read.\n");
    r = E2eFixture::run({"--run", "job.sld", "--speed", "9600"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err.rfind("quillset: unknown option --speed\n", 0), 0u);
}

// Four program runs at once, each with its own subfolder, unit, file size and seed. Each unit must
// have received exactly one header and exactly its own file.
TEST_F(RunFixture, FourRunsSideBySideEachLoadTheirOwnFiles) {
    constexpr int Units = 4;
    std::vector<std::unique_ptr<SimUnit>> units;
    std::vector<std::string> data;
    for (int i = 0; i < Units; ++i) {
        std::string sub = "job" + std::to_string(i);
        std::filesystem::create_directories(dir / sub);
        data.push_back(writeRandomFile((dir / sub / "f.bin").string(), 60000 + 777 * i, 40 + i));
        write(sub + "/job.sld", "_TC \"^M\"\n_LP 1\n_LF f.bin\n_LA " + std::to_string(i) +
                                    "000\n_LV unit" + std::to_string(i) + "\n_LD\n");
        units.push_back(std::make_unique<SimUnit>(std::vector<std::string>{"--baud", "115200"}));
    }
    // Each thread writes only its own slot, and all threads are joined before any result is read.
    std::vector<ProcessResult> results(Units);
    std::vector<std::thread> runs;
    for (int i = 0; i < Units; ++i)
        runs.emplace_back([&, i] {
            results[i] =
                runProcess({QS_QUILLSET_PATH, "--run", "job.sld", "--port", units[i]->device()}, {},
                           120000, (dir / ("job" + std::to_string(i))).string());
        });
    for (auto& t : runs) t.join();
    for (int i = 0; i < Units; ++i) {
        EXPECT_EQ(results[i].exitCode, 0) << i << results[i].err;
        auto headers = journalHeaders(*units[i]);
        ASSERT_EQ(headers.size(), 1u) << i;
        EXPECT_EQ(headers[0], "LF " + std::to_string(i) + "000 " + std::to_string(data[i].size()) +
                                  " " + hexOf(byteSum16(data[i])) + " UNIT" + std::to_string(i));
        EXPECT_TRUE(units[i]->loadData(1) == data[i]) << "unit " << i << " got other bytes";
    }
}

}  // namespace
}  // namespace qs::test
