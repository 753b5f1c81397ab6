#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qs {

// A line that a run would ignore or refuse without a word.
struct ScriptFinding {
    int line = 0;  // 1-based line of the file
    std::string reason;
};

// Reads a script as the reader does (carriage returns dropped, Ctrl-Z ends it) and lists the
// command lines that the executor would ignore or refuse silently.
std::vector<ScriptFinding> checkScript(std::string_view bytes);

}  // namespace qs
