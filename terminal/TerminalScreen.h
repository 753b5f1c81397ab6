#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace qs {

inline constexpr int TerminalRows = 16;
inline constexpr int TerminalColumns = 80;
inline constexpr int TerminalTabWidth = 8;  // tab stops at every eighth column

// The character screen of the terminal pane: 16 rows of 80 columns, no scrollback, a cursor, and
// the plain teletype rules. Characters are 8-bit (Windows code page 1252) and stored as received.
//
// Teletype rules: bytes 32 and above (except 127) are written at the cursor; 7 rings the bell,
// 8 moves one column left (not past column 0), 9 moves to the next tab stop (at most the last
// column), 10 moves one row down (the screen scrolls up one row at the bottom) and 13 moves to
// column 0. Every other control character, and 127, is ignored.
//
// A character written in the last column leaves the cursor there with a wrap pending: the next
// printable character goes to column 0 of the next row. A carriage return, line feed or backspace
// cancels the pending wrap, so a full 80-character line ended by CR LF takes one row, and
// backspace, space, backspace erases the character in the last column.
class TerminalScreen {
  public:
    static constexpr char Blank = ' ';

    TerminalScreen();

    // Applies the teletype rules to received bytes, in order.
    void feed(const char* data, size_t count);
    // Blank screen, cursor at the top left.
    void clear();

    char at(int row, int column) const { return rows_[row][column]; }
    std::string_view row(int row) const { return {rows_[row].data(), rows_[row].size()}; }
    int cursorRow() const { return row_; }
    int cursorColumn() const { return column_; }

    // Rows whose characters changed since the last call, bit r for row r; a scroll marks every
    // row. The view repaints these rows and the old and new cursor cells.
    uint32_t takeChangedRows();
    // Grows with every change of the characters or the cursor.
    uint64_t changeCount() const { return changes_; }

    // Called for every bell character (7).
    std::function<void()> onBell;

  private:
    using Row = std::array<char, TerminalColumns>;
    static_assert(TerminalRows <= 32, "changed rows are kept as bits of a 32-bit word");

    void write(char c);
    void backspace();
    void tab();
    void lineFeed();
    void carriageReturn();
    void markRow(int row) { changedRows_ |= uint32_t{1} << row; }

    std::array<Row, TerminalRows> rows_{};
    int row_ = 0;
    int column_ = 0;
    bool wrapPending_ = false;
    uint32_t changedRows_ = 0;
    uint64_t changes_ = 0;
};

}  // namespace qs
