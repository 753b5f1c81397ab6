/*
 * Keeps the 16×80 character grid and cursor, and applies the teletype rules to each received byte.
 * Every character or cursor change bumps changes_, and a row whose characters changed sets its bit
 * in changedRows_, which the view reads and clears with takeChangedRows. A character in the last
 * column sets wrapPending_ instead of moving the cursor, and the next write resolves it with a
 * line feed.
 */
#include "terminal/TerminalScreen.h"

#include <algorithm>

namespace qs {

namespace {

constexpr unsigned char Bell = 7;
constexpr unsigned char Backspace = 8;
constexpr unsigned char Tab = 9;
constexpr unsigned char LineFeed = 10;
constexpr unsigned char CarriageReturn = 13;
constexpr unsigned char FirstPrintable = 32;
constexpr unsigned char Delete = 127;

constexpr int LastRow = TerminalRows - 1;
constexpr int LastColumn = TerminalColumns - 1;
// One bit per row: with 16 rows this is 0xFFFF. The 32-row case is separate because shifting a
// 32-bit value by 32 is undefined.
constexpr uint32_t AllRows = TerminalRows == 32 ? ~uint32_t{0} : (uint32_t{1} << TerminalRows) - 1;

}  // namespace

TerminalScreen::TerminalScreen() {
    // clear marks every row changed, so the first repaint draws the whole screen.
    clear();
}

void TerminalScreen::clear() {
    for (Row& r : rows_) r.fill(Blank);
    row_ = 0;
    column_ = 0;
    wrapPending_ = false;
    changedRows_ = AllRows;
    ++changes_;
}

void TerminalScreen::feed(const char* data, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        // Bytes 0x80 to 0xFF count as printable and are stored unchanged.
        if (byte >= FirstPrintable && byte != Delete) {
            write(data[i]);
            continue;
        }
        switch (byte) {
            case Bell:
                if (onBell) onBell();
                break;
            case Backspace:
                backspace();
                break;
            case Tab:
                tab();
                break;
            case LineFeed:
                lineFeed();
                break;
            case CarriageReturn:
                carriageReturn();
                break;
            default:  // every other control character is ignored
                break;
        }
    }
}

uint32_t TerminalScreen::takeChangedRows() {
    const uint32_t rows = changedRows_;
    changedRows_ = 0;
    return rows;
}

void TerminalScreen::write(char c) {
    // Example: the 80th character lands in column 79 and sets the pending wrap. The 81st first
    // moves to column 0 of the next row, scrolling if it is at the bottom.
    if (wrapPending_) {
        wrapPending_ = false;
        column_ = 0;
        lineFeed();
    }
    rows_[row_][column_] = c;
    markRow(row_);
    if (column_ == LastColumn)
        wrapPending_ = true;
    else
        ++column_;
    ++changes_;
}

// Moves only the cursor, so no row is marked. With a wrap pending, backspace, space, backspace
// blanks column 79 and leaves the cursor there with no wrap pending.
void TerminalScreen::backspace() {
    // With a wrap pending the cursor stands, in effect, one past the last column.
    if (wrapPending_)
        wrapPending_ = false;
    else if (column_ > 0)
        --column_;
    ++changes_;
}

void TerminalScreen::tab() {
    if (wrapPending_) return;
    // Moves to the next multiple of 8, capped at the last column: column 5 goes to 8, and 76 and
    // 79 go to 79. With a wrap pending, a tab does nothing at all.
    column_ = std::min((column_ / TerminalTabWidth + 1) * TerminalTabWidth, LastColumn);
    ++changes_;
}

void TerminalScreen::lineFeed() {
    wrapPending_ = false;
    // The column is kept; only a carriage return resets it.
    if (row_ < LastRow) {
        ++row_;
    } else {
        // Scrolling shifts every row up, so every row is marked changed.
        std::move(rows_.begin() + 1, rows_.end(), rows_.begin());
        rows_[LastRow].fill(Blank);
        changedRows_ = AllRows;
    }
    ++changes_;
}

void TerminalScreen::carriageReturn() {
    wrapPending_ = false;
    column_ = 0;
    ++changes_;
}

}  // namespace qs
