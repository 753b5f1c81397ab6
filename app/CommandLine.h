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

}  // namespace qs
