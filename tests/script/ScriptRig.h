#pragma once

// The script engine on a simulated unit: reader, executor, transfer, channel and port discovery,
// with a fake main window (buttons, file dialog, terminal focus).

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/DiscoveryView.h"
#include "link/LampController.h"
#include "link/PortDiscovery.h"
#include "script/ReaderView.h"
#include "script/ScriptCommands.h"
#include "script/ScriptReader.h"
#include "tests/upload/TransferFixture.h"

namespace qs::test {

class Buttons : public DiscoveryView {
  public:
    std::vector<bool> enabled;  // every change of the two script buttons
    void setComNumberLabel(const std::string&) override {}
    void setComBaudLabel(const std::string&) override {}
    void setScriptButtonsEnabled(bool on) override { enabled.push_back(on); }
};

class Window : public ReaderView {
  public:
    std::optional<std::string> choice;
    std::vector<std::string> folders;  // folder each dialog opened in
    int focused = 0;
    bool focusFails = false;
    std::optional<std::string> chooseScriptFile(const std::string& folder) override {
        folders.push_back(folder);
        return choice;
    }
    void focusTerminal() override {
        ++focused;
        if (focusFails) throw std::runtime_error("no focus");
    }
};

struct ScriptRig : TransferRig {
    ScriptCommands commands{s, host, channel, transfer};
    LampController lamps{host, port};
    Buttons buttons;
    PortDiscovery discovery{s, host, port, channel, lamps, buttons};
    Window window;
    ScriptReader reader{s, host, commands, discovery, window};

    // Runs one command line as the reader hands it over.
    bool line(const std::string& text) {
        s.ScriptLines[s.ScriptLineIndex] = text;
        s.ScriptLinePos = static_cast<int32_t>(text.size());
        return commands.run_script_line();
    }
    // Writes a script file and reads it.
    bool run(const std::string& script) {
        s.ScriptPath = dir.write("job.sld", script);
        return reader.read_ini();
    }
    // Bytes put on the port since the mark.
    size_t mark() const { return port.sentLog.size(); }
    std::string since(size_t mark) const { return port.sentLog.substr(mark); }
};

}  // namespace qs::test
