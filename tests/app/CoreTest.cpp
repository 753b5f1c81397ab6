// The first-show sequence, the automatic run and the close query, on the fake port and clock.
#include <gtest/gtest.h>

#include "app/QuillsetCore.h"
#include "tests/support/FakeUnit.h"
#include "tests/support/TempDir.h"

namespace qs {
namespace {

// Stands in for the main window: order-sensitive calls (splash hiding, terminal focus, enable and
// disable, messages) are appended to calls so a test can compare the whole sequence, while labels,
// flags and the baud are only stored. VisibleMenuClick flips visible.
struct RecordingView : MainView {
    std::vector<std::string> calls;
    std::string comNumber = "None", comBaud = "38400", version;
    bool buttonsEnabled = true, mainEnabled = true, visible = true;
    bool mainEnabledDuringRun = true;
    int32_t baud_ = 38400;
    void setComNumberLabel(const std::string& t) override { comNumber = t; }
    void setComBaudLabel(const std::string& t) override { comBaud = t; }
    void setScriptButtonsEnabled(bool e) override { buttonsEnabled = e; }
    std::optional<std::string> chooseScriptFile(const std::string&) override { return {}; }
    void focusTerminal() override { calls.push_back("focusTerminal"); }
    void setBaud(int32_t b) override { baud_ = b; }
    int32_t baud() const override { return baud_; }
    void setDataBits(int) override {}
    void setParity(Parity) override {}
    void setStopBits(int) override {}
    void showMessage(const std::string& t) override { calls.push_back("message " + t); }
    bool terminalVisible() const override { return visible; }
    void VisibleMenuClick() override { visible = !visible; }
    void backgroundColour(int) override {}
    void textColour(int) override {}
    void setScriptFolder(const std::string&) override {}
    void setVersionLabel(const std::string& t) override { version = t; }
    void setMainWindowEnabled(bool e) override {
        mainEnabled = e;
        calls.push_back(e ? "enable" : "disable");
    }
    void setLamps(const std::array<bool, 4>&) override {}
    void terminalReceive(const char*, size_t) override {}
    void hideSplash() override { calls.push_back("hideSplash"); }
};

// Ignores every progress call, so a script run needs no progress window.
struct NoProgress : ProgressView {
    void showProgress(const std::string&, const std::string&, const std::string&,
                      const std::string&, int) override {}
    void stepProgress() override {}
    void hideProgress() override {}
    void setConfigMenuVisible(bool) override {}
};

// Members are built in declaration order, so host exists before port, port before unit, and
// everything before core, which takes them all by reference; files written through cwd are the
// ones FormShow reads.
struct CoreTest : ::testing::Test {
    test::TempCwd cwd{"core"};
    LoaderState state;
    FakeHost host;
    FakeComPort port{host};
    test::FakeUnit unit{port};
    RecordingView view;
    NoProgress progress;
    QuillsetCore core{state, host, port, view, progress};
};

// With no LoaderDefault.ini the unit answers on COM1, so the port stays open, the COM check box is
// disabled, lamp monitoring starts, and the splash is hidden before the terminal takes focus, with
// no message box.
TEST_F(CoreTest, FirstShowFindsTheUnitOnCom1AndHandsTheKeyboardToTheTerminal) {
    core.FormShow();
    EXPECT_EQ(view.version, "Version : 1.02");
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.comNumber(), 1);
    EXPECT_EQ(host.lastStatus(), "Established communication on COM 1");
    EXPECT_FALSE(core.discovery.comCheckBoxEnabled());
    EXPECT_TRUE(core.lamps.monitoring());
    EXPECT_EQ(view.calls, (std::vector<std::string>{"hideSplash", "focusTerminal"}));
    EXPECT_TRUE(host.messages.empty());
}

// With a silent unit, the search on COM1 and COM2 finds nothing and the check box stays enabled so
// the operator can pick another port.
TEST_F(CoreTest, ConfiguredPortWithNothingAttachedIsProbedThenTheSearchRuns) {
    cwd.write("LoaderDefault.ini", "port=1\n");
    unit.silent = true;
    core.FormShow();
    // COM1 as configured, then COM1 again and COM2 in the search.
    EXPECT_EQ(port.openedNumbers, (std::vector<int>{1, 1, 2, 1}));
    EXPECT_EQ(host.lastStatus(),
              "Error opening Hardware via COM ports. Select new COM port/check RS232 connection "
              "before proceeding");
    EXPECT_TRUE(port.isOpen());  // the configured port is opened without a probe
    EXPECT_TRUE(core.discovery.comCheckBoxEnabled());
}

// Automatic mode hides the splash but skips terminal focus and leaves the port closed, so
// automaticRun has no unit to talk to.
TEST_F(CoreTest, AutomaticModeWithoutAUnitSaysSoAndCannotStart) {
    cwd.write("LoaderDefault.ini", "port=0\nb\nc\nd\ne\nscript=job.sld\ng\nmode=Automatic\n");
    unit.silent = true;
    core.FormShow();
    EXPECT_TRUE(state.AutomaticMode);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"hideSplash"}));
    EXPECT_FALSE(port.isOpen());  // not opened blindly in automatic mode
    // The refusal is reported by exactly one NoUnitMessage box.
    EXPECT_EQ(core.automaticRun(), ExitCannotStart);
    EXPECT_EQ(host.messages, (std::vector<std::string>{NoUnitMessage}));
}

// The fake unit answers "hello" with empty text, so the one-line script completes; the window is
// disabled for the run and enabled after it, and the last status shown is a single space.
TEST_F(CoreTest, AutomaticRunRunsTheScriptWithTheWindowDisabled) {
    cwd.write("LoaderDefault.ini", "a\nb\nc\nd\ne\nscript=job.sld\ng\nmode=AUTOMATIC\n");
    cwd.write("job.sld", "_SC \"hello\"\n");
    unit.answers["hello"] = "";
    core.FormShow();
    ExitCode code = core.automaticRun();
    EXPECT_EQ(code, ExitSuccess);
    EXPECT_EQ(unit.lines.back(), "hello");
    auto& s = host.statuses;
    auto at = std::find(s.begin(), s.end(), "Uploading file(s). Please wait....");
    ASSERT_NE(at, s.end());
    EXPECT_EQ(s.back(), " ");
    EXPECT_EQ(view.calls, (std::vector<std::string>{"hideSplash", "disable", "enable"}));
}

// A unit that refuses loader mode makes the run stop, giving ExitStopped; a script file that does
// not exist gives ExitCannotStart instead.
TEST_F(CoreTest, ExitCodeSaysWhetherTheScriptWasStoppedOrCouldNotBeRead) {
    core.FormShow();
    cwd.write("stop.sld", "_TC \"^M\"\n_SC \"never\"\n");
    unit.refuseLoaderMode = true;
    EXPECT_EQ(core.runScript("stop.sld"), ExitStopped);
    EXPECT_EQ(core.runScript("missing.sld"), ExitCannotStart);
}

// A waiting query (Collecting) alone never asks: the answer is Close and Collecting is cleared.
// Only with UploadIdle false is the operator asked, and No keeps the window while Yes ends at
// once. The question is recorded as title, "|", text, with a \r line break at this level.
TEST_F(CoreTest, CloseAsksOnlyDuringATransfer) {
    state.Collecting = true;
    EXPECT_EQ(core.FormCloseQuery(), QuillsetCore::CloseAnswer::Close);
    EXPECT_FALSE(state.Collecting);  // a waiting query stops at once
    EXPECT_TRUE(host.questions.empty());

    state.UploadIdle = false;
    host.yesNoAnswer = false;
    EXPECT_EQ(core.FormCloseQuery(), QuillsetCore::CloseAnswer::Keep);
    host.yesNoAnswer = true;
    EXPECT_EQ(core.FormCloseQuery(), QuillsetCore::CloseAnswer::EndNow);
    ASSERT_EQ(host.questions.size(), 2u);
    EXPECT_EQ(host.questions[0],
              "Loader GUI : Confirm Exit|File upload in progress.\rAre you sure you want to cancel "
              "upload and exit the application?");
}

}  // namespace
}  // namespace qs
