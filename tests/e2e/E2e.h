/*
 * Helpers shared by the end-to-end tests. splitLines, hexOf and byteSum16 rebuild the header text
 * that journalHeaders pulls from the simulated unit's journal. E2eFixture gives each test an empty
 * folder of its own and runs the program binary there with the given arguments and environment.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/SimUnit.h"

namespace qs::test {

// Splits on '\n' only. A trailing newline adds no empty last entry, and CRLF lines keep their
// '\r'.
inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Lowercase hex without a prefix: 0x8000 gives "8000".
inline std::string hexOf(unsigned v) {
    std::ostringstream o;
    o << std::hex << v;
    return o.str();
}

// Sums the bytes as unsigned and keeps the low 16 bits. For example, 300 bytes of 0xFF sum to
// 76500, which wraps to 10964.
inline unsigned byteSum16(const std::string& bytes) {
    unsigned sum = 0;
    for (unsigned char c : bytes) sum += c;
    return sum & 0xFFFF;
}

inline std::vector<std::string> journalHeaders(const SimUnit& unit) {
    std::vector<std::string> headers;
    for (const auto& l : unit.journalLines())
        if (l.rfind("header ", 0) == 0) headers.push_back(l.substr(7));
    return headers;
}

// A fresh folder per test, where the program runs.
struct E2eFixture : ::testing::Test {
    std::filesystem::path dir;
    void SetUp() override {
        // The process id and test name keep folders apart across test processes. remove_all first
        // clears leftovers of an earlier run.
        dir = std::filesystem::temp_directory_path() /
              ("quillset-e2e-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    // Runs QS_QUILLSET_PATH in the test folder, with a default limit of 120 seconds.
    ProcessResult run(const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {}, int timeoutMs = 120000) {
        std::vector<std::string> argv = {QS_QUILLSET_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProcess(argv, env, timeoutMs, dir.string());
    }
};

}  // namespace qs::test
