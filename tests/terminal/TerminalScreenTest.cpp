/*
 * Checks TerminalScreen's teletype rules by feeding bytes and comparing the resulting rows and
 * cursor. lines turns the screen into TerminalRows strings without trailing blanks, and padded
 * extends the expected rows to the same count, so each case lists only its top rows. The
 * parameterised cases cover printable bytes, each control character, tab stops, wrapping at column
 * 80 and scrolling at the bottom. Separate tests check that byte-at-a-time feeding matches a
 * single feed, that the bell callback fires, and how the changed-row mask and the change counter
 * behave.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "terminal/TerminalScreen.h"

namespace qs {
namespace {

// The screen as 16 lines without their trailing blanks.
std::vector<std::string> lines(const TerminalScreen& screen) {
    std::vector<std::string> out;
    for (int r = 0; r < TerminalRows; ++r) {
        std::string line(screen.row(r));
        // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
        // line is erased and the row becomes "".
        line.erase(line.find_last_not_of(' ') + 1);
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> padded(std::vector<std::string> rows) {
    // Missing rows become empty strings, matching what lines() gives for blank rows.
    rows.resize(TerminalRows);
    return rows;
}

std::string repeat(char c, int n) {
    return std::string(static_cast<size_t>(n), c);
}

struct TeletypeCase {
    const char* name;
    std::string input;
    std::vector<std::string> rows;  // the first rows; the rest blank
    int cursorRow;
    int cursorColumn;
};

// Names the case in test output (and keeps the test names that CTest lists stable).
void PrintTo(const TeletypeCase& c, std::ostream* os) {
    *os << c.name;
}

// numberedLines(3) is "L0\r\nL1\r\nL2\r\n"; numberedRows(first, last) gives the rows
// "L<first>".."L<last>" those lines leave on screen.
std::string numberedLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "L" + std::to_string(i) + "\r\n";
    return text;
}

std::vector<std::string> numberedRows(int first, int last) {
    std::vector<std::string> rows;
    for (int i = first; i <= last; ++i) rows.push_back("L" + std::to_string(i));
    return rows;
}

// Tab stops fall every 8 columns and stop at column 79. After the 80th character the cursor stays
// on column 79 until the next printable byte wraps it, so a CR LF there moves down only one row,
// and "\b \b" clears column 79 and leaves the cursor on it. Escape is dropped but "[2J" is
// printed. Seventeen CR LFs from row 0 scroll L0 and L1 off and leave the cursor at row 15, column
// 0.
const std::vector<TeletypeCase> Cases = {
    {"printable", "Hello, unit #", {"Hello, unit #"}, 0, 13},
    {"code page bytes stored as received", "\xE9\x80\xFF", {"\xE9\x80\xFF"}, 0, 3},
    {"carriage return", "abc\rX", {"Xbc"}, 0, 1},
    {"line feed keeps the column", "abc\nX", {"abc", "   X"}, 1, 4},
    {"backspace", "abc\bX", {"abX"}, 0, 3},
    {"backspace stops at column 0", "a\b\b\bX", {"X"}, 0, 1},
    {"erase sequence", "abc\b \b", {"ab"}, 0, 2},
    {"tab from column 0", "\tX", {repeat(' ', 8) + "X"}, 0, 9},
    {"tab from a stop", "abcdefgh\tX", {"abcdefgh" + repeat(' ', 8) + "X"}, 0, 17},
    {"tab stops at the last column", repeat('a', 75) + "\t\tX", {repeat('a', 75) + "    X"}, 0, 79},
    {"form feed ignored",
     "a\x0c"
     "b",
     {"ab"},
     0,
     2},
    {"escape ignored", "a\x1b[2Jb", {"a[2Jb"}, 0, 5},
    {"nul ignored", std::string("a\0b", 3), {"ab"}, 0, 2},
    {"delete ignored",
     "a\x7f"
     "b",
     {"ab"},
     0,
     2},
    {"other controls ignored",
     "a\x01\x0b\x1f"
     "b",
     {"ab"},
     0,
     2},
    {"wrap after the last column", repeat('x', 80) + "Y", {repeat('x', 80), "Y"}, 1, 1},
    {"full line then CR LF takes one row", repeat('x', 80) + "\r\nZ", {repeat('x', 80), "Z"}, 1, 1},
    {"erase in the last column", repeat('x', 80) + "\b \b", {repeat('x', 79)}, 0, 79},
    {"scroll at the bottom", numberedLines(17), padded(numberedRows(2, 16)), 15, 0},
    {"wrap on the bottom row scrolls", numberedLines(15) + repeat('w', 81), padded([] {
         // Fifteen lines leave the cursor on row 15; the 80 w's fill it, and the 81st wraps,
         // scrolls L0 off and lands alone on row 15.
         auto rows = numberedRows(1, 14);
         rows.push_back(repeat('w', 80));
         rows.push_back("w");
         return rows;
     }()),
     15, 1},
};

class TeletypeRules : public testing::TestWithParam<TeletypeCase> {};

// The whole input goes in one call, and all 16 rows are compared, so nothing may leak into rows a
// case leaves blank.
TEST_P(TeletypeRules, Apply) {
    const TeletypeCase& c = GetParam();
    TerminalScreen screen;
    screen.feed(c.input.data(), c.input.size());
    EXPECT_EQ(lines(screen), padded(c.rows));
    EXPECT_EQ(screen.cursorRow(), c.cursorRow);
    EXPECT_EQ(screen.cursorColumn(), c.cursorColumn);
}

// gtest parameter names allow only letters, digits and underscores, so every other character
// becomes '_', e.g. "tab from a stop" becomes tab_from_a_stop.
INSTANTIATE_TEST_SUITE_P(Screen, TeletypeRules, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<TeletypeCase>& info) {
                             std::string name;
                             for (char ch : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// The text mixes scrolling, a 170-character run over three rows, backspaces, a tab, a bell and an
// escape; one byte per feed must match the single feed, so no rule may depend on where a chunk
// ends.
TEST(TerminalScreen, ChunksGiveTheSameScreenAsOneFeed) {
    std::string text = numberedLines(20) + repeat('q', 170) + "\b\b\tZ\x07\x1b";
    TerminalScreen whole;
    whole.feed(text.data(), text.size());
    TerminalScreen bytewise;
    for (char c : text) bytewise.feed(&c, 1);
    EXPECT_EQ(lines(bytewise), lines(whole));
    EXPECT_EQ(bytewise.cursorRow(), whole.cursorRow());
    EXPECT_EQ(bytewise.cursorColumn(), whole.cursorColumn());
}

// Each BEL calls onBell once; "ab" stays adjacent, so the bell neither writes a cell nor moves the
// cursor.
TEST(TerminalScreen, BellCallsBackAndDrawsNothing) {
    TerminalScreen screen;
    int bells = 0;
    screen.onBell = [&] { ++bells; };
    screen.feed(
        "a\x07\x07"
        "b",
        4);
    EXPECT_EQ(bells, 2);
    EXPECT_EQ(lines(screen)[0], "ab");
}

// takeChangedRows returns a mask with bit r set for each row written since the last call, then
// clears it; this first call drains whatever construction left. Two line feeds and "ab" write only
// row 2, giving 1 << 2 = 4, and a repeat call gives 0.
TEST(TerminalScreen, ChangedRowsNameWhatToRepaint) {
    TerminalScreen screen;
    screen.takeChangedRows();
    const uint32_t all = (uint32_t{1} << TerminalRows) - 1;

    screen.feed("\n\nab", 4);
    EXPECT_EQ(screen.takeChangedRows(), uint32_t{1} << 2);
    EXPECT_EQ(screen.takeChangedRows(), 0u);

    // A carriage return moves only the cursor: no row bit, yet changeCount rises.
    const uint64_t before = screen.changeCount();
    screen.feed("\r", 1);  // cursor only
    EXPECT_EQ(screen.takeChangedRows(), 0u);
    EXPECT_GT(screen.changeCount(), before);

    // Form feed and escape are ignored entirely and do not raise the counter.
    const uint64_t unchanged = screen.changeCount();
    screen.feed("\x0c\x1b", 2);
    EXPECT_EQ(screen.changeCount(), unchanged);

    // Sixteen line feeds from row 2 pass the bottom and scroll, marking every row: the mask is
    // 0xFFFF for 16 rows.
    const std::string down = repeat('\n', TerminalRows);  // reaches the bottom and scrolls
    screen.feed(down.data(), down.size());
    EXPECT_EQ(screen.takeChangedRows(), all);
}

}  // namespace
}  // namespace qs
