#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QPoint>
#include <QTimer>
#include <cstddef>
#include <string>

#include "terminal/TerminalColour.h"
#include "terminal/TerminalKeys.h"
#include "terminal/TerminalScreen.h"

class QKeyEvent;
class QPaintEvent;
class QResizeEvent;

namespace qs {

inline constexpr int TerminalFontPixels = 12;
inline constexpr int CursorBlinkMs = 250;

QColor toQColor(TerminalColour colour);

// Courier New 12 pixels high, or the nearest fixed-pitch face at that height.
QFont defaultTerminalFont();
// True when every character advances by the same width (measured, not as the face declares).
bool isMonospaced(const QFont& font);

// The terminal pane: shows a TerminalScreen and sends typed characters to the unit.
//
// Every received chunk goes into the screen at once and the changed rows are repainted at once.
// A block cursor blinks every 250 ms. When the window gives the pane less room than its 80 x 16
// cells need, scroll bars appear and the view follows the cursor.
//
// Keys: typed characters go to sendBytes one byte each (code page 1252; Enter is 13) under the
// key-press rule of TerminalKeys.h; there is no local echo. Tab and the arrow keys are not taken:
// they move the focus between the window's controls.
class TerminalView : public QAbstractScrollArea {
    Q_OBJECT

  public:
    explicit TerminalView(QWidget* parent = nullptr);

    // Shows received bytes (registered as a listener of the port).
    void receive(const char* data, size_t count);
    const TerminalScreen& screen() const { return screen_; }

    // Colours; setting one redraws all the text.
    void setBackgroundColour(const QColor& colour);
    QColor backgroundColour() const { return background_; }
    void setTextColour(const QColor& colour);
    QColor textColour() const { return text_; }
    // The handlers of the "Background Color" and "Text Color" menu items.
    void setBackgroundItem(TerminalColourItem item);
    void setTextItem(TerminalColourItem item);

    // Font (its colour is the text colour); setting it re-lays the cells and redraws.
    void setTerminalFont(const QFont& font);
    QFont terminalFont() const { return font_; }

    // Blink phase of the block cursor, and the timer's period.
    bool cursorShown() const { return cursorShown_; }
    int cursorBlinkInterval() const { return blink_.interval(); }

    // Received text is drawn by repaint() (true, the default: drawn before receive() returns)
    // or by update() (false: drawn at the next event processing).
    void setImmediateRepaint(bool immediate) { immediateRepaint_ = immediate; }
    bool immediateRepaint() const { return immediateRepaint_; }

    // The cell of a row and column, in viewport coordinates.
    QRect cellRect(int row, int column) const;

    // Set by the window: the port's send and open test.
    SendBytes sendBytes;
    PortOpen portOpen;

  protected:
    QSize viewportSizeHint() const override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    QSize contentSize() const;
    QPointF origin() const;
    void layoutCells();
    void updateScrollBars();
    void followCursor();
    void redrawAll();
    void drawRow(QPainter& painter, int row, const QColor& colour) const;
    void blinkCursor();

    TerminalScreen screen_;
    QColor background_;
    QColor text_;
    QFont font_;
    QFont drawingFont_;  // font_ without kerning, so glyphs stay on their cells
    qreal cellWidth_ = 0;
    int cellHeight_ = 0;
    int ascent_ = 0;
    int overhang_ = 0;
    bool fixedPitch_ = true;
    QTimer blink_;
    bool cursorShown_ = true;
    QPoint paintedCursor_;  // column, row of the cursor as last drawn
    bool immediateRepaint_ = true;
};

// The "Terminal Fonts..." dialog: starts from the pane's font and, if the operator confirms, gives
// the chosen font to the pane. False when cancelled (nothing changes).
bool runTerminalFontDialog(TerminalView& pane, QWidget* parent);

}  // namespace qs
