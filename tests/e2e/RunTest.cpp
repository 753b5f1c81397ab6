// quillset --run against the simulated unit: what the unit received, byte for byte, and what the
// program printed and returned.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>

#include "tests/support/SimUnit.h"

namespace qs::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::string hex(unsigned v) {
    std::ostringstream o;
    o << std::hex << v;
    return o.str();
}

unsigned checksum(const std::string& bytes) {
    unsigned sum = 0;
    for (unsigned char c : bytes) sum += c;
    return sum & 0xFFFF;
}

struct RunFixture : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("quillset-e2e-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    void writeScript(const std::string& text) { std::ofstream(dir / "job.sld") << text; }

    ProcessResult run(const SimUnit& unit, int timeoutMs = 120000) {
        return runProcess({QS_QUILLSET_PATH, "--run", "job.sld", "--port", unit.device()}, {},
                          timeoutMs, dir.string());
    }
};

TEST_F(RunFixture, LoadsEveryFileExactlyAndBranchesOnTheAnswer) {
    struct File {
        std::string name;
        size_t size;
        std::string bytes;
    };
    std::vector<File> files = {{"empty.bin", 0, {}},       {"one.bin", 1, {}},
                               {"b1999.bin", 1999, {}},    {"b2000.bin", 2000, {}},
                               {"b4500.bin", 4500, {}},    {"mega.bin", 1000000, {}}};
    uint32_t seed = 7;
    for (auto& f : files) f.bytes = writeRandomFile((dir / f.name).string(), f.size, seed++);
    // Bytes that sum past 65535: the checksum wraps.
    files.push_back({"ff.bin", 300, std::string(300, '\xff')});
    std::ofstream(dir / "ff.bin", std::ios::binary) << files.back().bytes;
    ASSERT_EQ(checksum(files.back().bytes), 10964u);

    std::string script =
        "; switch to loader mode, ask, branch, load\n"
        "_TC \"^M\"\n"
        "_QC \"ver\"\n"
        "_CS \"2.4\" _SC \"branch-taken\"\n"
        "_CE \"9.9\" _SC \"branch-not-taken\"\n"
        "_LP 1\n";
    int address = 0x8000;
    for (const auto& f : files) {
        script += "  _LF " + f.name + "\r\n_LA " + hex(address) + "\n_LV v" +
                  std::to_string(f.size) + "\n_LD\n";
        address += 0x1000;
    }
    writeScript(script);

    SimUnit unit({"--answer", "ver=\\r\\nQS-UNIT 2.4 loader\\r\\n"});
    ProcessResult r = run(unit);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                                "status: Established communication on COM 1",
                                "status: Uploading file(s). Please wait....",
                                "status: Reading script file. Please wait....",
                                "status: SUCCESS. Reading script file complete",
                                "status:  ",
                            }));

    auto journal = unit.journalLines();
    std::vector<std::string> headers;
    for (const auto& l : journal)
        if (l.rfind("header ", 0) == 0) headers.push_back(l.substr(7));
    ASSERT_EQ(headers.size(), files.size());
    address = 0x8000;
    for (size_t k = 0; k < files.size(); ++k) {
        const auto& f = files[k];
        EXPECT_EQ(headers[k], "LF " + hex(address) + " " + std::to_string(f.size) + " " +
                                  hex(checksum(f.bytes)) + " V" + std::to_string(f.size))
            << f.name;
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
