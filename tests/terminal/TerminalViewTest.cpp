/*
 * Widget tests for TerminalView share one QApplication, which a global gtest environment creates
 * on the offscreen platform unless QT_QPA_PLATFORM is already set. Most tests use PaneFixture: a
 * view at the pane's size whose sendBytes and portOpen callbacks record the bytes sent and report
 * the fixture's open flag. Drawing is checked by grabbing the viewport into an image and counting
 * the pixels in a cellRect cell that differ from a colour. Timed behaviour such as the cursor
 * blink is waited for by spinning the event loop, and the focus and font-dialog tests build real
 * widgets and drive them with queued events.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFontDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>
#include <string>
#include <vector>

#include "terminal/TerminalView.h"

namespace qs {
namespace {

// Every widget needs the QApplication to exist first, and TearDown destroys it only after all
// tests have run.
class QtEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

  private:
    // QApplication keeps a reference to argc and uses argv for its lifetime, so both are members
    // that outlive it; name_ is a writable buffer because argv is char**.
    int argc_ = 1;
    char name_[16] = "terminal_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

// The registration runs during static initialisation, before any test, and gtest takes ownership
// of the environment.
[[maybe_unused]] testing::Environment* const qtEnvironment =
    testing::AddGlobalTestEnvironment(new QtEnvironment);

// Pane size in the main window.
constexpr int PaneWidth = 497;
constexpr int PaneHeight = 273;

void feed(TerminalView& view, const std::string& bytes) {
    view.receive(bytes.data(), bytes.size());
}

QImage picture(TerminalView& view) {
    // Converting to RGB32 gives every grab one pixel format, so colour and image comparisons do
    // not depend on the platform's native format.
    return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels of a cell that differ from the colour given.
int pixelsOtherThan(const QImage& image, const QRect& cell, const QColor& colour) {
    int count = 0;
    // Clipping keeps a cell that extends past the viewport, as when it is narrow or scrolled, from
    // reading outside the image; only the visible part counts.
    const QRect area = cell.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) != colour) ++count;
    return count;
}

// Runs the event loop until the condition holds or maxMs pass.
template <typename Condition>
bool waitFor(Condition condition, int maxMs = 3000) {
    QElapsedTimer clock;
    clock.start();
    // Each pass handles events for at most 20 ms so that timers and paints run, and the condition
    // is checked once more at the end, so success right at the deadline still counts.
    while (!condition() && clock.elapsed() < maxMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

QKeyEvent keyPress(int key, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    return QKeyEvent(QEvent::KeyPress, key, mods, text);
}

struct PaneFixture : testing::Test {
    // The callbacks capture this, and the fixture owns the view, so they never outlive the fields
    // they touch.
    PaneFixture() {
        view.resize(PaneWidth, PaneHeight);
        view.sendBytes = [this](const std::string& bytes) { sent += bytes; };
        view.portOpen = [this] { return open; };
    }

    void press(int key, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent event = keyPress(key, text, mods);
        // sendEvent delivers synchronously, so sent is already updated when press returns.
        QApplication::sendEvent(&view, &event);
    }

    TerminalView view;
    std::string sent;
    bool open = true;
};

TEST_F(PaneFixture, StartsWithBlackBackgroundSilverTextAndTwelvePixelFixedFont) {
    EXPECT_EQ(view.backgroundColour(), QColor(0, 0, 0));
    EXPECT_EQ(view.textColour(), QColor(192, 192, 192));
    EXPECT_EQ(view.terminalFont().pixelSize(), TerminalFontPixels);
    EXPECT_TRUE(isMonospaced(view.terminalFont()));
}

TEST_F(PaneFixture, ReceivedTextIsDrawnInItsCells) {
    // Columns clear of the cursor, which starts at column 0 and ends at column 5.
    const QImage before = picture(view);
    for (int column = 2; column <= 3; ++column)
        EXPECT_EQ(pixelsOtherThan(before, view.cellRect(0, column), view.backgroundColour()), 0);

    feed(view, "#MMMM");
    EXPECT_EQ(std::string(view.screen().row(0).substr(0, 5)), "#MMMM");
    const QImage after = picture(view);
    for (int column = 2; column <= 3; ++column)
        EXPECT_GT(pixelsOtherThan(after, view.cellRect(0, column), view.backgroundColour()), 0)
            << column;
    // Nothing is drawn in the next row.
    EXPECT_EQ(pixelsOtherThan(after, view.cellRect(1, 2), view.backgroundColour()), 0);
}

// The view is shown first so that the before picture is a painted state; form feed and escape must
// change neither the counter nor a single pixel.
TEST_F(PaneFixture, IgnoredControlCharactersChangeNothing) {
    view.show();
    feed(view, "ab");
    const QImage before = picture(view);
    const uint64_t changes = view.screen().changeCount();
    feed(view, "\x0c\x1b");
    EXPECT_EQ(view.screen().changeCount(), changes);
    EXPECT_EQ(picture(view), before);
}

TEST_F(PaneFixture, ColourItemsRepaintEverything) {
    // CR LF moves the cursor to row 1, off the text cell (0,1) checked below; cell (5,40) stays
    // empty and shows only the background.
    feed(view, "MMMM\r\n");
    view.setBackgroundItem(TerminalColourItem::Red);
    view.setTextItem(TerminalColourItem::White);
    const QImage image = picture(view);
    const QRect empty = view.cellRect(5, 40);
    EXPECT_EQ(image.pixelColor(empty.center()), QColor(255, 0, 0));
    // White on red: every pixel of a text cell is red, white or a blend of the two (full red,
    // equal green and blue); silver text would lower the red.
    const QRect text = view.cellRect(0, 1);
    EXPECT_GT(pixelsOtherThan(image, text, QColor(255, 0, 0)), 0);
    for (int y = text.top(); y <= text.bottom(); ++y)
        for (int x = text.left(); x <= text.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            ASSERT_EQ(pixel.red(), 255) << x << "," << y;
            ASSERT_EQ(pixel.green(), pixel.blue()) << x << "," << y;
        }

    // The Default items bring back the starting black and silver.
    view.setBackgroundItem(TerminalColourItem::Default);
    view.setTextItem(TerminalColourItem::Default);
    EXPECT_EQ(view.backgroundColour(), QColor(0, 0, 0));
    EXPECT_EQ(view.textColour(), QColor(192, 192, 192));
}

// Waiting for two phase changes shows that the cursor toggles repeatedly, and the third wait
// starts from the shown phase; each wait may take up to 3 s.
TEST_F(PaneFixture, BlockCursorBlinksOnA250MsTimer) {
    view.show();
    EXPECT_EQ(view.cursorBlinkInterval(), CursorBlinkMs);
    feed(view, "ab");
    const QRect cursor = view.cellRect(0, 2);

    const bool first = view.cursorShown();
    ASSERT_TRUE(waitFor([&] { return view.cursorShown() != first; }));
    ASSERT_TRUE(waitFor([&] { return view.cursorShown() == first; }));
    ASSERT_TRUE(waitFor([&] { return view.cursorShown(); }));
    // Shown: the whole empty cell in the text colour; hidden: the background. Grabbing handles
    // no events, so the phase cannot change between the wait and the picture.
    QImage shown = picture(view);
    EXPECT_EQ(pixelsOtherThan(shown, cursor, view.textColour()), 0);
    ASSERT_TRUE(waitFor([&] { return !view.cursorShown(); }));
    QImage hidden = picture(view);
    EXPECT_EQ(pixelsOtherThan(hidden, cursor, view.backgroundColour()), 0);
}

// Skipped when the horizontal scroll bar has no range. 79 x's move the cursor to column 79, which
// must scroll into view, and a CR back to column 0 scrolls fully back.
TEST_F(PaneFixture, ViewFollowsTheCursorWhenThePaneIsNarrow) {
    view.show();
    const QScrollBar* bar = view.horizontalScrollBar();
    if (bar->maximum() == 0) GTEST_SKIP() << "the font's 80 columns fit in the pane";
    feed(view, std::string(79, 'x'));
    EXPECT_GT(bar->value(), 0);
    EXPECT_TRUE(view.viewport()->rect().contains(view.cellRect(0, 79)));
    feed(view, "\r");
    EXPECT_EQ(bar->value(), 0);
}

// Each key's text is converted to the code page and sent without local drawing: Return and keypad
// Enter both give CR, é gives 0xE9, the euro sign 0x80 and Ctrl+C 0x03, while U+4E2D sends
// nothing. The unchanged counter shows there is no echo.
TEST_F(PaneFixture, TypedCharactersGoToThePortWithoutEcho) {
    const uint64_t changes = view.screen().changeCount();
    press(Qt::Key_A, "a");
    press(Qt::Key_Return, "\r");
    press(Qt::Key_Enter, "\r", Qt::KeypadModifier);
    press(Qt::Key_Eacute, QString(QChar(0xE9)));
    press(Qt::Key_unknown, QString(QChar(0x20AC)));  // euro sign
    press(Qt::Key_unknown, QString(QChar(0x4E2D)));  // not in the code page: nothing
    press(Qt::Key_C, "\x03", Qt::ControlModifier);
    EXPECT_EQ(sent, std::string("a\r\r\xE9\x80\x03"));
    EXPECT_EQ(view.screen().changeCount(), changes);
}

// On a closed port neither backspace nor a printable key sends anything.
TEST_F(PaneFixture, BackspaceKey) {
    press(Qt::Key_Backspace, "\b");
    EXPECT_EQ(sent, std::string("\b \b"));
    sent.clear();
    open = false;
    press(Qt::Key_Backspace, "\b");
    press(Qt::Key_A, "a");
    EXPECT_EQ(sent, "");
}

// The view sits between two line edits in a real window that must become active before focus can
// move. Tab and Backtab carry "\t" text and the arrows carry none; each must move the focus as the
// table says, and nothing reaches the port.
TEST(PaneFocus, TabAndArrowsMoveTheFocusAndSendNothing) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit;
    auto* view = new TerminalView;
    auto* after = new QLineEdit;
    layout->addWidget(before);
    layout->addWidget(view);
    layout->addWidget(after);
    std::string sent;
    view->sendBytes = [&](const std::string& bytes) { sent += bytes; };
    view->portOpen = [] { return true; };
    window.show();
    window.activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &window; }));

    struct Move {
        int key;
        Qt::KeyboardModifiers mods;
        QWidget* expected;
    };
    const Move moves[] = {
        {Qt::Key_Tab, Qt::NoModifier, after},   {Qt::Key_Backtab, Qt::ShiftModifier, before},
        {Qt::Key_Right, Qt::NoModifier, after}, {Qt::Key_Down, Qt::NoModifier, after},
        {Qt::Key_Left, Qt::NoModifier, before}, {Qt::Key_Up, Qt::NoModifier, before},
    };
    for (const Move& move : moves) {
        // The focus goes back to the view before each move, so every row starts from the same
        // widget.
        view->setFocus();
        ASSERT_TRUE(view->hasFocus());
        const QString text = move.key == Qt::Key_Tab || move.key == Qt::Key_Backtab ? "\t" : "";
        QKeyEvent event(QEvent::KeyPress, move.key, move.mods, text);
        QApplication::sendEvent(view, &event);
        EXPECT_EQ(QApplication::focusWidget(), move.expected) << move.key;
    }
    EXPECT_EQ(sent, "");
}

// Rejecting returns false and keeps the font; accepting returns true and applies the bold 16-point
// font, so cells grow taller. Families are compared through QFontInfo, which gives the resolved
// family.
TEST_F(PaneFixture, FontDialogGivesTheChosenFontOrChangesNothing) {
    const QFont start = view.terminalFont();
    const QString face = QFontInfo(start).family();
    QFont chosen(face);
    chosen.setPointSize(16);
    chosen.setBold(true);

    QString offered;
    auto answer = [&offered](bool accept, const QFont& font) {
        // The zero-delay timer fires inside the dialog's modal event loop, once the dialog is the
        // active modal widget; the font is captured by value because answer's parameter is gone by
        // then.
        QTimer::singleShot(0, [&offered, accept, font] {
            auto* dialog = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            offered = dialog->currentFont().family();
            dialog->setCurrentFont(font);
            accept ? dialog->accept() : dialog->reject();
        });
    };

    answer(false, chosen);
    EXPECT_FALSE(runTerminalFontDialog(view, nullptr));
    EXPECT_EQ(offered, face);
    EXPECT_EQ(view.terminalFont(), start);

    const int smallCell = view.cellRect(0, 0).height();
    answer(true, chosen);
    EXPECT_TRUE(runTerminalFontDialog(view, nullptr));
    EXPECT_TRUE(view.terminalFont().bold());
    EXPECT_EQ(QFontInfo(view.terminalFont()).family(), face);
    EXPECT_GT(view.cellRect(0, 0).height(), smallCell);
}

}  // namespace
}  // namespace qs
