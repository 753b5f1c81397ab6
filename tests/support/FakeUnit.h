#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "link/FakeComPort.h"

namespace qs::test {

// A unit on the far side of a FakeComPort: answers a carriage return with its prompt, switches to
// loader mode on the loader-mode command, takes load headers and the file bytes after them, and
// answers configured queries with their text and the prompt.
class FakeUnit {
  public:
    struct Load {
        std::string header;  // without the carriage return
        std::string data;
        size_t expected = 0;
    };

    explicit FakeUnit(FakeComPort& port) : port_(port) {
        port_.onSend = [this](std::string_view bytes) { take(bytes); };
    }

    char appPrompt = '#';
    char loaderPrompt = '>';
    bool loaderMode = false;
    bool silent = false;  // never answers
    bool refuseLoaderMode = false;
    int replyDelayMs = 5;
    std::string loaderModeCommand = "LOADR";
    std::map<std::string, std::string> answers;  // command (without CR) -> answer text
    std::vector<std::string> lines;              // every line received, without its CR
    std::vector<Load> loads;

    char prompt() const { return loaderMode ? loaderPrompt : appPrompt; }

  private:
    void take(std::string_view bytes) {
        for (char c : bytes) {
            if (!loads.empty() && loads.back().data.size() < loads.back().expected) {
                loads.back().data.push_back(c);
                continue;
            }
            if (c != '\r') {
                line_.push_back(c);
                continue;
            }
            std::string line = line_;
            line_.clear();
            lines.push_back(line);
            if (silent) continue;
            onLine(line);
        }
    }

    void onLine(const std::string& line) {
        if (line == loaderModeCommand) {
            if (!refuseLoaderMode) loaderMode = true;
            return;
        }
        if (loaderMode && line.rfind("LF ", 0) == 0) {
            Load load;
            load.header = line;
            // LF <address> <size> <checksum> <version>: the size is the third word.
            size_t a = line.find(' ', 3);
            if (a != std::string::npos) load.expected = std::stoul(line.substr(a + 1));
            loads.push_back(load);
            return;
        }
        if (auto it = answers.find(line); it != answers.end()) {
            port_.reply(it->second + std::string(1, prompt()), replyDelayMs);
            return;
        }
        port_.reply(std::string(1, prompt()), replyDelayMs);
    }

    FakeComPort& port_;
    std::string line_;
};

}  // namespace qs::test
