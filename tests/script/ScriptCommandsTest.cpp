/*
 * Exercises ScriptCommands one script row at a time through ScriptRig, whose fake port, unit,
 * clock, view and host record what each command sent, waited, showed and left in the shared script
 * state. The groups follow the commands: argument forms of the sending, message, delay, prompt and
 * pause commands; the _LF, _LA, _LV, _LD upload chain, where a stage only runs when the one before
 * left its ready flag set; the _TC loader check; _QC answers and the _CE/_CS conditionals that
 * test them; and the length caps on values and rows. Most cases build a fresh rig, so no state
 * carries from one case to the next.
 */
#include <gtest/gtest.h>

#include "tests/script/ScriptRig.h"

namespace qs {
namespace {

using test::ScriptRig;
// Empty list compared against host.messages wherever a row must show nothing.
const std::vector<std::string> NoMessages;

// --- argument forms, escapes, names ---

TEST(ScriptCommands, WhatTheSendingCommandsPutOnTheLine) {
    struct Case {
        const char* line;
        const char* sent;
    };
    // The sent bytes show how the argument is read: everything after the first double quote up to,
    // but not including, the row's last character, with each ^M turned into a carriage return and
    // one more return added at the end. So "^^M" keeps the first caret and gives "^\r" plus the
    // closing "\r", and a row whose quote is its last character sends nothing at all.
    const Case cases[] = {
        {R"(_SC "ver")", "ver\r"},
        {R"(_SC "ver^M")", "ver\r\r"},
        {R"(_SC "a^M^Mb")", "a\r\rb\r"},
        {R"(_SC "^^M")", "^\r\r"},
        {R"(_SC "a^m")", "a^m\r"},       // only an upper-case M
        {R"(_SCX "ab")", "ab\r"},        // the name is the first three characters
        {R"(_SC "ab" xy)", "ab\" x\r"},  // the last character goes, whatever it is
        {R"(_SC "ab)", "a\r"},
        {R"(_SC "")", "\r"},
        {R"(_SC "a"b")", "a\"b\r"},
        {R"(_SC ")", ""},  // nothing after the quote: nothing to send
        {R"(_SC ab)", ""},
        {R"(_sc "ab")", ""},
        {R"(_XY "ab")", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ScriptRig rig;
        // mark() notes how much the port has logged so far, and since(mark) returns only the bytes
        // written after that point.
        const size_t mark = rig.mark();
        EXPECT_TRUE(rig.line(c.line));
        EXPECT_EQ(rig.since(mark), c.sent);
        // Even rows that send nothing count as a command row: the index moves on and the read
        // position goes back to 0, with no message shown.
        EXPECT_EQ(rig.s.ScriptLineIndex, 1);
        EXPECT_EQ(rig.s.ScriptLinePos, 0);
        EXPECT_EQ(rig.host.messages, NoMessages);
    }
}

TEST(ScriptCommands, RowsThatAreNoCommandLine) {
    // Neither row has a '_' at which a command could start, so the row is skipped without
    // counting, and the index set to 7 stays 7.
    for (const char* row : {"", "SC \"a\""}) {
        ScriptRig rig;
        rig.s.ScriptLineIndex = 7;
        EXPECT_TRUE(rig.line(row));
        EXPECT_EQ(rig.s.ScriptLineIndex, 7);  // not advanced
        EXPECT_TRUE(rig.port.sentLog.empty());
    }
}

TEST(ScriptCommands, OnlyTheGatheredPartOfTheRowCounts) {
    ScriptRig rig;
    // Only the first ScriptLinePos characters of the row are the current command. Nine covers _SC
    // "abc" exactly, so the stale tail left in the table is never read.
    rig.s.ScriptLines[0] = "_SC \"abc\"OLD TAIL";
    rig.s.ScriptLinePos = 9;
    EXPECT_TRUE(rig.commands.run_script_line());
    EXPECT_EQ(rig.port.sentLog, "abc\r");
}

TEST(ScriptCommands, MessageDelayPromptAndPauseArguments) {
    struct Case {
        const char* line;
        std::vector<std::string> messages;
        int64_t waitedMs;
        char loaderPrompt;
        int32_t postUploadWaitMs;
    };
    // _DY counts in tens of milliseconds and reads a leading number, skipping spaces, accepting a
    // plus sign and stopping at the first non-digit: "_DY 3x" waits 30 ms, "_DY    +4" waits 40
    // ms, and a missing or negative count waits nothing. _PC takes the first character after the
    // quote. _LP sets the post-upload wait in seconds, so 5 gives 5000 ms, while zero, text, a
    // negative number or an over-large count keep the default 3600.
    const Case cases[] = {
        {R"(_DM "Insert unit^Mthen press OK")", {"Insert unit\rthen press OK"}, 0, '>', 3600},
        {"_DY 25", {}, 250, '>', 3600},
        {"_DY 3x", {}, 30, '>', 3600},
        {"_DY    +4", {}, 40, '>', 3600},
        {"_DY ", {}, 0, '>', 3600},
        {"_DY -5", {}, 0, '>', 3600},
        {"_DY", {}, 0, '>', 3600},
        {R"(_PC "$")", {}, 0, '$', 3600},
        {R"(_PC "%x")", {}, 0, '%', 3600},
        {R"(_PC ")", {}, 0, '>', 3600},
        {"_PC $", {}, 0, '>', 3600},
        {"_LP 5", {}, 0, '>', 5000},
        {"_LP 0", {}, 0, '>', 3600},
        {"_LP abc", {}, 0, '>', 3600},
        {"_LP -2", {}, 0, '>', 3600},
        {"_LP 99999999", {}, 0, '>', 3600},  // beyond the millisecond count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ScriptRig rig;
        // The host clock is simulated, so the difference in nowMs is exactly the time the command
        // waited.
        const int64_t start = rig.host.nowMs();
        EXPECT_TRUE(rig.line(c.line));
        EXPECT_EQ(rig.host.messages, c.messages);
        EXPECT_EQ(rig.host.nowMs() - start, c.waitedMs);
        EXPECT_EQ(rig.s.LoaderPrompt, c.loaderPrompt);
        EXPECT_EQ(rig.s.PostUploadWaitMs, c.postUploadWaitMs);
        EXPECT_EQ(rig.s.ScriptLineIndex, 1);
    }
}

// A 100 ms delay must run each scheduled event at its own time rather than jump past it: events at
// 0, 35 and 90 ms after the start each see the clock at exactly that moment.
TEST(ScriptCommands, DelayLetsEventsRunAtEachStep) {
    ScriptRig rig;
    std::vector<int64_t> at;
    const int64_t start = rig.host.nowMs();
    for (int ms : {0, 35, 90})
        rig.host.schedule(start + ms, [&] { at.push_back(rig.host.nowMs()); });
    rig.line("_DY 10");
    EXPECT_EQ(at, (std::vector<int64_t>{start, start + 35, start + 90}));
}

// --- the upload stage chain ---

TEST(ScriptCommands, StageChainAndItsGates) {
    ScriptRig rig;
    const std::string file = rig.dir.write("app.bin", std::string(300, '\xff'));
    const std::string missing = rig.dir.path("none.bin");
    const std::string folder = rig.dir.path("sub");
    std::filesystem::create_directories(folder);
    struct Step {
        std::string line;
        bool file, address, version;
        std::string message;
    };
    // Each row runs against the state the rows before it left. A stage only runs when the previous
    // stage's ready flag is set, and it clears that flag whether or not it succeeds. A failed or
    // argument-less _LA or _LV therefore still uses up the gate, and later stages are ignored
    // until a new _LF. An _LF of a missing file or of a folder shows an error and leaves the file
    // flag as it was.
    const Step steps[] = {
        {"_LA 8000", false, false, false, ""},  // out of order: ignored
        {"_LV V1", false, false, false, ""},
        {"_LD", false, false, false, ""},
        {"_LF " + missing, false, false, false,
         "Error! Unable to open file " + missing + ". Cannot upload file."},
        {"_LF " + folder, false, false, false,
         "Error! Unable to open file " + folder + ". Cannot upload file."},
        {"_LF " + file, true, false, false, ""},
        {"_LA", false, false, false, ""},  // no argument: the gate is used up all the same
        {"_LA 8000", false, false, false, ""},
        {"_LF " + file, true, false, false, ""},
        {"_LF " + missing, true, false, false,
         "Error! Unable to open file " + missing + ". Cannot upload file."},
        // The failed _LF still named the file, and the gate it left open lets _LA try it.
        {"_LA 8000 A", false, false, false,
         "Error opening file " + missing + ". Unable to get file checksum"},
        {"_LF " + file, true, false, false, ""},
        {"_LA 8000 A", false, true, false, ""},
        {"_LV", false, false, false, ""},
        {"_LV v1", false, false, false, ""},
        {"_LF " + file, true, false, false, ""},
        {"_LA 8000 A", false, true, false, ""},
        {"_LV rel-2.b", false, false, true, ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.line);
        rig.host.messages.clear();
        EXPECT_TRUE(rig.line(step.line));
        EXPECT_EQ(rig.s.LoadFileReady, step.file);
        EXPECT_EQ(rig.s.LoadAddressReady, step.address);
        EXPECT_EQ(rig.s.LoadVersionReady, step.version);
        EXPECT_EQ(rig.host.messages,
                  step.message.empty() ? NoMessages : std::vector<std::string>{step.message});
    }
    // These are the values from the last successful stages: the address keeps the whole text after
    // the command, spaces included, and the version is stored in upper case.
    EXPECT_EQ(rig.s.LoadFilePath, file);
    EXPECT_EQ(rig.s.LoadAddress, "8000 A");
    EXPECT_EQ(rig.s.LoadVersion, "REL-2.B");
    EXPECT_EQ(rig.s.LoadSize, 300);
    // 300 bytes of 0xff sum to 76500; kept to 16 bits that is 76500 - 65536 = 10964, so the
    // checksum is the byte sum modulo 65536.
    EXPECT_EQ(rig.s.LoadChecksum, 10964);
    // Every row, whether ignored or failed, advanced the index by one.
    EXPECT_EQ(rig.s.ScriptLineIndex, static_cast<int32_t>(std::size(steps)));
}

// The checksum is read when _LA runs, not when _LF names the file. Removing the file in between
// makes _LA fail, show the checksum error and close the file gate, so no stage is left ready.
TEST(ScriptCommands, AddressWithUnreadableFileStaysNotReady) {
    ScriptRig rig;
    const std::string file = rig.dir.write("app.bin", "abc");
    rig.line("_LF " + file);
    std::filesystem::remove(file);
    rig.line("_LA 8000");
    EXPECT_FALSE(rig.s.LoadFileReady);
    EXPECT_FALSE(rig.s.LoadAddressReady);
    EXPECT_EQ(rig.host.messages, std::vector<std::string>{"Error opening file " + file +
                                                          ". Unable to get file checksum"});
}

TEST(ScriptCommands, VersionDateInAnyCaseBecomesTheStamp) {
    // _LV DATE, in any letter case, is replaced by the file's local write time written as
    // month/day/year_hour:minutes:seconds, with no leading zero on month, day or hour.
    for (const char* word : {"DATE", "date", "Date"}) {
        ScriptRig rig;
        const std::string file = rig.dir.write("app.bin", "abc");
        test::set_local_write_time(file, 2002, 12, 5, 9, 7, 5);
        rig.line("_LF " + file);
        rig.line("_LA 8000");
        rig.line(std::string("_LV ") + word);
        EXPECT_EQ(rig.s.LoadVersion, "12/5/2002_9:07:04");
        EXPECT_TRUE(rig.s.LoadVersionReady);
    }
}

// With the unit already in loader mode, _LD sends one header built from the stored stages, then
// the file's bytes. The header reads LF, the address, the size in decimal, the 16-bit byte sum in
// lower-case hex without padding, and the version. Any argument after _LD is ignored.
TEST(ScriptCommands, LoadSendsHeaderAndFile) {
    ScriptRig rig;
    rig.unit.loaderMode = true;
    const std::string bytes = test::pattern(4500);
    const std::string file = rig.dir.write("app.bin", bytes);
    for (const std::string& l : {"_LF " + file, std::string("_LA 8000"), std::string("_LV V1")})
        rig.line(l);
    rig.s.ExpectedPrompt = '>';
    rig.s.PromptTimeoutTicks = 170;
    EXPECT_TRUE(rig.line("_LD anything"));
    ASSERT_EQ(rig.unit.loads.size(), 1u);
    unsigned sum = 0;
    for (unsigned char b : bytes) sum += b;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%x", sum & 0xffff);
    const std::string header = "LF 8000 4500 " + std::string(hex) + " V1";
    EXPECT_EQ(rig.unit.loads[0].header, header);
    EXPECT_TRUE(test::same_bytes(rig.unit.loads[0].data, bytes));
    // The upload uses up the version gate, so a second _LD would need the whole chain again.
    EXPECT_FALSE(rig.s.LoadVersionReady);
    EXPECT_FALSE(rig.s.Cancelled);
    EXPECT_EQ(rig.host.messages, NoMessages);
    EXPECT_EQ(rig.s.ScriptLineIndex, 4);
    // The header goes 500 ms before the transfer starts.
    const auto& timeline = rig.view.timeline;
    // The timeline records port writes as "put" followed by the byte count. The single-byte writes
    // at its head are the prompt check, and the first longer write is the header plus its carriage
    // return.
    const auto* sent = &timeline[0];
    while (sent->what == "put 1") ++sent;  // the prompt check before it
    EXPECT_EQ(sent->what, "put " + std::to_string(header.size() + 1));
    // The first "menu 0" entry, taken here as the start of the transfer, comes exactly
    // HeaderPauseMs after the header.
    EXPECT_EQ(rig.view.first("menu 0")->at - sent->at, ScriptCommands::HeaderPauseMs);
}

// When the unit never answers the prompt check, _LD gives up after two carriage returns, sends no
// header, shows NoPromptBeforeUpload and returns false. The version gate stays set, the index
// stays on the row, and the prompt timeout is left at 265 ticks.
TEST(ScriptCommands, LoadWithoutPromptStopsBeforeTheHeader) {
    ScriptRig rig;
    rig.unit.silent = true;
    const std::string file = rig.dir.write("app.bin", "abc");
    for (const std::string& l : {"_LF " + file, std::string("_LA 8000"), std::string("_LV V1")})
        rig.line(l);
    rig.s.ExpectedPrompt = '>';
    const size_t mark = rig.mark();
    EXPECT_FALSE(rig.line("_LD"));
    EXPECT_EQ(rig.since(mark), "\r\r");  // two tries, no header
    EXPECT_EQ(rig.host.messages, std::vector<std::string>{ScriptCommands::NoPromptBeforeUpload});
    EXPECT_TRUE(rig.s.LoadVersionReady);
    EXPECT_EQ(rig.s.PromptTimeoutTicks, 265);
    EXPECT_EQ(rig.s.ScriptLineIndex, 3);  // not advanced
}

// --- _TC ---

TEST(ScriptCommands, LoaderCheckLadder) {
    enum Unit { InLoader, Switches, Refuses, Silent };
    struct Case {
        Unit unit;
        bool result;
        int crTries;  // single carriage returns after the first try's text
        const char* message;
        char expected;
        int32_t ticks;
    };
    // _TC first waits LoaderCheckPauseMs, then sends its text without an added return. If the unit
    // does not answer as in loader mode, it sends LOADR and checks with single returns, up to four
    // more times. Success leaves '>' expected with a 265-tick timeout and moves to the next row.
    // Failure shows a message, expects '#' with 65 ticks and keeps the index on the row.
    const Case cases[] = {
        {InLoader, true, 0, nullptr, '>', 265},
        {Switches, true, 1, nullptr, '>', 265},
        {Refuses, false, 4, ScriptCommands::NotInLoaderMode, '#', 65},
        {Silent, false, 4, ScriptCommands::NoResponseTC, '#', 65},
    };
    for (const auto& c : cases) {
        // The enum value prints as its number, 0 to 3 in declaration order.
        SCOPED_TRACE(c.unit);
        ScriptRig rig;
        // Switches sets none of the three flags; each other case sets exactly one.
        rig.unit.loaderMode = c.unit == InLoader;
        rig.unit.refuseLoaderMode = c.unit == Refuses;
        rig.unit.silent = c.unit == Silent;
        rig.view.timeline.clear();
        const int64_t start = rig.host.nowMs();
        const size_t mark = rig.mark();
        EXPECT_EQ(rig.line(R"(_TC "ID^M")"), c.result);

        std::string expectedSent = "ID\r";
        if (c.unit != InLoader) expectedSent += "LOADR\r" + std::string(c.crTries, '\r');
        EXPECT_EQ(rig.since(mark), expectedSent);
        EXPECT_EQ(rig.host.messages, c.message ? std::vector<std::string>{c.message} : NoMessages);
        EXPECT_EQ(rig.s.ExpectedPrompt, c.expected);
        EXPECT_EQ(rig.s.PromptTimeoutTicks, c.ticks);
        EXPECT_EQ(rig.s.ScriptLineIndex, c.result ? 1 : 0);
        EXPECT_EQ(rig.view.timeline.front().at - start, ScriptCommands::LoaderCheckPauseMs);

        // Silent-unit timings: each unanswered try costs one prompt timeout of 65 ticks, give or
        // take a tick. LOADR is followed by exactly LoaderSwitchPauseMs. The gaps before tries 3
        // and 4 also include LoaderRetryPauseMs, while the gap before try 5 is only the timeout.
        if (c.unit == Silent) {
            // Tries: the text, the loader-mode command, then tries 2 to 5.
            std::vector<int64_t> at;
            for (const auto& e : rig.view.timeline) at.push_back(e.at);
            ASSERT_EQ(at.size(), 6u);
            auto missed = [](int64_t ms, int64_t extra) {
                return ms >= 65 * TickMs + extra && ms <= 66 * TickMs + extra;
            };
            EXPECT_TRUE(missed(at[1] - at[0], 0)) << at[1] - at[0];
            EXPECT_EQ(at[2] - at[1], ScriptCommands::LoaderSwitchPauseMs);
            EXPECT_TRUE(missed(at[3] - at[2], ScriptCommands::LoaderRetryPauseMs));
            EXPECT_TRUE(missed(at[4] - at[3], ScriptCommands::LoaderRetryPauseMs));
            EXPECT_TRUE(missed(at[5] - at[4], 0));
        }
    }
}

// --- _QC ---

TEST(ScriptCommands, QueryAnswers) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> answers;  // command -> unit's reply
        std::vector<std::string> lines;
        std::string answer;
        std::vector<std::string> messages;
        bool cancelled;
    };
    const std::string watchdog =
        "Timeout error! RS232 connection failure! Please check RS232 connection. Exiting script.";
    // _QC sends its text with ^M as a space, unlike the sending commands, and stores the reply
    // with its surrounding line ends removed. A second, shorter answer replaces the first
    // completely. A reply of only line ends counts as no answer. A silent unit trips the watchdog,
    // which cancels the run, yet the row still returns true and is counted. A row without a quote
    // is ignored and leaves the answer empty.
    const Case cases[] = {
        {"answer",
         {{"VER", "\r\nVersion 1.2.3 build 7\r\n"}},
         {R"(_QC "VER")"},
         "Version 1.2.3 build 7",
         {},
         false},
        {"caret gives a space",
         {{"GET ID", "\r\nID=0042-AB\r\n"}},
         {R"(_QC "GET^MID")"},
         "ID=0042-AB",
         {},
         false},
        {"only line ends",
         {{"VER", "\r\n\r\n\r\n\r\n\r\n\r\n"}},
         {R"(_QC "VER")"},
         "",
         {ScriptCommands::NoQueryResponse},
         false},
        {"shorter answer replaces a long one",
         {{"LONG", "\r\n" + std::string(300, 'L') + "\r\n"}, {"SHORT", "\r\nshort-answer\r\n"}},
         {R"(_QC "LONG")", R"(_QC "SHORT")"},
         "short-answer",
         {},
         false},
        {"no answer", {}, {R"(_QC "VER")"}, "", {watchdog, ScriptCommands::NoQueryResponse}, true},
        {"no quote", {{"VER", "\r\nVersion 1.2.3\r\n"}}, {"_QC VER"}, "", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptRig rig;
        for (const auto& [command, reply] : c.answers) rig.unit.answers[command] = reply;
        // An empty answer map stands for a unit that never replies.
        if (c.answers.empty()) rig.unit.silent = true;
        for (const auto& l : c.lines) EXPECT_TRUE(rig.line(l));
        EXPECT_EQ(rig.s.QueryAnswer, c.answer);
        EXPECT_EQ(rig.host.messages, c.messages);
        EXPECT_EQ(rig.s.Cancelled, c.cancelled);
        EXPECT_EQ(rig.s.ScriptLineIndex, static_cast<int32_t>(c.lines.size()));
    }
}

// --- _CE and _CS ---

TEST(ScriptCommands, ConditionalLines) {
    struct Case {
        std::string answer;
        std::string line;
        std::string sent;
        const char* message;
        int32_t rows;
    };
    // _CE needs the answer to equal its text exactly, and _CS needs the text anywhere in it, both
    // case-sensitively. An empty text therefore matches only an empty answer under _CE, but any
    // answer under _CS. The pattern reads \r and \n as a return and a line feed. A matching
    // conditional runs the command after it and counts one more row per level, so a match gives 2
    // rows and two nested levels give 3. A missing command shows a message, while a command
    // without '_' or an unclosed quote is skipped silently.
    const Case cases[] = {
        {"abc", R"(_CE "abc" _SC "go")", "go\r", nullptr, 2},
        {"abcd", R"(_CE "abc" _SC "go")", "", nullptr, 1},
        {"abcd", R"(_CS "bc" _SC "go")", "go\r", nullptr, 2},
        {"abcd", R"(_CS "BC" _SC "go")", "", nullptr, 1},
        {"", R"(_CE "" _SC "go")", "go\r", nullptr, 2},
        {"x", R"(_CE "" _SC "go")", "", nullptr, 1},
        {"x", R"(_CS "" _SC "go")", "go\r", nullptr, 2},
        {"abc", R"(_CE "abc"     _SC "go")", "go\r", nullptr, 2},
        {"abc", R"(_CE "abc")", "", ScriptCommands::NoLineAfterCE, 1},
        {"abc", R"(_CS "b"   )", "", ScriptCommands::NoLineAfterCS, 1},
        {"abc", R"(_CE "abc" SC "go")", "", nullptr, 1},
        {"abc", R"(_CE "abc _SC go)", "", nullptr, 1},  // no closing quote
        {"abc", R"(_CE abc _SC "go")", "", nullptr, 1},
        {"a\r\nb", R"(_CE "a\r\nb" _SC "go")", "go\r", nullptr, 2},
        {"a\\rb", R"(_CE "a\\rb" _SC "go")", "", nullptr, 1},  // \\r is \ and a return
        {"abc", R"(_CE "abc" _CS "b" _SC "go")", "go\r", nullptr, 3},
        {"abc", R"(_CE "abc" _CS "z" _SC "go")", "", nullptr, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ScriptRig rig;
        rig.s.QueryAnswer = c.answer;
        // Starting at 10 shows how many rows each line used, not just that the index moved.
        rig.s.ScriptLineIndex = 10;
        const size_t mark = rig.mark();
        EXPECT_TRUE(rig.line(c.line));
        EXPECT_EQ(rig.since(mark), c.sent);
        EXPECT_EQ(rig.host.messages, c.message ? std::vector<std::string>{c.message} : NoMessages);
        EXPECT_EQ(rig.s.ScriptLineIndex, 10 + c.rows);
        EXPECT_EQ(rig.s.ScriptLinePos, 0);
    }
}

// A nested command that fails stops the whole row: the row returns false and the index stays at 4,
// counting neither the conditional nor its command.
TEST(ScriptCommands, FailingNestedCommandStopsTheScript) {
    ScriptRig rig;
    rig.unit.silent = true;
    rig.s.QueryAnswer = "abc";
    rig.s.ScriptLineIndex = 4;
    EXPECT_FALSE(rig.line(R"(_CS "b" _TC "^M")"));
    EXPECT_EQ(rig.host.messages, std::vector<std::string>{ScriptCommands::NoResponseTC});
    EXPECT_EQ(rig.s.ScriptLineIndex, 4);
}

// --- values over their capacity are refused whole ---

TEST(ScriptCommands, OverlongValuesAreRefused) {
    struct Case {
        std::string address;
        std::string version;
        bool addressReady;
        bool versionReady;
        bool refused;
    };
    // The address fits 49 characters and the version 89. One more character and the value is
    // refused whole: the stored value stays "old", the stage is not made ready, and one message
    // mentioning characters is shown. A refused address also leaves the version gate closed, so
    // the following good _LV does nothing.
    const std::string a49(49, 'A'), a50(50, 'A'), v89(89, 'V'), v90(90, 'V');
    const Case cases[] = {
        {a49, v89, true, true, false},
        {a50, "V1", false, false, true},
        {"8000", v90, true, false, true},
    };
    for (const auto& c : cases) {
        ScriptRig rig;
        const std::string file = rig.dir.write("app.bin", "abc");
        rig.s.LoadAddress = "old";
        rig.s.LoadVersion = "old";
        rig.line("_LF " + file);
        rig.line("_LA " + c.address);
        EXPECT_EQ(rig.s.LoadAddressReady, c.addressReady);
        rig.line("_LV " + c.version);
        EXPECT_EQ(rig.s.LoadVersionReady, c.versionReady);
        EXPECT_EQ(rig.s.LoadAddress, c.addressReady ? c.address : "old");
        EXPECT_EQ(rig.s.LoadVersion, c.versionReady ? c.version : "old");
        ASSERT_EQ(rig.host.messages.size(), c.refused ? 1u : 0u);
        for (const auto& m : rig.host.messages) EXPECT_NE(m.find("characters"), std::string::npos);
    }
}

TEST(ScriptCommands, OverlongAnswerIsRefused) {
    // A query on a closed port leaves the receive area as it was: fill it by hand.
    for (size_t length : {999u, 1001u}) {
        ScriptRig rig;
        rig.port.close();
        rig.s.QueryAnswer = "old";
        std::fill(rig.s.ReceiveBuffer.begin(), rig.s.ReceiveBuffer.end(), 'x');
        if (length < rig.s.ReceiveBuffer.size()) rig.s.ReceiveBuffer[length] = 0;
        EXPECT_TRUE(rig.line(R"(_QC "VER")"));
        if (length <= QueryAnswerMax) {
            EXPECT_EQ(rig.s.QueryAnswer, std::string(length, 'x'));
            EXPECT_EQ(rig.host.messages, NoMessages);
        } else {
            EXPECT_EQ(rig.s.QueryAnswer, "");
            EXPECT_EQ(rig.host.messages,
                      std::vector<std::string>{
                          "Error! The answer to _QC is longer than 999 characters."});
        }
    }
}

TEST(ScriptCommands, OverlongRowIsRefused) {
    ScriptRig rig;
    // A row may be 199 characters: five for _SC and the opening quote, 193 x's and the closing
    // quote. At 200 characters the row is refused, returns false and reports
    // line_too_long_message(0); the index stays at 1, where the first row left it.
    const std::string ok = "_SC \"" + std::string(193, 'x') + "\"";
    ASSERT_EQ(ok.size(), 199u);
    EXPECT_TRUE(rig.line(ok));
    EXPECT_EQ(rig.unit.lines.back(), std::string(193, 'x'));
    EXPECT_FALSE(rig.line("_SC \"" + std::string(194, 'x') + "\""));
    EXPECT_EQ(rig.host.messages,
              std::vector<std::string>{ScriptCommands::line_too_long_message(0)});
    EXPECT_EQ(rig.s.ScriptLineIndex, 1);
}

}  // namespace
}  // namespace qs
