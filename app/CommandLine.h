#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qs {

// What the command line asks for.
struct CommandLine {
    enum class Mode { Desktop, Run, Check, Help, Version, Usage };
    Mode mode = Mode::Desktop;
    std::string script;
    std::string device;  // --port
    int baud = 0;        // --baud; 0 keeps the settings file's speed
    std::string error;   // why the words are a usage error
};

CommandLine parseCommandLine(const std::vector<std::string>& args);
std::string usageText();
std::string versionText();

// quillset --check: prints "<file>:<line>: <reason>" for each line a run would ignore or refuse
// without a word; 0 clean, 1 findings, 2 unreadable.
int checkScriptFile(const std::string& path);

}  // namespace qs
