#pragma once

#include <optional>

namespace qs {

// Windows ANSI code page 1252, the character set of the unit's console and of typed keys.
// The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the
// control code points of the same value, as Windows maps them.
char32_t cp1252ToUnicode(unsigned char byte);
// The byte for a code point, or nothing when the code page has no such character.
std::optional<unsigned char> unicodeToCp1252(char32_t codePoint);

}  // namespace qs
