#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qs::sim {

// Everything the command line of quillset-unit sets.
struct UnitConfig {
    std::string linkPath;    // symlink made to the slave device
    std::string journalDir;  // empty: no journal
    char appPrompt = '#';
    char loaderPrompt = '>';
    bool startInLoaderMode = false;
    std::string loaderCommand = "LOADR";
    std::string appCommand;  // empty: no way back to application mode
    bool echo = true;
    bool silent = false;
    bool refuseLoader = false;
    std::map<std::string, std::string> answers;  // console line -> answer text
    std::map<std::string, uint64_t> floods;      // console line -> bytes of text to send
    int64_t baud = 0;                            // 0: no pacing
    int lateMs = 0;
    int holdFlowMs = 0;  // 0: never holds the flow
    std::optional<uint64_t> dropAfter;
    int noiseMs = 0;  // 0: no noise
    uint32_t seed = 1;
};

// The usage text printed by --help and after a command-line error.
std::string usageText();

// Reads the arguments (without the program name). On error returns nullopt and sets error.
// helpWanted is set when --help is given (the result is then nullopt with an empty error).
std::optional<UnitConfig> parseArguments(const std::vector<std::string>& args, std::string& error,
                                         bool& helpWanted);

}  // namespace qs::sim
