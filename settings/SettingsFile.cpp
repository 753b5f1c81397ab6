/*
 * Reads the settings file into numbered setting lines, then parses each line's value into optional
 * settings plus a list of problems to show. SettingsLineReader takes raw bytes in any split. For
 * each meaningful line it records the setting number, the place in the file, whether the line was
 * too long and the text after '='. parseSettings passes each usable value to parseLine, which
 * range-checks it and fills the matching field. Most bad values are dropped silently, while
 * overlong values and unknown baud rates become problems.
 */
#include "settings/SettingsFile.h"

#include <algorithm>
#include <fstream>
#include <limits>

#include "app/LoaderState.h"

namespace qs {

namespace {

// Empty lines and lines starting with ';' or '[' get no setting number; a line of only spaces
// still counts.
bool isMeaningful(std::string_view line) {
    return !line.empty() && line.front() != ';' && line.front() != '[';
}

}  // namespace

// Strips leading spaces only; tabs and trailing spaces stay.
std::string_view Trimmed(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    return text.substr(i);
}

// Skips everything before the first digit from 1 to 9, so "COM3" gives Number("3"), while a text
// with only zeros or no digits gives none.
std::optional<int32_t> ComPortNumber(std::string_view text) {
    auto first =
        std::find_if(text.begin(), text.end(), [](char c) { return c >= '1' && c <= '9'; });
    if (first == text.end()) return std::nullopt;
    return Number(text.substr(static_cast<size_t>(first - text.begin())));
}

// Drops every space and upper-cases ASCII letters, so " auto Matic" becomes "AUTOMATIC".
std::string NormalisedRunMode(std::string_view text) {
    std::string result;
    for (char c : text) {
        if (c == ' ') continue;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        result += c;
    }
    return result;
}

// A partial line stays in current_ between calls, so bytes may arrive in any chunks; returns false
// once no more input is wanted.
bool SettingsLineReader::feed(std::string_view bytes) {
    for (char c : bytes) {
        if (done_) break;
        if (c == '\r') continue;
        if (c == EndOfFileChar) {
            finish();
            break;
        }
        if (c == '\n') {
            endLine();
            ++fileLine_;
            continue;
        }
        if (length_ < SettingsLineMax + 1) current_ += c;  // one past the limit marks it too long
        ++length_;
    }
    return !done_;
}

void SettingsLineReader::finish() {
    if (done_) return;
    endLine();
    done_ = true;
}

void SettingsLineReader::endLine() {
    if (isMeaningful(current_)) {
        SettingsLine line;
        // Numbers count meaningful lines only: below a comment line and a section line, the first
        // setting still gets number 1, while fileLine keeps its place by line feeds.
        line.number = static_cast<int>(lines_.size()) + 1;
        line.fileLine = fileLine_;
        line.tooLong = length_ > SettingsLineMax;
        size_t eq = current_.find('=');
        // Only the text after the first '=' is kept; an overlong line or a line without '=' keeps
        // no value.
        if (!line.tooLong && eq != std::string::npos) line.value = current_.substr(eq + 1);
        lines_.push_back(std::move(line));
        // Reading ends at SettingsLineCount settings, so no later line is ever read.
        if (static_cast<int>(lines_.size()) >= SettingsLineCount) done_ = true;
    }
    current_.clear();
    length_ = 0;
}

SettingsLines readSettingsLines(std::string_view fileBytes) {
    SettingsLineReader reader;
    reader.feed(fileBytes);
    reader.finish();
    return reader.lines();
}

std::optional<SettingsLines> readSettingsFile(const std::string& path) {
    // Binary mode leaves carriage returns and the end-of-file character to the reader, so file and
    // in-memory input are read alike.
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    SettingsLineReader reader;
    std::array<char, 512> chunk;
    while (!reader.done()) {
        file.read(chunk.data(), chunk.size());
        std::streamsize got = file.gcount();
        if (got <= 0) break;  // end of file, or a read error that ends it
        reader.feed(std::string_view(chunk.data(), static_cast<size_t>(got)));
    }
    reader.finish();
    return reader.lines();
}

// wholeLine chooses between blaming the whole line and blaming only its value; max is the limit
// that was passed.
std::string tooLongMessage(const SettingsLine& line, bool wholeLine, size_t max) {
    // Both numbers: the operator finds the line by its place in the file, the setting by its count.
    std::string place = std::to_string(line.fileLine) + " of " + SettingsFileName + " (setting " +
                        std::to_string(line.number) + ")";
    std::string subject = wholeLine ? "Line " + place : "The value on line " + place;
    return "Error! " + subject + " is too long (more than " + std::to_string(max) +
           " characters) and was ignored.";
}

namespace {

// Fills in one line's setting; false when its value is over its capacity.
bool parseLine(const SettingsLine& line, const std::string& value, SettingsValues& out) {
    // Valid range is 0 to MaxColourNumber; anything else gives none and the colour is left alone.
    auto colourNumber = [&]() -> std::optional<int> {
        int32_t n = Number(Trimmed(value));
        if (n < 0 || n > MaxColourNumber) return std::nullopt;
        return n;
    };
    // A prompt is the first non-space character; an empty value yields the null character, which
    // is still stored as the prompt.
    auto firstCharacter = [&] {
        std::string_view t = Trimmed(value);
        return t.empty() ? '\0' : t.front();
    };

    switch (line.number) {
        case ComPortLine:
            out.comPort = ComPortNumber(value);
            return true;
        case BaudLine:
        case DataBitsLine:
        case ParityLine:
        case StopBitsLine:
        case SpareLine: {
            // The limit is checked on the untrimmed value; SpareLine is checked only for length
            // and sets nothing.
            if (value.size() > SettingsFieldMax) return false;
            int32_t n = Number(value);
            if (line.number == BaudLine) {
                if (std::find(SettingsBaudRates.begin(), SettingsBaudRates.end(), n) !=
                    SettingsBaudRates.end()) {
                    out.baud = n;
                } else {
                    // Only the baud rate reports a bad number; bad data bits, parity or stop bits
                    // are dropped without a message.
                    out.problems.push_back({line.number, BaudRateInvalidMessage});
                }
            } else if (line.number == DataBitsLine) {
                if (n >= 5 && n <= 8) out.dataBits = n;
            } else if (line.number == ParityLine) {
                if (n >= static_cast<int>(Parity::None) && n <= static_cast<int>(Parity::Space))
                    out.parity = static_cast<Parity>(n);
            } else if (line.number == StopBitsLine) {
                if (n == 1 || n == 2) out.stopBits = n;
            }
            return true;
        }
        case AutoScriptLine: {
            std::string_view path = Trimmed(value);
            // Length is measured after trimming, so leading spaces do not count against
            // AutoScriptPathMax.
            if (path.size() > static_cast<size_t>(AutoScriptPathMax)) return false;
            out.autoScriptPath = std::string(path);
            return true;
        }
        case ScriptFolderLine:
            out.scriptFolder = std::string(Trimmed(value));
            return true;
        case RunModeLine: {
            std::string mode = NormalisedRunMode(value);
            // Measured after spaces are removed; any mode other than AutomaticRunMode stores
            // false.
            if (mode.size() > SettingsFieldMax) return false;
            out.automaticMode = mode == AutomaticRunMode;
            return true;
        }
        case AppPromptLine:
            out.appPrompt = firstCharacter();
            return true;
        case LoaderPromptLine:
            out.loaderPrompt = firstCharacter();
            return true;
        case LoaderModeLine: {
            std::string_view text = Trimmed(value);
            if (text.size() > LoaderModeTextMax) return false;
            // A carriage return is appended to the stored command; an empty value sets nothing.
            if (!text.empty()) out.loaderModeCommand = std::string(text) + '\r';
            return true;
        }
        case TerminalVisibleLine: {
            int32_t n = Number(Trimmed(value));
            // Only 0 or 1 count; any other number leaves the terminal as it is.
            if (n == 0 || n == 1) out.terminalVisible = n == 1;
            return true;
        }
        case BackgroundColourLine:
            out.backgroundColour = colourNumber();
            return true;
        case TextColourLine:
            out.textColour = colourNumber();
            return true;
        case SplashLine:
            out.splash = Number(Trimmed(value));
            return true;
        default:
            return true;  // a line without meaning
    }
}

// The capacity a refused value of this line was measured against.
size_t valueCapacity(int number) {
    // Must agree with the limits checked in parseLine, where only AutoScriptLine, LoaderModeLine
    // and the SettingsFieldMax lines can return false.
    switch (number) {
        case AutoScriptLine:
            return static_cast<size_t>(AutoScriptPathMax);
        case LoaderModeLine:
            return LoaderModeTextMax;
        default:
            return SettingsFieldMax;
    }
}

}  // namespace

SettingsValues parseSettings(const SettingsLines& lines) {
    SettingsValues out;
    for (const SettingsLine& line : lines) {
        // An overlong line is measured against SettingsLineMax; it carries no value, so nothing of
        // it is applied.
        if (line.tooLong) {
            out.problems.push_back({line.number, tooLongMessage(line, true, SettingsLineMax)});
            continue;
        }
        // A meaningful line without '=' is skipped without a problem.
        if (!line.value) continue;
        if (!parseLine(line, *line.value, out)) {
            out.problems.push_back(
                {line.number, tooLongMessage(line, false, valueCapacity(line.number))});
        }
    }
    return out;
}

}  // namespace qs
