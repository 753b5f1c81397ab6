/*
 * Lints a script without running it: checkScript splits the bytes into lines and hands each
 * command line to Checker. Checker counts rows, checks each command's name and argument form, and
 * follows the three upload stage flags from _LF through _LA and _LV to _LD as Clear, Set or Maybe,
 * so that a gated command that can never run is reported. Every finding carries its 1-based line
 * and a reason.
 */
#include "script/ScriptCheck.h"

#include <cctype>
#include <set>

#include "app/LoaderState.h"

namespace qs {

namespace {

const std::set<std::string> QuotedCommands = {"_SC", "_TC", "_DM", "_QC", "_PC"};
const std::set<std::string> ConditionalCommands = {"_CE", "_CS"};
const std::set<std::string> SpacedCommands = {"_DY", "_LP", "_LF", "_LA", "_LV"};

// What the checker knows of an upload stage flag at a point of the script.
enum class Flag { Clear, Set, Maybe };

struct Stages {
    Flag file = Flag::Clear, address = Flag::Clear, version = Flag::Clear;
};

// Joins the states with and without a conditional command: a flag that may or may not have changed
// becomes Maybe, e.g. merge(Clear, Set) gives Maybe.
Flag merge(Flag a, Flag b) {
    return a == b ? a : Flag::Maybe;
}

class Checker {
  public:
    std::vector<ScriptFinding> findings;
    int rows = 0;

    void commandLine(int line, const std::string& text) {
        if (static_cast<int>(text.size()) > ScriptLineMax) {
            add(line, "longer than " + std::to_string(ScriptLineMax) +
                          " characters: the line is refused");
            return;
        }
        command(line, text, false);
    }

  private:
    void add(int line, std::string reason) { findings.push_back({line, std::move(reason)}); }

    // Checks one command (a line, or the nested command of a conditional line).
    void command(int line, const std::string& text, bool conditional) {
        ++rows;
        // Only the first row past the limit is reported, so a long script gives one finding, not
        // one per extra row.
        if (rows == ScriptRowCount + 1)
            add(line, "more than " + std::to_string(ScriptRowCount) +
                          " command lines: the script is refused here");
        // Names are matched case-sensitively; the upper-cased copy only decides whether the
        // message points at the case.
        std::string name = text.substr(0, 3);
        std::string upper = name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        bool known = QuotedCommands.count(name) || ConditionalCommands.count(name) ||
                     SpacedCommands.count(name) || name == "_LD";
        if (!known) {
            bool lower =
                upper != name && (QuotedCommands.count(upper) || ConditionalCommands.count(upper) ||
                                  SpacedCommands.count(upper) || upper == "_LD");
            add(line, lower ? "command name " + name + " must be upper case: the line is ignored"
                            : "unknown command " + name + ": the line is ignored");
            return;
        }
        size_t quote = text.find('"');
        size_t space = text.find(' ');
        if (QuotedCommands.count(name)) {
            if (quote == std::string::npos)
                add(line, name + " without a double quote: the line does nothing");
            else if (quote + 1 == text.size())
                add(line, name + " with nothing after its double quote: the line does nothing");
            return;
        }
        if (ConditionalCommands.count(name)) {
            conditionalLine(line, name, text, quote);
            return;
        }
        if (name == "_LD") {
            stage(line, name, stages_.version, conditional);
            // A Set or Maybe version stage is used up by _LD; under a condition it may or may not
            // have been, so it becomes Maybe.
            if (stages_.version != Flag::Clear)
                stages_.version = conditional ? Flag::Maybe : Flag::Clear;
            return;
        }
        if (name == "_LA" || name == "_LV") {
            Flag& gate = name == "_LA" ? stages_.file : stages_.address;
            Flag& next = name == "_LA" ? stages_.address : stages_.version;
            if (!stage(line, name, gate, conditional)) return;
            // Without an argument the gate is still used up but the next stage stays Clear, e.g.
            // _LF x then _LA alone leaves both file and address Clear.
            Flag after = space == std::string::npos ? Flag::Clear : Flag::Set;
            if (space == std::string::npos)
                add(line, name + " without a space: it only uses up the stage before it");
            next = conditional ? merge(next, after) : after;
            gate = conditional ? merge(gate, Flag::Clear) : Flag::Clear;
            return;
        }
        if (space == std::string::npos) {
            add(line, name + " without a space: the line does nothing");
            return;
        }
        if (name == "_LF") stages_.file = conditional ? merge(stages_.file, Flag::Set) : Flag::Set;
    }

    // False when the gated command can never run here.
    bool stage(int line, const std::string& name, Flag gate, bool) {
        // Maybe counts as possibly set, so only a flag known to be Clear is reported.
        if (gate != Flag::Clear) return true;
        const char* before = name == "_LA" ? "_LF" : name == "_LV" ? "_LA" : "_LV";
        add(line,
            name + " can never run here: no " + before + " before it since the last upload stage");
        return false;
    }

    void conditionalLine(int line, const std::string& name, const std::string& text, size_t quote) {
        if (quote == std::string::npos) {
            add(line, name + " without a double quote: the line does nothing");
            return;
        }
        size_t close = text.find('"', quote + 1);
        if (close == std::string::npos) {
            add(line, name + " without its closing double quote: the line does nothing");
            return;
        }
        size_t start = text.find_first_not_of(' ', close + 1);
        if (start == std::string::npos) {
            add(line, name + " without a command after its text");
            return;
        }
        std::string nested = text.substr(start);
        if (nested[0] != '_') {
            add(line, name + ": the command after the text does not begin with _: it does nothing");
            return;
        }
        // The conditional line was counted on entry to command(), and the nested command() counts
        // one more, so a conditional line with a command adds three to rows.
        ++rows;  // the conditional line and its command use a row each
        command(line, nested, true);
    }

    Stages stages_;
};

}  // namespace

std::vector<ScriptFinding> checkScript(std::string_view bytes) {
    Checker checker;
    int line = 1;
    bool lineStart = true;
    bool commandFlag = false;
    std::string text;
    int commandLineNo = 0;
    auto endLine = [&] {
        if (commandFlag) checker.commandLine(commandLineNo, text);
        text.clear();
        commandFlag = false;
        lineStart = true;
    };
    for (char c : bytes) {
        // Byte 26 (Ctrl-Z) ends the script; carriage returns are dropped so CR LF and LF line ends
        // give the same lines.
        if (c == 26) break;
        if (c == '\r') continue;
        if (c == '\n') {
            endLine();
            ++line;
            continue;
        }
        // Bytes before the first _ or ; keep lineStart set, so in "  _SC" the command begins at
        // the underscore, while a ; seen first makes the rest of the line a comment.
        if (lineStart && c == '_') {
            commandFlag = true;
            lineStart = false;
            commandLineNo = line;
        } else if (lineStart && c == ';') {
            lineStart = false;
        }
        if (commandFlag) text.push_back(c);
    }
    // A last line without a line feed is still checked.
    endLine();
    return checker.findings;
}

}  // namespace qs
