/*
 * Tests ScriptReader, which reads a script file into the ScriptLines table and runs its command
 * rows in order through ScriptCommands. It reports each run through the host's statuses and
 * messages, the enabled state of the buttons, and outcome(). The cases cover how rows are
 * recognised and how a run ends: completed, stopped by a command, cancelled, not opened or too
 * large. They also cover picking a script through the file dialog and recovery when the serial
 * port fails mid-run. Every run that starts disables the buttons and enables them again at the
 * end, which DisabledThenEnabled checks.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/script/ScriptRig.h"

namespace qs {
namespace {

using test::ScriptRig;
const std::vector<std::string> NoMessages;
const std::vector<bool> DisabledThenEnabled{false, true};

TEST(ScriptReader, LineRules) {
    struct Case {
        const char* name;
        std::string script;
        std::vector<std::string> lines;  // lines the unit received
    };
    // A command row starts at its first '_'. Text before it is dropped, unless that text holds a
    // ';', which makes the whole row a comment; a ';' after the '_' stays part of the command.
    // Carriage returns are removed anywhere in a row, Ctrl-Z ends the file even mid-row, and a
    // last row without a line feed still runs. Each row here sends one line to the unit, so the
    // index ends at the number of lines.
    const Case cases[] = {
        {"plain", "_SC \"a\"\n_SC \"b\"\n", {"a", "b"}},
        {"indented", "   \t_SC \"a\"\n", {"a"}},
        {"anything before the _", "step 1: _SC \"a\"\n", {"a"}},
        {"comment", "; _SC \"a\"\n", {}},
        {"comment after text", "note; _SC \"a\"\n", {}},
        {"; inside a command", "_SC \"a;b\"\n", {"a;b"}},
        {"no marker", "hello\n\n", {}},
        {"CRLF", "_SC \"a\"\r\n_SC \"b\"\r\n", {"a", "b"}},
        {"CR inside a line", "_SC \"a\rb\"\n", {"ab"}},
        {"Ctrl-Z ends the file", "_SC \"a\"\n\x1a_SC \"b\"\n", {"a"}},
        {"Ctrl-Z ends the last line", "_SC \"a\"\x1a\n_SC \"b\"\n", {"a"}},
        {"last line without LF", "_SC \"a\"\n_SC \"b\"", {"a", "b"}},
        {"empty", "", {}},
        {"only comments", ";one\n;two", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptRig rig;
        EXPECT_TRUE(rig.run(c.script));
        EXPECT_EQ(rig.unit.lines, c.lines);
        EXPECT_EQ(rig.reader.outcome(), ScriptOutcome::Completed);
        EXPECT_EQ(rig.host.statuses, (std::vector<std::string>{ScriptReader::ReadingStatus,
                                                               ScriptReader::SuccessStatus}));
        EXPECT_EQ(rig.buttons.enabled, DisabledThenEnabled);
        EXPECT_EQ(rig.host.messages, NoMessages);
        EXPECT_EQ(rig.s.ScriptLineIndex, static_cast<int32_t>(c.lines.size()));
    }
}

// The table stores each command row from its '_', keeps a trailing ';' text, skips comment rows
// entirely, and leaves the row after the last one empty.
TEST(ScriptReader, TableKeepsTheGatheredLines) {
    ScriptRig rig;
    rig.run("  _SC \"first\" ;x\r\n;c\n_PC \"$\"");
    EXPECT_EQ(rig.s.ScriptLines[0], "_SC \"first\" ;x");
    EXPECT_EQ(rig.s.ScriptLines[1], "_PC \"$\"");
    EXPECT_EQ(rig.s.ScriptLines[2], "");
}

TEST(ScriptReader, HowARunEnds) {
    struct Case {
        const char* name;
        std::string script;
        bool silentUnit;
        bool result;
        ScriptOutcome outcome;
        const char* status;
        std::vector<std::string> messages;
        std::vector<std::string> lines;
    };
    const std::string watchdog =
        "Timeout error! RS232 connection failure! Please check RS232 connection. Exiting script.";
    // A failing _TC stops the run even when it is on the last row: later rows never reach the unit
    // and the status is blanked. The unit's lines show _TC's empty text, LOADR and four single
    // returns. A watchdog cancel instead returns true, but the run still ends Stopped with
    // CancelledStatus.
    const Case cases[] = {
        {"stopped by a command",
         "_SC \"a\"\n_TC \"^M\"\n_SC \"after\"\n",
         true,
         false,
         ScriptOutcome::Stopped,
         " ",
         {ScriptCommands::NoResponseTC},
         {"a", "", "LOADR", "", "", "", ""}},
        {"stopped on the last line",
         "_SC \"a\"\n_TC \"^M\"",
         true,
         false,
         ScriptOutcome::Stopped,
         " ",
         {ScriptCommands::NoResponseTC},
         {"a", "", "LOADR", "", "", "", ""}},
        {"cancelled by the watchdog",
         "_QC \"VER\"\n_SC \"after\"\n",
         true,
         true,
         ScriptOutcome::Stopped,
         ScriptReader::CancelledStatus,
         {watchdog, ScriptCommands::NoQueryResponse},
         {"VER"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptRig rig;
        rig.unit.silent = c.silentUnit;
        // Comparing open file counts before and after shows the script file is closed however the
        // run ends.
        const int files = test::open_files();
        EXPECT_EQ(rig.run(c.script), c.result);
        EXPECT_EQ(rig.reader.outcome(), c.outcome);
        EXPECT_EQ(rig.host.lastStatus(), c.status);
        EXPECT_EQ(rig.host.messages, c.messages);
        EXPECT_EQ(rig.unit.lines, c.lines);
        EXPECT_EQ(rig.buttons.enabled, DisabledThenEnabled);
        EXPECT_EQ(test::open_files(), files);
    }
}

// A cancel flag that is already set stops the run before its first row, yet the run still returns
// true.
TEST(ScriptReader, CancelledBeforeTheStartReadsNothing) {
    ScriptRig rig;
    rig.s.Cancelled = true;
    EXPECT_TRUE(rig.run("_SC \"a\"\n"));
    EXPECT_TRUE(rig.unit.lines.empty());
    EXPECT_EQ(rig.host.lastStatus(), ScriptReader::CancelledStatus);
    EXPECT_EQ(rig.reader.outcome(), ScriptOutcome::Stopped);
}

TEST(ScriptReader, ScriptThatCannotBeOpened) {
    // Neither a missing file nor a folder can be read. read_ini returns false, shows the error and
    // keeps it in MessageText, blanks the status and reports NotOpened, while still disabling and
    // re-enabling the buttons.
    for (const char* name : {"none.sld", "folder.sld"}) {
        ScriptRig rig;
        std::filesystem::create_directories(rig.dir.dir() / "folder.sld");
        rig.s.ScriptPath = rig.dir.path(name);
        EXPECT_FALSE(rig.reader.read_ini());
        const std::string text = "Error opening file " + rig.s.ScriptPath + " for read.";
        EXPECT_EQ(rig.host.messages, std::vector<std::string>{text});
        EXPECT_EQ(rig.s.MessageText, text);
        EXPECT_EQ(rig.host.lastStatus(), " ");
        EXPECT_EQ(rig.buttons.enabled, DisabledThenEnabled);
        EXPECT_EQ(rig.reader.outcome(), ScriptOutcome::NotOpened);
    }
}

// A script that does not fit the line table is refused, never cut or written past the table.
TEST(ScriptReader, ScriptsBeyondTheTable) {
    // Each of these rows sets the prompt to its default '>', so only a final "$" row shows whether
    // the last row ran.
    auto plain = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "_PC \">\"\n";
        return s;
    };
    const std::string tooMany = ScriptCommands::too_many_lines_message();
    struct Case {
        const char* name;
        std::string script;
        ScriptOutcome outcome;
        std::vector<std::string> messages;
        int32_t rows;
        char prompt;  // the last _PC that ran
    };
    const Case cases[] = {
        {"300 lines", plain(299) + "_PC \"$\"", ScriptOutcome::Completed, {}, 300, '$'},
        {"301 lines", plain(300) + "_PC \"$\"", ScriptOutcome::Stopped, {tooMany}, 300, '>'},
        {"conditional in the last two rows",
         plain(298) + "_CE \"\" _PC \"$\"\n",
         ScriptOutcome::Completed,
         {},
         300,
         '$'},
        {"conditional in the last row",
         plain(299) + "_CE \"\" _PC \"$\"\n",
         ScriptOutcome::Stopped,
         {tooMany},
         299,
         '>'},
        {"two levels in the last three rows",
         plain(297) + "_CE \"\" _CS \"\" _PC \"$\"\n",
         ScriptOutcome::Completed,
         {},
         300,
         '$'},
        {"two levels in the last two rows",
         plain(298) + "_CE \"\" _CS \"\" _PC \"$\"\n",
         ScriptOutcome::Stopped,
         {tooMany},
         298,
         '>'},
        {"199 characters",
         "_SC \"" + std::string(193, 'x') + "\"\n",
         ScriptOutcome::Completed,
         {},
         1,
         '>'},
        {"200 characters",
         ";\n   _SC \"" + std::string(194, 'x') + "\"\n_PC \"$\"\n",
         ScriptOutcome::Stopped,
         {ScriptCommands::line_too_long_message(2)},
         0,
         '>'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptRig rig;
        rig.run(c.script);
        EXPECT_EQ(rig.reader.outcome(), c.outcome);
        EXPECT_EQ(rig.host.messages, c.messages);
        EXPECT_EQ(rig.s.ScriptLineIndex, c.rows);
        EXPECT_EQ(rig.s.LoaderPrompt, c.prompt);
        EXPECT_EQ(rig.host.lastStatus(), c.messages.empty() ? ScriptReader::SuccessStatus : " ");
        EXPECT_EQ(rig.buttons.enabled, DisabledThenEnabled);
        // Whatever happened, no stored row is longer than ScriptLineMax.
        for (const auto& row : rig.s.ScriptLines)
            EXPECT_LE(row.size(), static_cast<size_t>(ScriptLineMax));
    }
}

// Saves the working directory and puts it back on destruction, since picking a script changes it.
class CurrentDir {
  public:
    CurrentDir() : saved_(std::filesystem::current_path()) {}
    ~CurrentDir() { std::filesystem::current_path(saved_); }

  private:
    std::filesystem::path saved_;
};

TEST(ScriptReader, PickingAScript) {
    CurrentDir keep;
    // Runs once with the window's focus call succeeding and once with it failing; neither may
    // throw. The dialog opens in the current folder. A chosen script makes its own folder current,
    // clears the old table and the cancel flag, and runs at once, so the relative "_LF data.bin"
    // resolves. The busy cursor is on while rows run and off afterwards, and focus is requested
    // once either way.
    for (bool focusFails : {false, true}) {
        ScriptRig rig;
        const auto folder = rig.dir.dir() / "jobs";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "data.bin") << "abc";
        std::ofstream(folder / "job.sld") << "_LF data.bin\n_DM \"working\"\n";
        rig.s.ScriptLines[5] = "_SC \"old\"";
        rig.s.ScriptLineIndex = 9;
        rig.s.Cancelled = true;
        bool busyWhileRunning = false;
        // The check runs inside the _DM message, that is, while the script is still running.
        rig.host.onMessage = [&](const std::string&) { busyWhileRunning = rig.host.busyCursor; };
        rig.window.focusFails = focusFails;
        rig.window.choice = (folder / "job.sld").string();
        const auto before = std::filesystem::current_path();

        EXPECT_NO_THROW(rig.reader.PickButtonClick());
        EXPECT_EQ(rig.window.folders, std::vector<std::string>{before.string()});
        EXPECT_EQ(std::filesystem::current_path(), folder);
        EXPECT_EQ(rig.s.ScriptPath, (folder / "job.sld").string());
        EXPECT_TRUE(rig.s.LoadFileReady);  // the relative path met the script's folder
        EXPECT_EQ(rig.s.LoadFilePath, "data.bin");
        EXPECT_EQ(rig.host.messages, std::vector<std::string>{"working"});
        EXPECT_TRUE(busyWhileRunning);
        EXPECT_FALSE(rig.host.busyCursor);
        EXPECT_FALSE(rig.s.Cancelled);
        EXPECT_EQ(rig.s.ScriptLines[5], "");
        EXPECT_EQ(rig.s.ScriptLineIndex, 2);
        EXPECT_EQ(rig.window.focused, 1);
        EXPECT_EQ(rig.host.lastStatus(), ScriptReader::SuccessStatus);
        // Each pass starts from the same folder, because the previous pass moved into its jobs
        // folder.
        std::filesystem::current_path(before);
    }
}

// With no choice made, the dialog opens once and everything stays as it was: table, index, path,
// cancel flag, status, focus and working directory.
TEST(ScriptReader, ClosingTheDialogChangesNothing) {
    CurrentDir keep;
    ScriptRig rig;
    rig.s.ScriptLines[0] = "_SC \"old\"";
    rig.s.ScriptLineIndex = 3;
    rig.s.ScriptPath = "old.sld";
    rig.s.Cancelled = true;
    const auto before = std::filesystem::current_path();
    rig.reader.PickButtonClick();
    EXPECT_EQ(rig.window.folders.size(), 1u);
    EXPECT_EQ(rig.s.ScriptLines[0], "_SC \"old\"");
    EXPECT_EQ(rig.s.ScriptLineIndex, 3);
    EXPECT_EQ(rig.s.ScriptPath, "old.sld");
    EXPECT_TRUE(rig.s.Cancelled);
    EXPECT_TRUE(rig.host.statuses.empty());
    EXPECT_EQ(rig.window.focused, 0);
    EXPECT_EQ(std::filesystem::current_path(), before);
}

// The serial line fails under a running script: the run stops with the windows, flags and
// buttons put back, and the operator is told why.
TEST(ScriptReader, PortFailureDuringARun) {
    struct Case {
        const char* name;
        std::string script;
        bool closeFirst;
        int failAtBlock;
        bool result;
        std::vector<std::string> messages;
    };
    const std::string load = "_LF app.bin\n_LA 8000\n_LV V1\n";
    // Three failures: a port already closed under _TC, the device vanishing right after _DM "pull"
    // and so before _LD, and a port failing on block 2 of the transfer. In every case the run
    // stops with CancelledStatus, the upload state and timeout are reset, its files are closed,
    // and the last row is never sent. The first two cases return false; the transfer failure
    // returns true and shows its own two messages.
    const Case cases[] = {
        {"port closed under _TC",
         "_SC \"a\"\n_TC \"^M\"\n_SC \"after\"\n",
         true,
         0,
         false,
         {"Error! Communications port failure: Port not open. Exiting script."}},
        {"device gone before _LD",
         load + "_DM \"pull\"\n_LD\n_SC \"after\"\n",
         false,
         0,
         false,
         {"pull", "Error! Communications port failure: The device has gone away. Exiting script."}},
        {"device gone during the transfer",
         load + "_LD\n_SC \"after\"\n",
         false,
         2,
         true,
         {"Error! Communications port failure during upload: The device has gone away.",
          "Upload cancelled/incomplete!!! Upload for app.bin section was incomplete."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CurrentDir keep;
        ScriptRig rig;
        std::filesystem::current_path(rig.dir.dir());
        rig.dir.write("app.bin", test::pattern(9000));
        rig.unit.loaderMode = true;
        rig.s.ExpectedPrompt = '>';
        if (c.closeFirst) rig.port.close();
        rig.port.failAtBlock = c.failAtBlock;
        // Vanishes the device from inside the message callback, so the next port use, by _LD,
        // meets the failure.
        rig.host.onMessage = [&](const std::string& text) {
            if (text == "pull") rig.port.vanish();
        };
        const int files = test::open_files();

        bool result = true;
        EXPECT_NO_THROW(result = rig.run(c.script));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(rig.host.messages, c.messages);
        EXPECT_EQ(rig.reader.outcome(), ScriptOutcome::Stopped);
        EXPECT_EQ(rig.host.lastStatus(), ScriptReader::CancelledStatus);
        EXPECT_TRUE(rig.s.Cancelled);
        EXPECT_TRUE(rig.s.UploadIdle);
        EXPECT_FALSE(rig.view.visible);
        EXPECT_TRUE(rig.view.menuVisible);
        EXPECT_EQ(rig.buttons.enabled, DisabledThenEnabled);
        EXPECT_EQ(rig.s.PromptTimeoutTicks, DefaultPromptTimeoutTicks);
        EXPECT_EQ(test::open_files(), files);
        for (const auto& line : rig.unit.lines) EXPECT_NE(line, "after");
    }
}

// After an interrupted run the transfer's state is as if no transfer had started.
TEST(ScriptReader, ResetAfterErrorRestoresTheTransferState) {
    // Sets the state a transfer leaves while it runs: progress form shown, menu hidden, upload not
    // idle, timeout changed to 65 ticks. reset_after_error must undo each one.
    ScriptRig rig;
    rig.s.LoadFilePath = "x.bin";
    rig.transfer.ShowProgressForm(3);
    rig.view.setConfigMenuVisible(false);
    rig.s.UploadIdle = false;
    rig.s.PromptTimeoutTicks = 65;
    rig.commands.reset_after_error();
    EXPECT_FALSE(rig.view.visible);
    EXPECT_TRUE(rig.view.menuVisible);
    EXPECT_TRUE(rig.s.UploadIdle);
    EXPECT_EQ(rig.s.PromptTimeoutTicks, DefaultPromptTimeoutTicks);
}

}  // namespace
}  // namespace qs
