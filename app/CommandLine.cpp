/*
 * Turns the program's arguments into a CommandLine and serves the texts and the script check
 * behind --help, --version and --check. parseCommandLine picks the mode from the first word only,
 * and no arguments leave Mode::Desktop. Only --run takes option and value pairs after its script.
 * Any mistake ends parsing at once with Mode::Usage and a reason. checkScriptFile reads the whole
 * file as bytes, passes it to checkScript and prints one line per finding.
 */
#include "app/CommandLine.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>

#include "script/ScriptCheck.h"

namespace qs {

namespace {

// The length and digit checks run before stoi, so stoi never sees a sign, a blank or a number
// large enough to overflow int. Then only the listed speeds pass: "9600" returns true, and "9601"
// returns false.
bool parseBaud(const std::string& text, int& baud) {
    static const std::set<int> speeds = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    baud = std::stoi(text);
    return speeds.count(baud) > 0;
}

CommandLine usage(std::string why) {
    CommandLine c;
    c.mode = CommandLine::Mode::Usage;
    c.error = std::move(why);
    return c;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine c;
    if (args.empty()) return c;
    const std::string& first = args[0];
    if (first == "--help" || first == "-h") {
        if (args.size() != 1) return usage("--help takes no arguments");
        c.mode = CommandLine::Mode::Help;
        return c;
    }
    if (first == "--version") {
        if (args.size() != 1) return usage("--version takes no arguments");
        c.mode = CommandLine::Mode::Version;
        return c;
    }
    if (first == "--check") {
        if (args.size() != 2) return usage("--check takes one script file");
        c.mode = CommandLine::Mode::Check;
        c.script = args[1];
        return c;
    }
    if (first != "--run") return usage("unknown option " + first);
    // A second word that starts with "--" counts as a missing script, so "--run --port X" fails
    // here instead of running a script named "--port".
    if (args.size() < 2 || args[1].rfind("--", 0) == 0) return usage("--run needs a script file");
    c.mode = CommandLine::Mode::Run;
    c.script = args[1];
    // Options come in pairs, so i advances by two on each pass, and a trailing option with no
    // value is refused. For "--run a.sld --baud 9600", opt is "--baud" at i=2 and the value is at
    // i=3.
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& opt = args[i];
        if (i + 1 >= args.size()) return usage(opt + " needs a value");
        const std::string& value = args[++i];
        if (opt == "--port") {
            // An empty device means --port has not been given yet, which is why an empty value is
            // refused on the next line.
            if (!c.device.empty()) return usage("--port given twice");
            if (value.empty()) return usage("--port needs a device");
            c.device = value;
        } else if (opt == "--baud") {
            // baud stays 0 until a valid --baud is read, so a nonzero value means the option was
            // already given.
            if (c.baud) return usage("--baud given twice");
            if (!parseBaud(value, c.baud))
                return usage("--baud takes 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200");
        } else {
            return usage("unknown option " + opt);
        }
    }
    return c;
}

std::string usageText() {
    return "Usage:\n"
           "  quillset                                       the desktop program\n"
           "  quillset --run SCRIPT [--port DEVICE] [--baud N]\n"
           "                                                 run a script without windows\n"
           "  quillset --check SCRIPT                        list the lines a run would ignore\n"
           "  quillset --help | --version\n"
           "\n"
           "--run reads LoaderDefault.ini from the current folder, finds the unit on the\n"
           "configured port, then COM1 and COM2 (COM n is the device named by QUILLSET_COM<n>),\n"
           "unless --port names the device. Messages go to standard error as 'quillset: <text>',\n"
           "status texts to standard output as 'status: <text>'.\n"
           "Exit codes: 0 the script ran to its end; 1 it was stopped or cancelled;\n"
           "2 it could not start (usage, unreadable script, no unit found).\n"
           "--check: 0 clean, 1 findings, 2 unreadable script.\n";
}

std::string versionText() {
    return "quillset 1.02\n";
}

int checkScriptFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "quillset: Error opening file %s for read.\n", path.c_str());
        return 2;
    }
    // The file was opened in binary mode, so every byte reaches checkScript, including any CR.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto findings = checkScript(bytes);
    for (const auto& f : findings)
        std::printf("%s:%d: %s\n", path.c_str(), f.line, f.reason.c_str());
    // Findings are printed first, so the exit code is 1 whenever at least one line was printed.
    return findings.empty() ? 0 : 1;
}

}  // namespace qs
