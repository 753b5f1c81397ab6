#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/LoaderState.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsTarget.h"

namespace qs {

// Applies what the file says, line by line in file order: a line's problem is shown (and the
// operator closes it) before that line's setting and everything after it are applied. Line 23
// is left to the splash window.
void applySettings(const SettingsValues& values, LoaderState& state, SettingsTarget& target);

// Reads the settings file at path and applies it. A file that cannot be opened changes nothing
// and says nothing.
void read_defaults(const std::string& path, LoaderState& state, SettingsTarget& target);

// Line 23 of the settings file at path, Trimmed then a Number; none when the file cannot be
// opened or the line is absent, has no '=' or is refused as too long.
std::optional<int32_t> readSplashLine(const std::string& path);

}  // namespace qs
