#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qs::sim {

// Journal form of raw bytes: printable ASCII as is, \r \n \\ for those three, \xHH for the rest.
std::string escapeBytes(std::string_view bytes);

// Decodes \r \n \\ and \xHH (two hex digits) in a command-line text. Any other backslash
// sequence is an error (nullopt), so a typo is refused rather than sent.
std::optional<std::string> decodeEscapes(std::string_view text);

}  // namespace qs::sim
