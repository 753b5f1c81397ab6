#pragma once

#include <optional>
#include <string>

namespace qs {

// What the script reader needs of the main window.
class ReaderView {
  public:
    virtual ~ReaderView() = default;
    // The open-file dialog, opened in folder; the full path of the chosen file, or nothing.
    virtual std::optional<std::string> chooseScriptFile(const std::string& folder) = 0;
    virtual void focusTerminal() = 0;
};

}  // namespace qs
