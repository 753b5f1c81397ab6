/*
 * Checks the Qt progress window shown during a file transfer: its fixed layout and window flags,
 * how it fills its labels and bar when a FileTransfer opens and closes it, and how its Cancel
 * button and config-menu handler reach shared state. The fixture first builds an offscreen
 * QApplication, then a LoaderState and a TProgressForm bound to it, and finds widgets by object
 * name. The second test drives the form through a FileTransfer wired to a TransferRig, so the
 * values it shows come from the rig's LoaderState rather than the fixture's.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "tests/support/QtApp.h"
#include "tests/upload/TransferFixture.h"
#include "upload/TProgressForm.h"

// Font lookup keeps a cache for the life of the process, which the leak checker of sanitizer
// builds would report when the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n";
}

namespace qs {
namespace {

// Forces the offscreen platform only when none is set, so the tests run without a display while an
// explicitly chosen platform still wins; the platform must be fixed before the application is
// created.
QApplication& app() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    test::ensureApplication<QApplication>();
    return *qApp;
}

class ProgressFormTest : public ::testing::Test {
  protected:
    // Members are built in declaration order, so the application exists before form, the first
    // widget, as Qt requires.
    QApplication& app_ = app();  // before any widget
    template <typename T = QLabel>
    T* child(const char* name) {
        // Searches the form's children by object name; a missing widget is recorded as a failure
        // and null is returned, so callers that go on must check it.
        auto* w = form.findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    LoaderState s;
    TProgressForm form{s};
};

TEST_F(ProgressFormTest, Layout) {
    EXPECT_EQ(form.windowTitle(), "Zentrovar :- File Upload Progress");
    EXPECT_EQ(form.size(), QSize(430, 123));
    EXPECT_EQ(form.pos(), QPoint(0, 0));
    const auto flags = form.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::Tool));
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_FALSE(form.isVisible());

    struct Item {
        const char* name;
        QRect rect;
        const char* text;
        bool visible;
    };
    const Item items[] = {
        {"Label1", {144, 0, 149, 20}, "TRANSFER STATUS ", true},
        {"Label5", {8, 16, 50, 15}, "File Path :", false},
        {"FilePathLabel", {83, 17, 406, 15}, "", false},
        {"Label2", {8, 80, 60, 15}, "File Name : ", true},
        {"Label6", {216, 80, 46, 15}, "File Size", true},
        {"Label3", {8, 104, 56, 15}, "Checksum :", true},
        {"Label4", {216, 104, 74, 15}, "Load Address :", true},
    };
    for (const auto& item : items) {
        QLabel* label = child(item.name);
        ASSERT_NE(label, nullptr);
        // Placed as designed; a wider installed face may widen a caption, never narrow it.
        EXPECT_EQ(label->pos(), item.rect.topLeft()) << item.name;
        EXPECT_EQ(label->height(), item.rect.height()) << item.name;
        EXPECT_GE(label->width(), item.rect.width()) << item.name;
        EXPECT_EQ(label->text(), item.text) << item.name;
        EXPECT_EQ(label->isVisibleTo(&form), item.visible) << item.name;
        // The heading Label1 uses a 15-pixel font, every other label 11.
        EXPECT_EQ(label->font().pixelSize(), item.name == std::string("Label1") ? 15 : 11)
            << item.name;
    }
    for (const char* name :
         {"BlockNameLabel", "ChecksumLabel", "LoadAddressLabel", "FileSizeLabel"})
        EXPECT_EQ(child(name)->font().family(), "Comic Sans MS") << name;
    auto* bar = child<QProgressBar>("FileProgressBar");
    EXPECT_EQ(bar->geometry(), QRect(8, 40, 417, 25));
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 0);
    auto* cancel = child<QPushButton>("CancelButton");
    EXPECT_EQ(cancel->geometry(), QRect(384, 96, 41, 25));
    EXPECT_EQ(cancel->text(), "Cancel");
    EXPECT_FALSE(cancel->isEnabled());

    form.setCaption("Other :- File Upload Progress");
    EXPECT_EQ(form.windowTitle(), "Other :- File Upload Progress");
}

TEST_F(ProgressFormTest, ShowsWhatTheTransferHandsIt) {
    test::TransferRig rig;
    bool menu = true;
    form.setConfigMenuHandler([&](bool v) { menu = v; });
    // The transfer writes into rig.s, not the fixture's s, and uses this form as its view;
    // ShowProgressForm reads the Load fields set below.
    FileTransfer transfer(rig.s, rig.host, rig.port, rig.channel, form);
    rig.s.LoadFilePath = "/data/loads/app.bin";
    rig.s.LoadAddress = "8000";
    rig.s.LoadChecksum = 10964;
    rig.s.LoadSize = 4500;
    auto* bar = child<QProgressBar>("FileProgressBar");

    struct Case {
        int32_t blocks;
        int maximum;
    };
    // Block counts of zero or below still give a bar maximum of 1 (0 and -3 both map to 1), while
    // positive counts are used as they are.
    for (const Case c : {Case{0, 1}, Case{-3, 1}, Case{5, 5}, Case{2, 2}}) {
        // Set before each show so the check after it proves that ShowProgressForm clears the stop
        // flag.
        rig.s.Cancelled = true;
        transfer.ShowProgressForm(c.blocks);
        EXPECT_FALSE(rig.s.Cancelled);
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(bar->maximum(), c.maximum);
        EXPECT_EQ(bar->value(), 0);  // every transfer starts from an empty bar
        // The checksum is shown in upper-case hex: 10964 is 0x2AD4.
        EXPECT_EQ(child("ChecksumLabel")->text(), "2AD4");
        EXPECT_EQ(child("FileSizeLabel")->text(), "4500");
        EXPECT_EQ(child("LoadAddressLabel")->text(), "8000");
        EXPECT_EQ(child("BlockNameLabel")->text(), "/data/loads/app.bin");
        // One step more than the maximum (a remainder block) leaves the bar full.
        for (int i = 0; i <= c.maximum; ++i) form.stepProgress();
        EXPECT_EQ(bar->value(), c.maximum);
        transfer.HideProgressForm();
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(bar->value(), 0);
    }
    // The value labels take the width of their text.
    rig.s.LoadFilePath = std::string(120, 'p');
    transfer.ShowProgressForm(1);
    EXPECT_GT(child("BlockNameLabel")->width(), 300);
    rig.s.LoadChecksum = 0;
    transfer.ShowProgressForm(1);
    // A zero checksum shows as a bare 0, without padding.
    EXPECT_EQ(child("ChecksumLabel")->text(), "0");

    // The form forwards each toggle to the handler installed above, which keeps the last value.
    form.setConfigMenuVisible(false);
    EXPECT_FALSE(menu);
    form.setConfigMenuVisible(true);
    EXPECT_TRUE(menu);
}

TEST_F(ProgressFormTest, CancelButtonSetsTheStopFlag) {
    s.Cancelled = false;
    // The click writes to the fixture's own s, the state that form was built with.
    form.CancelButtonClick();
    EXPECT_TRUE(s.Cancelled);
}

}  // namespace
}  // namespace qs
