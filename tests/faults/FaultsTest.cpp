// quillset --run against a unit that misbehaves: flow held off, line dropped, a query flooded,
// the load file changed under the run, garbage on the line. Every run is bounded; each case
// checks the exit code, the exact lines printed and what the unit received.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/faults/FaultRig.h"

namespace qs::test {
namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.rfind(prefix, 0) == 0;
}

const std::string Found = "status: Established communication on COM 1";
const std::string Uploading = "status: Uploading file(s). Please wait....";
const std::string Reading = "status: Reading script file. Please wait....";
const std::string Success = "status: SUCCESS. Reading script file complete";
const std::string Unsuccessful = "status: Unsuccessful. Upload terminated by user/error(s).";
const std::string Cleared = "status:  ";
const std::vector<std::string> RanToEnd = {Found, Uploading, Reading, Success, Cleared};
const std::vector<std::string> Stopped = {Found, Uploading, Reading, Unsuccessful, Cleared};

const std::string Closing = std::string("quillset: ") + ClosingText;
const std::string NeverEmpties =
    "quillset: Error! Output Buffer never empties. Check RS232 connection. Cancel upload.";
const std::string CtsNotSet =
    "quillset: Error! CTS line not set. Check RS232 connection. Cancel upload.";
const std::string Watchdog =
    "quillset: Timeout error! RS232 connection failure! Please check RS232 connection. Exiting "
    "script.";
const std::string Cancel = std::string("quillset: Upload cancelled/incomplete!!! Upload for ") +
                           LoadFileName + " section was incomplete.";
const std::string NoPromptAfter =
    "quillset: Error! Unable to receive prompt after upload. Upload unsuccessful. Exiting script.";
const std::string Shorter = std::string("quillset: Error! File ") + LoadFileName +
                            " has become shorter since its checksum was computed. Cancel upload.";
// The text ends with a carriage return, which the console shows as a space.
const std::string OpenError = std::string("quillset: Error opening ") + LoadFileName + ". ";
const std::string PortFailureDuring =
    "quillset: Error! Communications port failure during upload: ";
const std::string PortFailureAfter = "quillset: Error! Communications port failure after upload: ";

// The load header the unit must have seen for the case's file.
std::string headerFor(const std::string& bytes) {
    unsigned sum = 0;
    for (unsigned char c : bytes) sum += c;
    std::ostringstream h;
    h << "LF 8000 " << bytes.size() << ' ' << std::hex << (sum & 0xFFFF) << " V1";
    return h.str();
}

std::vector<std::string> journalWith(const SimUnit& unit, const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& l : unit.journalLines())
        if (startsWith(l, prefix)) found.push_back(l);
    return found;
}

// Runs the case and checks what every case must hold: bounded, no crash, a defined exit code.
std::unique_ptr<CaseRun> runBounded(const std::string& name) {
    auto r = runCase(faultCase(name));
    EXPECT_FALSE(r->run.process.timedOut) << name << " overran its bound";
    EXPECT_TRUE(r->run.process.exitCode >= 0 && r->run.process.exitCode <= 2)
        << name << " ended with " << r->run.process.exitCode;
    return r;
}

// The unit received exactly the file once, and checked it.
void expectLoadedExactly(const CaseRun& r) {
    auto loads = journalWith(*r.unit, "load ");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_TRUE(loads[0].ends_with(" ok")) << loads[0];
    EXPECT_TRUE(r.unit->loadData(1) == r.file) << "the unit did not get the file's bytes";
}

// What the unit got is the start of the file, followed at most by the carriage returns of the
// prompt tests after the transfer: nothing was put in place of missing bytes.
void expectNoFiller(const CaseRun& r) {
    std::string got = r.unit->loadData(1);
    size_t trailingCr = 0;
    while (!got.empty() && got.back() == '\r' && trailingCr < 3) {
        got.pop_back();
        ++trailingCr;
    }
    ASSERT_LE(got.size(), r.file.size());
    EXPECT_TRUE(r.file.compare(0, got.size(), got) == 0) << "the unit got bytes not in the file";
    for (const auto& l : journalWith(*r.unit, "load "))
        EXPECT_FALSE(l.ends_with(" ok")) << "an incomplete transfer passed the unit's check: " << l;
}

// --- flow held off between blocks ---------------------------------------------------------------

struct HoldRow {
    std::string name;
    int exitCode;
    std::vector<std::string> err;
};

void PrintTo(const HoldRow& row, std::ostream* os) {
    *os << row.name;
}

class HoldFlow : public ::testing::TestWithParam<HoldRow> {};

TEST_P(HoldFlow, ShortHoldsPassAndAStuckLineCancels) {
    const HoldRow& row = GetParam();
    auto r = runBounded(row.name);
    const auto& p = r->run.process;
    EXPECT_EQ(p.exitCode, row.exitCode) << p.err;
    EXPECT_EQ(linesOf(p.err), row.err);
    EXPECT_EQ(linesOf(p.out), row.exitCode == 0 ? RanToEnd : Stopped);
    EXPECT_EQ(journalWith(*r->unit, "header "),
              std::vector<std::string>{"header " + headerFor(r->file)});
    if (row.exitCode == 0)
        expectLoadedExactly(*r);
    else
        expectNoFiller(*r);
}

// The drain wait allows 900 passes plus twice a block's line time: 1248 passes at 115200 baud,
// about 1.3 s. A hold of 300 ms fits; one of 6000 ms does not.
INSTANTIATE_TEST_SUITE_P(
    Faults, HoldFlow,
    ::testing::Values(HoldRow{"hold-300ms-10kB", 0, {Closing}},
                      HoldRow{"hold-300ms-40kB", 0, {Closing}},
                      HoldRow{"hold-6000ms-40kB", 1, {NeverEmpties, Cancel, NoPromptAfter}}),
    [](const auto& info) {
        std::string n = info.param.name;
        std::replace(n.begin(), n.end(), '-', '_');
        return n;
    });

// --- the line drops during a transfer ---------------------------------------------------------

class LineDrop : public ::testing::TestWithParam<std::string> {};

TEST_P(LineDrop, EndsCancelledWithoutHanging) {
    auto r = runBounded(GetParam());
    const auto& p = r->run.process;
    EXPECT_EQ(p.exitCode, 1) << p.err;
    EXPECT_EQ(linesOf(p.out), Stopped);
    // The failure is told; nothing else is. The closing _DM never runs.
    auto err = linesOf(p.err);
    EXPECT_FALSE(err.empty()) << "a broken transfer ended without a word";
    // At most the port's failure and then the cancel message; never a message that blames the
    // output buffer or CTS for a line that is gone.
    EXPECT_LE(err.size(), 2u) << p.err;
    for (const auto& line : err)
        EXPECT_TRUE(line == Cancel || startsWith(line, PortFailureDuring) ||
                    startsWith(line, PortFailureAfter))
            << "unexpected line: " << line;
    // The unit got the file's first N bytes and then lost the line.
    const auto drops = journalWith(*r->unit, "drop ");
    ASSERT_EQ(drops.size(), 1u);
    const size_t at = std::stoul(drops[0].substr(5));
    EXPECT_TRUE(r->unit->loadData(1) == r->file.substr(0, at));
    EXPECT_TRUE(r->unit->waitForExit(1000)) << "the unit did not close the line";
    // While the program was still sending, the transfer itself broke off: the cancel message.
    if (GetParam() != "drop-at-1999-after-handover") {
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err.back(), Cancel) << p.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, LineDrop,
                         ::testing::Values("drop-at-0", "drop-at-1", "drop-at-1999", "drop-at-2000",
                                           "drop-at-500000", "drop-at-1999-after-handover"),
                         [](const auto& info) {
                             std::string n = info.param;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

// --- a query answered by a flood ---------------------------------------------------------------

TEST(Faults, AQueryFloodedWithoutAPromptEndsAtTheWatchdog) {
    auto r = runBounded("flood-query");
    const auto& p = r->run.process;
    EXPECT_EQ(p.exitCode, 1);
    EXPECT_EQ(linesOf(p.err), std::vector<std::string>{Watchdog});
    EXPECT_EQ(linesOf(p.out), Stopped);
    // The script stopped at the query: no header went out.
    EXPECT_TRUE(journalWith(*r->unit, "header ").empty());
    EXPECT_EQ(journalWith(*r->unit, "line ver"), std::vector<std::string>{"line ver"});
}

// --- the load file changes between _LA and _LD -------------------------------------------------

TEST(Faults, ADeletedFileIsReportedAndTheScriptGoesOn) {
    auto r = runBounded("file-deleted");
    ASSERT_TRUE(r->changed) << "the file was not deleted during the run";
    const auto& p = r->run.process;
    // An unreadable file only shows its message: the script goes on to its end, exit 0.
    EXPECT_EQ(p.exitCode, 0);
    EXPECT_EQ(linesOf(p.err), (std::vector<std::string>{OpenError, Closing}));
    EXPECT_EQ(linesOf(p.out), RanToEnd);
    // The header had gone out; no file byte followed, and nothing passed for a load.
    EXPECT_EQ(journalWith(*r->unit, "header "),
              std::vector<std::string>{"header " + headerFor(r->file)});
    EXPECT_TRUE(journalWith(*r->unit, "load ").empty());
    EXPECT_EQ(r->unit->loadData(1), "");
}

TEST(Faults, AShortenedFileCancelsWithoutFiller) {
    auto r = runBounded("file-truncated");
    ASSERT_TRUE(r->changed) << "the file was not cut during the run";
    const auto& p = r->run.process;
    EXPECT_EQ(p.exitCode, 1);
    EXPECT_EQ(linesOf(p.err), (std::vector<std::string>{Shorter, Cancel}));
    EXPECT_EQ(linesOf(p.out), Stopped);
    // 2001 bytes announced, 2000 sent; the unit took the first prompt test's carriage return as
    // the last byte, and its checksum failed.
    std::string expected = r->file.substr(0, 2000) + "\r";
    EXPECT_TRUE(r->unit->loadData(1) == expected);
    auto loads = journalWith(*r->unit, "load ");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_TRUE(startsWith(loads[0], "load 1 received=2001 expected=2001 ")) << loads[0];
    EXPECT_TRUE(loads[0].ends_with(" bad")) << loads[0];
}

// --- garbage on the line -----------------------------------------------------------------------

class Noise : public ::testing::TestWithParam<std::string> {};

TEST_P(Noise, NoCrashNoHangAndEveryLoadExact) {
    auto r = runBounded(GetParam());
    const auto& p = r->run.process;
    EXPECT_TRUE(p.exitCode == 0 || p.exitCode == 1) << p.exitCode;
    auto loads = journalWith(*r->unit, "load ");
    for (size_t k = 0; k < loads.size(); ++k) {
        EXPECT_TRUE(loads[k].ends_with(" ok")) << loads[k];
        EXPECT_TRUE(r->unit->loadData(static_cast<int>(k + 1)) == r->file);
    }
    if (GetParam() == "noise-loader-mode") {
        // Noise can only add prompt characters; a unit in loader mode gets the file.
        EXPECT_EQ(p.exitCode, 0) << p.err;
        EXPECT_EQ(linesOf(p.err), std::vector<std::string>{Closing});
        EXPECT_EQ(linesOf(p.out), RanToEnd);
        expectLoadedExactly(*r);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, Noise, ::testing::Values("noise-app-mode", "noise-loader-mode"),
                         [](const auto& info) {
                             std::string n = info.param;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

}  // namespace
}  // namespace qs::test
