// The desktop program in automatic mode (offscreen, nobody at the screen) against the simulated
// unit: the settings file names the port and the script.
#include "tests/e2e/E2e.h"

namespace qs::test {
namespace {

// The program's own lines on standard error (Qt adds its own notes there).
std::vector<std::string> quillsetLines(const std::string& err) {
    std::vector<std::string> out;
    for (const auto& l : splitLines(err))
        if (l.rfind("quillset: ", 0) == 0) out.push_back(l);
    return out;
}

struct AutomaticFixture : E2eFixture {
    // Settings lines 1 to 8, with the port and the automatic script.
    std::string settings(const std::string& eol) {
        return "[Loader]" + eol + "; port to try first" + eol + "Port=COM1" + eol + "Baud=115200" +
               eol + "Data=8" + eol + "Parity=0" + eol + "Stop=1" + eol + eol + "Script= job.sld" +
               eol + "Folder=" + eol + "Mode=Automatic" + eol;
    }
    ProcessResult start(const SimUnit& unit) {
        return run({}, {"QT_QPA_PLATFORM=offscreen", "QUILLSET_UNATTENDED=1",
                        "QUILLSET_COM1=" + unit.device(), "QUILLSET_COM2=/dev/quillset-none"});
    }
};

TEST_F(AutomaticFixture, RunsTheConfiguredScriptAndExitsWithSuccess) {
    for (const std::string eol : {"\n", "\r\n"}) {
        SCOPED_TRACE(eol == "\n" ? "LF" : "CRLF");
        write("LoaderDefault.ini", settings(eol));
        std::string bytes = writeRandomFile((dir / "fw.bin").string(), 25000, 3);
        write("job.sld", "_TC \"^M\"\n_LP 1\n_LF fw.bin\n_LA 4000\n_LV v9\n_LD\n");
        SimUnit unit({"--baud", "115200"});
        ProcessResult r = start(unit);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(quillsetLines(r.err), std::vector<std::string>{});
        auto headers = journalHeaders(unit);
        ASSERT_EQ(headers.size(), 1u);
        EXPECT_EQ(headers[0], "LF 4000 25000 " + hexOf(byteSum16(bytes)) + " V9");
        EXPECT_TRUE(unit.loadData(1) == bytes);
    }
}

TEST_F(AutomaticFixture, SilentUnitEndsWithCannotStartAndNoWindowLeft) {
    write("LoaderDefault.ini", settings("\n"));
    write("job.sld", "_SC \"x\"\n");
    SimUnit unit({"--silent"});
    ProcessResult r = start(unit);
    EXPECT_FALSE(r.timedOut);  // the process ended by itself
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(quillsetLines(r.err),
              (std::vector<std::string>{
                  "quillset: Error!! COM port communication failed. Please check RS232 "
                  "connection/INI settings. Exiting application"}));
}

}  // namespace
}  // namespace qs::test
