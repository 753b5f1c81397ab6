// The main window and the splash window, offscreen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include "app/Branding.h"
#include "app/MainUnit.h"
#include "app/QuillsetCore.h"
#include "app/SplashUnit.h"
#include "app/StatusLight.h"
#include "app/WidgetHost.h"
#include "link/FakeComPort.h"
#include "terminal/TerminalView.h"
#include "tests/support/QtApp.h"
#include "upload/TProgressForm.h"

namespace qs {
namespace {

// Creates the QApplication once per suite. runBox replaces the modal run of every message box: it
// records "title|text" in boxes and returns answer, so tests see each question without blocking.
// Members are destroyed in reverse order, so core goes before form; the destructor detaches the
// core from the form first so the form never holds a pointer to a destroyed core.
struct WindowTest : ::testing::Test {
    static void SetUpTestSuite() { test::ensureApplication<QApplication>(); }
    WindowTest() {
        host.runBox = [this](QMessageBox& box) {
            boxes.push_back(box.windowTitle().toStdString() + "|" + box.text().toStdString());
            return answer;
        };
        core = std::make_unique<QuillsetCore>(state, host, port, form, progress);
        form.setCore(core.get());
    }
    ~WindowTest() override { form.setCore(nullptr); }

    // Returns the first action in the menu whose text equals caption, or nullptr when none does.
    QAction* menuItem(QMenu* menu, const QString& caption) {
        for (QAction* a : menu->actions())
            if (a->text() == caption) return a;
        return nullptr;
    }

    LoaderState state;
    FakeHost fakeHost;
    FakeComPort port{fakeHost};
    WidgetHost host;
    TQuillsetForm form{host, port};
    TProgressForm progress{state};
    std::unique_ptr<QuillsetCore> core;
    std::vector<std::string> boxes;
    // The default reply is No, so a question during a transfer keeps the window unless a test sets
    // another answer.
    int answer = QMessageBox::No;
};

// Checks captions, visibility and pixel geometry of the main controls: script picking is shown
// while uploading, the code-number label and the COM check box start hidden, and the terminal
// occupies 497 x 273 at (16, 120).
TEST_F(WindowTest, ControlsAreLaidOutAsDesigned) {
    EXPECT_EQ(form.windowTitle(), "Zentrovar :- Quillset");
    EXPECT_EQ(form.clientHeight(), 416);
    EXPECT_EQ(form.width(), 527);
    EXPECT_EQ(form.Label1->text(), "QUILLSET");
    EXPECT_EQ(form.Label1->geometry(), QRect(208, 8, 122, 20));
    EXPECT_EQ(form.VersionLabel->text(), "Version : ");
    EXPECT_TRUE(form.CODE_NUMLabel->isHidden());
    EXPECT_EQ(form.PickButton->text(), "Open script file to read and upload");
    EXPECT_EQ(form.PickButton->geometry(), QRect(40, 38, 176, 25));
    EXPECT_TRUE(form.UploadButton->isHidden());
    EXPECT_EQ(form.RS232GroupBox->title(), "RS-232");
    EXPECT_EQ(form.RS232GroupBox->geometry(), QRect(37, 72, 444, 42));
    EXPECT_TRUE(form.ComCheckBox->isHidden());
    EXPECT_EQ(form.ComNumberLabel->text(), "None");
    EXPECT_EQ(form.ComBaudLabel->text(), "38400");
    EXPECT_EQ(form.AdTerminal1->geometry(), QRect(16, 120, 497, 273));
    EXPECT_EQ(form.InfoStatusBar->text(), "Info");
    const int lampLeft[4] = {236, 179, 128, 75};  // CTS, DCD, RXD, TXD
    // Each lamp is a 10 x 10 square at top 19, and all four start unlit.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(form.lamps[i]->geometry(), QRect(lampLeft[i], 19, 10, 10));
        EXPECT_FALSE(form.lamps[i]->lit());
    }
    QStringList captions;
    // Captions are gathered from every label in the group box, so only their presence is checked,
    // not their order.
    for (QLabel* l : form.RS232GroupBox->findChildren<QLabel*>()) captions << l->text();
    for (const char* c : {"TXD", "RXD", "DCD", "CTS", "COM:", "Baud:"})
        EXPECT_TRUE(captions.contains(c)) << c;
}

// Checks the top menu bar, the COM Port and Baud submenus and the Terminal menu item by item.
TEST_F(WindowTest, MenusHoldEveryItem) {
    QStringList top;
    for (QAction* a : form.menuBar()->actions()) top << a->text();
    EXPECT_EQ(top, (QStringList{"Exit", "RS232 Config", "Terminal"}));

    QAction* comPort = menuItem(form.ConfigMenu, "COM Port");
    ASSERT_TRUE(comPort && comPort->menu());
    QStringList items;
    // Separators are recorded as "-" so their position in the list is checked too.
    for (QAction* a : comPort->menu()->actions()) items << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(items, (QStringList{"None", "COM1", "COM2", "-", "Search"}));
    EXPECT_EQ(form.SearchAllMenu->statusTip(),
              "Look for prompt defined in INI file on COM 1 and COM 2");
    QAction* baud = menuItem(form.ConfigMenu, "Baud");
    ASSERT_TRUE(baud && baud->menu());
    items.clear();
    for (QAction* a : baud->menu()->actions()) {
        items << a->text();
        // No baud item starts checked, even though the baud label reads 38400.
        EXPECT_FALSE(a->isChecked());
    }
    EXPECT_EQ(items, (QStringList{"1200", "2400", "9600", "19200", "38400", "57600"}));

    items.clear();
    for (QAction* a : form.Terminal1->actions()) items << a->text();
    EXPECT_EQ(items,
              (QStringList{"Visible", "Background Color", "Text Color", "Terminal Fonts..."}));
    EXPECT_TRUE(form.VisibleMenu->isChecked());
    // The text-colour submenu starts hidden and the background one shown; the colour test below
    // still triggers actions of the hidden one.
    EXPECT_FALSE(form.ForegroundColor1->menuAction()->isVisible());
    EXPECT_TRUE(form.BackgroundColor1->menuAction()->isVisible());
    items.clear();
    for (QAction* a : form.BackgroundColor1->actions())
        items << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(items, (QStringList{"Black", "Red", "Green", "Blue", "White", "-", "Default"}));
}

// The client height starts at 416; hiding the terminal gives 139, and showing it again gives 420
// rather than the starting 416.
TEST_F(WindowTest, VisibleTogglesTheWindowHeight) {
    form.VisibleMenu->trigger();
    EXPECT_EQ(form.clientHeight(), 139);
    EXPECT_FALSE(form.VisibleMenu->isChecked());
    form.VisibleMenu->trigger();
    EXPECT_EQ(form.clientHeight(), 420);
    EXPECT_TRUE(form.VisibleMenu->isChecked());
}

// Default background comes out black (0, 0, 0) and default text silver (192, 192, 192); named
// items map to their pure RGB values, such as Red to (255, 0, 0).
TEST_F(WindowTest, ColourItemsSetTheTerminalColours) {
    QAction* red = menuItem(form.BackgroundColor1, "Red");
    red->trigger();
    EXPECT_EQ(form.AdTerminal1->backgroundColour(), QColor(255, 0, 0));
    menuItem(form.BackgroundColor1, "Default")->trigger();
    EXPECT_EQ(form.AdTerminal1->backgroundColour(), QColor(0, 0, 0));
    menuItem(form.ForegroundColor1, "White")->trigger();
    EXPECT_EQ(form.AdTerminal1->textColour(), QColor(255, 255, 255));
    menuItem(form.ForegroundColor1, "Default")->trigger();
    EXPECT_EQ(form.AdTerminal1->textColour(), QColor(192, 192, 192));
}

// The Exit item and closing the window ask the same question: answering No keeps the window
// visible after both, giving two boxes. Once UploadIdle is true, Exit closes the window with no
// further box. The box text carries \n where the core question carries \r.
TEST_F(WindowTest, CloseAsksOnlyDuringATransferAndExitDoesTheSame) {
    form.show();
    state.UploadIdle = false;
    answer = QMessageBox::No;
    form.ExitMenu->trigger();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
              "Loader GUI : Confirm Exit|File upload in progress.\nAre you sure you want to cancel "
              "upload and exit the application?");
    EXPECT_TRUE(form.isVisible());
    form.close();
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(form.isVisible());

    state.UploadIdle = true;
    form.ExitMenu->trigger();
    EXPECT_EQ(boxes.size(), 2u);  // no question while idle
    EXPECT_FALSE(form.isVisible());
}

// Message boxes are titled "Quillset" and their \r becomes \n; setStatus writes straight into the
// status label.
TEST_F(WindowTest, MessagesUseTheApplicationTitle) {
    host.showMessage("Error!\rsecond line");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Quillset|Error!\nsecond line");
    host.setStatus("Checking");
    EXPECT_EQ(form.InfoStatusBar->text(), "Checking");
}

// brandingFor maps its optional value to captions, picture and size: none gives no captions, no
// picture and 0 x 0; 0 gives the Zentrovar variant at 600 x 400; 100 gives Orvanta at 800 x 700;
// other values such as 5 or -100 give the plain "Quillset" captions with no picture.
TEST(Branding, Line23ChoosesTheVariant) {
    struct Case {
        std::optional<int32_t> line;
        std::optional<std::string> main, progress;
        Branding::Picture picture;
        int width, height;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, Branding::Picture::None, 0, 0},
        {0, "Zentrovar :- Quillset", "Zentrovar :- File Upload Progress",
         Branding::Picture::Zentrovar, 600, 400},
        {100, "Orvanta :- Quillset", "Orvanta :- File Upload Progress", Branding::Picture::Orvanta,
         800, 700},
        {5, "Quillset", "Quillset", Branding::Picture::None, 0, 0},
        {-100, "Quillset", "Quillset", Branding::Picture::None, 0, 0},
    };
    // Each field is compared on its own, so a failing row names the field that differs.
    for (const auto& c : cases) {
        Branding b = brandingFor(c.line);
        EXPECT_EQ(b.mainCaption, c.main);
        EXPECT_EQ(b.progressCaption, c.progress);
        EXPECT_EQ(b.picture, c.picture);
        EXPECT_EQ(b.width, c.width);
        EXPECT_EQ(b.height, c.height);
    }
}

// Building a splash holds at least HoldMs on the fake clock and hands both captions to the two
// callbacks. Clicking the Zentrovar picture hides its splash, while clicking the Orvanta picture
// leaves that splash shown. Branding with no value never shows a splash.
TEST_F(WindowTest, SplashShowsTheChosenPictureAndOnlyTheFirstHidesOnClick) {
    std::string mainCaption, progressCaption;
    auto setMain = [&](const std::string& c) { mainCaption = c; };
    auto setProgress = [&](const std::string& c) { progressCaption = c; };

    int64_t before = fakeHost.nowMs();
    TSplashForm maker(brandingFor(0), fakeHost, setMain, setProgress);
    // Elapsed time is read on fakeHost, the host the splash was given.
    EXPECT_GE(fakeHost.nowMs() - before, TSplashForm::HoldMs);
    EXPECT_TRUE(maker.isVisible());
    EXPECT_EQ(maker.size(), QSize(600, 400));
    EXPECT_FALSE(maker.ZentrovarImage->pixmap().isNull());
    EXPECT_EQ(maker.ZentrovarImage->pixmap().size(), QSize(600, 400));
    EXPECT_TRUE(maker.OrvantaImage->isHidden());
    EXPECT_EQ(mainCaption, "Zentrovar :- Quillset");
    QTest::mouseClick(maker.ZentrovarImage, Qt::LeftButton);
    EXPECT_FALSE(maker.isVisible());

    TSplashForm second(brandingFor(100), fakeHost, setMain, setProgress);
    EXPECT_EQ(second.size(), QSize(800, 700));
    EXPECT_EQ(second.OrvantaImage->pixmap().size(), QSize(800, 700));
    EXPECT_EQ(progressCaption, "Orvanta :- File Upload Progress");
    QTest::mouseClick(second.OrvantaImage, Qt::LeftButton);
    EXPECT_TRUE(second.isVisible());

    TSplashForm none(brandingFor(std::nullopt), fakeHost, setMain, setProgress);
    EXPECT_FALSE(none.isVisible());
}

}  // namespace
}  // namespace qs
