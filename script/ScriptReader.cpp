#include "script/ScriptReader.h"

#include <filesystem>
#include <fstream>

#include "upload/FileTransfer.h"

namespace qs {

namespace {

constexpr int EndOfFileMark = 26;  // Ctrl-Z: nothing after it is read

struct BusyCursor {
    Host& host;
    explicit BusyCursor(Host& h) : host(h) { host.setBusyCursor(true); }
    ~BusyCursor() { host.setBusyCursor(false); }
};

}  // namespace

ScriptReader::ScriptReader(LoaderState& state, Host& host, ScriptCommands& commands,
                           PortDiscovery& discovery, ReaderView& view)
    : s_(state), host_(host), commands_(commands), discovery_(discovery), view_(view) {}

void ScriptReader::clear_script_lines() {
    s_.ScriptLineIndex = 0;
    s_.ScriptLinePos = 0;
    for (auto& row : s_.ScriptLines) row.clear();
}

void ScriptReader::PickButtonClick() {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The dialog opens in the current directory; the folder is handed over for this one call.
    const std::string folder = fs::current_path(ec).string();
    const auto chosen = view_.chooseScriptFile(folder);
    if (!chosen) return;

    fs::path script = fs::absolute(fs::path(*chosen), ec);
    if (ec) script = fs::path(*chosen);
    // The chosen file's folder becomes the current directory: relative paths in the script
    // resolve against it, and the next dialog opens there.
    fs::current_path(script.parent_path(), ec);

    BusyCursor busy(host_);
    clear_script_lines();
    s_.ScriptPath = script.string();
    s_.Cancelled = false;
    read_ini();
    try {
        view_.focusTerminal();
    } catch (...) {
        // The terminal may not take the focus; that changes nothing of the run.
    }
}

// Stores one character of a command line. A line that would not fit its row, or a command line
// beyond the table's last row, is refused whole: the script stops.
bool ScriptReader::store(char c, int lineNumber) {
    if (s_.ScriptLineIndex < 0 || s_.ScriptLineIndex >= ScriptRowCount) {
        host_.showMessage(ScriptCommands::too_many_lines_message());
        return false;
    }
    if (s_.ScriptLinePos < 0 || s_.ScriptLinePos >= ScriptLineMax) {
        host_.showMessage(ScriptCommands::line_too_long_message(lineNumber));
        return false;
    }
    std::string& row = s_.ScriptLines[s_.ScriptLineIndex];
    const auto pos = static_cast<size_t>(s_.ScriptLinePos);
    if (pos < row.size()) {
        row[pos] = c;
    } else {
        row.resize(pos);
        row.push_back(c);
    }
    ++s_.ScriptLinePos;
    return true;
}

bool ScriptReader::stop_script(ScriptOutcome outcome) {
    host_.setStatus(StoppedStatus);
    discovery_.enable_btns();
    outcome_ = outcome;
    return false;
}

bool ScriptReader::read_ini() {
    discovery_.disable_btns();
    host_.setStatus(ReadingStatus);
    host_.processEvents();

    std::ifstream file;
    if (!open_for_reading(file, s_.ScriptPath)) {
        s_.MessageText = "Error opening file " + s_.ScriptPath + " for read.";
        host_.showMessage(s_.MessageText);
        return stop_script(ScriptOutcome::NotOpened);
    }

    bool lineStart = true;
    bool command = false;
    bool stopped = false;
    int lineNumber = 1;
    try {
        bool atEnd = false;
        // Text mode by hand: carriage returns vanish, Ctrl-Z ends the file. A read error ends
        // the reading like the end of the file.
        while (!s_.Cancelled) {
            const int c = file.get();
            if (c == std::char_traits<char>::eof() || c == EndOfFileMark) {
                atEnd = true;
                break;
            }
            if (c == '\r') continue;
            if (c == '\n') {
                lineStart = true;
                if (command && !commands_.run_script_line()) {
                    stopped = true;
                    break;
                }
                command = false;
                ++lineNumber;
                continue;
            }
            if (lineStart && c == '_') {
                command = true;
                lineStart = false;
            } else if (lineStart && c == ';') {
                command = false;
                lineStart = false;
            }
            if (command && !store(static_cast<char>(c), lineNumber)) {
                stopped = true;
                break;
            }
        }
        // The last line needs no line feed.
        if (!stopped && atEnd && command && !commands_.run_script_line()) stopped = true;
    } catch (const PortError& e) {
        // The serial line failed under a command: stop with the windows and flags put back.
        file.close();
        commands_.reset_after_error();
        s_.Cancelled = true;
        host_.showMessage("Error! Communications port failure: " + std::string(e.what()) +
                          ". Exiting script.");
        host_.setStatus(CancelledStatus);
        discovery_.enable_btns();
        outcome_ = ScriptOutcome::Stopped;
        return false;
    }

    file.close();
    if (stopped) return stop_script(ScriptOutcome::Stopped);
    host_.setStatus(s_.Cancelled ? CancelledStatus : SuccessStatus);
    discovery_.enable_btns();
    outcome_ = s_.Cancelled ? ScriptOutcome::Stopped : ScriptOutcome::Completed;
    return true;
}

}  // namespace qs
