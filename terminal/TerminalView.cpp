/*
 * Shows a TerminalScreen in a scrollable Qt widget and turns key presses into bytes for the port.
 * receive feeds bytes to the screen and scrolls to keep the cursor visible. It then repaints only
 * the changed rows and the old and new cursor cells, or everything when the view scrolled. Cell
 * size comes from font metrics in layoutCells, and every position is derived from origin(). Key
 * presses go through typedBytes to code page 1252, then byte by byte to terminalKeyTyped with the
 * portOpen and sendBytes callbacks, while a timer blinks the block cursor.
 */
#include "terminal/TerminalView.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <cmath>

#include "terminal/Cp1252.h"

namespace qs {

namespace {

constexpr int Margin = 2;  // pixels between the frame and the first cell
const QString PreferredFace = QStringLiteral("Courier New");
constexpr char CarriageReturn = 13;

QString rowText(std::string_view bytes) {
    // Starts as all spaces, so bytes with nothing to draw stay blank. There is one QChar per
    // column, which drawRow relies on when indexing.
    QString text(static_cast<qsizetype>(bytes.size()), QLatin1Char(' '));
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char32_t code = cp1252ToUnicode(static_cast<unsigned char>(bytes[i]));
        // The code page's undefined bytes map to control code points: nothing to draw.
        if (code >= 0x80 && code < 0xA0) continue;
        // Every code point this code page yields fits in 16 bits, so the char16_t cast loses
        // nothing.
        text[static_cast<qsizetype>(i)] = QChar(static_cast<char16_t>(code));
    }
    return text;
}

// The bytes one key press types, in code page 1252; empty when it types nothing.
std::string typedBytes(const QKeyEvent& event) {
    // Return and Enter send CR, Backspace sends 8 for the backspace rule, and Delete sends
    // nothing.
    switch (event.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return std::string(1, CarriageReturn);
        case Qt::Key_Backspace:
            return std::string(1, BackspaceKey);
        case Qt::Key_Delete:  // a command key, not a character
            return {};
        default:
            break;
    }
    const Qt::KeyboardModifiers mods = event.modifiers();
    // Alt with a letter selects a menu; Ctrl+Alt is AltGr on some keyboards and types.
    if ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier)) return {};
    const QString text = event.text();
    // Ctrl with a letter for which the platform gives no text becomes the control code: Ctrl+C
    // gives 3.
    if (text.isEmpty() && (mods & Qt::ControlModifier) && event.key() >= Qt::Key_A &&
        event.key() <= Qt::Key_Z)
        return std::string(1, static_cast<char>(event.key() - Qt::Key_A + 1));
    std::string bytes;
    // Characters the code page lacks are dropped; a key typing only such characters yields nothing
    // and is ignored by the caller.
    for (QChar ch : text)
        if (auto byte = unicodeToCp1252(ch.unicode())) bytes.push_back(static_cast<char>(*byte));
    return bytes;
}

// Moves a scroll bar so that [start, end) of the content lies within a window of extent pixels.
void reveal(QScrollBar* bar, int start, int end, int extent) {
    // Example: with value 0 and extent 100, the range [120, 140) scrolls to 40, putting its end at
    // the bottom edge. A range already in view leaves the bar alone.
    if (start < bar->value())
        bar->setValue(start);
    else if (end > bar->value() + extent)
        bar->setValue(end - extent);
}

}  // namespace

QColor toQColor(TerminalColour colour) {
    const Rgb rgb = rgbOf(colour);
    return QColor(rgb.red, rgb.green, rgb.blue);
}

// Compares the advance of 'M' with a narrow letter, a wide letter, punctuation, a digit and a
// space; any difference counts as proportional.
bool isMonospaced(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(QLatin1Char('M'));
    for (QChar ch : QStringLiteral("iW.0 "))
        if (metrics.horizontalAdvance(ch) != width) return false;
    return true;
}

QFont defaultTerminalFont() {
    // Where Courier New is missing the font system substitutes its nearest face, often a
    // metric-compatible one; a proportional substitute is not taken.
    QFont font(PreferredFace);
    font.setPixelSize(TerminalFontPixels);
    // Otherwise the platform's fixed-pitch font is used at the same pixel size.
    if (isMonospaced(font)) return font;
    font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(TerminalFontPixels);
    return font;
}

TerminalView::TerminalView(QWidget* parent)
    : QAbstractScrollArea(parent),
      background_(toQColor(DefaultBackgroundColour)),
      text_(toQColor(DefaultTextColour)) {
    // Strong focus lets the pane take focus by Tab and by click, so it receives key presses.
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Every pixel is painted here, in the pane's own background colour.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setCursor(Qt::IBeamCursor);

    // Each bell character beeps as it is fed.
    screen_.onBell = [] { QApplication::beep(); };

    font_ = defaultTerminalFont();
    // Cell metrics and scroll ranges must exist before the first paint or receive.
    layoutCells();

    blink_.setInterval(CursorBlinkMs);
    connect(&blink_, &QTimer::timeout, this, &TerminalView::blinkCursor);
    blink_.start();
}

void TerminalView::receive(const char* data, size_t count) {
    // Nothing fed means nothing to repaint.
    if (count == 0) return;
    screen_.feed(data, count);
    // Taking the bits clears them, so each change is repainted once.
    const uint32_t rows = screen_.takeChangedRows();
    const QPoint cursor(screen_.cursorColumn(), screen_.cursorRow());

    const int hBefore = horizontalScrollBar()->value();
    const int vBefore = verticalScrollBar()->value();
    // followCursor may move the scroll bars; comparing the values before and after tells whether
    // cell positions shifted.
    followCursor();
    if (horizontalScrollBar()->value() != hBefore || verticalScrollBar()->value() != vBefore) {
        // The view moved: everything is drawn anew.
        paintedCursor_ = cursor;
        redrawAll();
        return;
    }

    // Each changed row is dirtied across the full viewport width, so margins within its band are
    // repainted too.
    QRegion dirty;
    const QPointF o = origin();
    for (int r = 0; r < TerminalRows; ++r) {
        if (!(rows & (uint32_t{1} << r))) continue;
        const int top = static_cast<int>(std::floor(o.y())) + r * cellHeight_;
        dirty += QRect(0, top, viewport()->width(), cellHeight_);
    }
    // The old cell erases the previous cursor block and the new cell draws it; paintedCursor_
    // records where the block now is.
    if (cursor != paintedCursor_) {
        dirty += cellRect(paintedCursor_.y(), paintedCursor_.x());
        dirty += cellRect(cursor.y(), cursor.x());
        paintedCursor_ = cursor;
    }
    if (dirty.isEmpty()) return;
    // With immediateRepaint_ set, painting happens at once; otherwise update queues it and Qt
    // merges repeated requests.
    if (immediateRepaint_)
        viewport()->repaint(dirty);
    else
        viewport()->update(dirty);
}

void TerminalView::setBackgroundColour(const QColor& colour) {
    background_ = colour;
    redrawAll();
}

void TerminalView::setTextColour(const QColor& colour) {
    text_ = colour;
    redrawAll();
}

void TerminalView::setBackgroundItem(TerminalColourItem item) {
    setBackgroundColour(toQColor(backgroundColourFor(item)));
}

void TerminalView::setTextItem(TerminalColourItem item) {
    setTextColour(toQColor(textColourFor(item)));
}

// A new font changes the cell size, so the scroll ranges, the size hint and every pixel are
// redone.
void TerminalView::setTerminalFont(const QFont& font) {
    font_ = font;
    layoutCells();
    updateGeometry();
    redrawAll();
}

// Rounds outward to whole pixels. With origin x 2, cell width 7.8 and column 3, left is 25.4, so x
// is 25 and right is ceil(33.2) = 34, a width of 9. Neighbouring cells may share a pixel column.
QRect TerminalView::cellRect(int row, int column) const {
    const QPointF o = origin();
    const qreal left = o.x() + column * cellWidth_;
    const int x = static_cast<int>(std::floor(left));
    const int right = static_cast<int>(std::ceil(left + cellWidth_));
    const int y = static_cast<int>(std::floor(o.y())) + row * cellHeight_;
    return QRect(x, y, right - x, cellHeight_);
}

QSize TerminalView::viewportSizeHint() const {
    return contentSize();
}

// The width rounds up the fractional grid width: 80 columns of 7.8 pixels plus two 2-pixel margins
// give 628.
QSize TerminalView::contentSize() const {
    return QSize(static_cast<int>(std::ceil(TerminalColumns * cellWidth_)) + 2 * Margin,
                 TerminalRows * cellHeight_ + 2 * Margin);
}

// Viewport position of row 0, column 0: scrolling right by h moves the grid h pixels left.
QPointF TerminalView::origin() const {
    return QPointF(Margin - horizontalScrollBar()->value(), Margin - verticalScrollBar()->value());
}

void TerminalView::layoutCells() {
    drawingFont_ = font_;
    // Kerning off keeps each glyph at the advance the cell width assumes, so a row drawn as one
    // string stays on the grid.
    drawingFont_.setKerning(false);
    const QFontMetricsF metrics(drawingFont_);
    fixedPitch_ = isMonospaced(drawingFont_);
    // A proportional face is drawn one glyph per cell, as wide as its widest common letter.
    cellWidth_ = metrics.horizontalAdvance(QLatin1Char(fixedPitch_ ? 'M' : 'W'));
    cellHeight_ = static_cast<int>(std::ceil(metrics.lineSpacing()));
    ascent_ = static_cast<int>(std::round(metrics.ascent()));
    // Glyphs may reach this far into the next row when a face's line spacing is tight.
    overhang_ = std::max(0, static_cast<int>(std::ceil(metrics.height())) - cellHeight_);
    // The content size depends on these metrics, so the scroll ranges are recomputed.
    updateScrollBars();
}

void TerminalView::updateScrollBars() {
    const QSize content = contentSize();
    const QSize view = viewport()->size();
    // The range is how far the content exceeds the viewport, 0 when it fits; a single step moves
    // one cell.
    horizontalScrollBar()->setRange(0, std::max(0, content.width() - view.width()));
    horizontalScrollBar()->setPageStep(view.width());
    horizontalScrollBar()->setSingleStep(static_cast<int>(std::ceil(cellWidth_)));
    verticalScrollBar()->setRange(0, std::max(0, content.height() - view.height()));
    verticalScrollBar()->setPageStep(view.height());
    verticalScrollBar()->setSingleStep(cellHeight_);
}

void TerminalView::followCursor() {
    // cellRect is in viewport coordinates; adding the scroll values below turns it into content
    // coordinates.
    const QRect cell = cellRect(screen_.cursorRow(), screen_.cursorColumn());
    // Content coordinates of the cursor cell, with the margin kept in view at the edges.
    const int h = horizontalScrollBar()->value();
    const int v = verticalScrollBar()->value();
    // At column 0 and row 0 the range starts at 0, and at the last column and row it ends at the
    // content edge, so the margin comes into view as well.
    const int left = screen_.cursorColumn() == 0 ? 0 : cell.left() + h;
    const int right = screen_.cursorColumn() == TerminalColumns - 1 ? contentSize().width()
                                                                    : cell.right() + 1 + h;
    const int top = screen_.cursorRow() == 0 ? 0 : cell.top() + v;
    const int bottom =
        screen_.cursorRow() == TerminalRows - 1 ? contentSize().height() : cell.bottom() + 1 + v;
    reveal(horizontalScrollBar(), left, right, viewport()->width());
    reveal(verticalScrollBar(), top, bottom, viewport()->height());
}

void TerminalView::redrawAll() {
    if (immediateRepaint_)
        viewport()->repaint();
    else
        viewport()->update();
}

void TerminalView::drawRow(QPainter& painter, int row, const QColor& colour) const {
    const QPointF o = origin();
    // Rows start at the floored origin, as in cellRect, so the text and the cursor cells line up.
    const qreal baseline = std::floor(o.y()) + row * cellHeight_ + ascent_;
    const QString text = rowText(screen_.row(row));
    painter.setPen(colour);
    // A fixed-pitch row is drawn as one string, whose advances match the cells. A proportional
    // face places each non-blank glyph at its own cell's left edge.
    if (fixedPitch_) {
        painter.drawText(QPointF(o.x(), baseline), text);
        return;
    }
    for (int c = 0; c < TerminalColumns; ++c)
        if (text[c] != QLatin1Char(' '))
            painter.drawText(QPointF(o.x() + c * cellWidth_, baseline), QString(text[c]));
}

void TerminalView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    // The viewport is opaque, so the whole exposed rectangle must be filled before any text is
    // drawn.
    painter.fillRect(event->rect(), background_);
    painter.setFont(drawingFont_);

    const QRect area = event->rect();
    const int top = static_cast<int>(std::floor(origin().y()));
    for (int r = 0; r < TerminalRows; ++r) {
        // Each band reaches overhang_ pixels into both neighbouring rows, so a row whose glyphs
        // spill into a repainted area is drawn again.
        const QRect band(area.left(), top + r * cellHeight_ - overhang_, area.width(),
                         cellHeight_ + 2 * overhang_);
        if (event->region().intersects(band)) drawRow(painter, r, text_);
    }

    // In the hidden blink phase the cell was already redrawn from the row text.
    if (!cursorShown_) return;
    // Block cursor: the cell in the text colour, its character in the background colour.
    const int row = screen_.cursorRow();
    const int column = screen_.cursorColumn();
    const QRect cell = cellRect(row, column);
    if (!event->region().intersects(cell)) return;
    painter.fillRect(cell, text_);
    // Clipping to the cell redraws the row in the background colour, so only the cursor's own
    // character is inverted over the fill.
    painter.setClipRect(cell);
    drawRow(painter, row, background_);
}

void TerminalView::keyPressEvent(QKeyEvent* event) {
    // Arrow keys move the focus between widgets instead of reaching the port.
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            focusNextPrevChild(false);
            return;
        case Qt::Key_Right:
        case Qt::Key_Down:
            focusNextPrevChild(true);
            return;
        case Qt::Key_Tab:  // with Ctrl; a plain Tab has already moved the focus
        case Qt::Key_Backtab:
            // Ignored events pass to the parent, which handles Ctrl+Tab and Backtab.
            event->ignore();
            return;
        default:
            break;
    }
    const std::string bytes = typedBytes(*event);
    // Keys that type nothing propagate, so menus and shortcuts still work.
    if (bytes.empty()) {
        event->ignore();
        return;
    }
    // Each byte goes through the key rule on its own, so a backspace among them still becomes
    // backspace, space, backspace.
    for (char byte : bytes) terminalKeyTyped(byte, portOpen, sendBytes);
}

void TerminalView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The scroll ranges depend on the viewport size.
    updateScrollBars();
}

void TerminalView::scrollContentsBy(int, int) {
    // Positions come from origin(), which already reflects the bars, so the whole viewport is
    // repainted instead of shifting pixels.
    viewport()->update();
}

void TerminalView::blinkCursor() {
    // Only the cursor cell is repainted; paintEvent draws or omits the block according to
    // cursorShown_.
    cursorShown_ = !cursorShown_;
    viewport()->update(cellRect(screen_.cursorRow(), screen_.cursorColumn()));
}

bool runTerminalFontDialog(TerminalView& pane, QWidget* parent) {
    // The dialog lists the faces installed: start it on the face actually drawn, in points.
    QFont start = pane.terminalFont();
    // QFontInfo reports the family actually matched, which may differ from the one requested.
    const QFontInfo drawn(start);
    start.setFamily(drawn.family());
    // A font set by pixel size has no positive point size, so the drawn point size is used.
    if (start.pointSizeF() <= 0) start.setPointSizeF(drawn.pointSizeF());
    QFontDialog dialog(start, parent);
    // On cancel the pane keeps its font and false is returned.
    if (dialog.exec() != QDialog::Accepted) return false;
    pane.setTerminalFont(dialog.selectedFont());
    return true;
}

}  // namespace qs
