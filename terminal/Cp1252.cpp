/*
 * Converts between code page 1252 bytes and Unicode code points. Bytes 0x80 to 0x9F go through the
 * Specials table, and every other byte is its own code point. The reverse direction accepts those
 * identity ranges directly and otherwise searches the table.
 */
#include "terminal/Cp1252.h"

#include <array>

namespace qs {

namespace {

constexpr unsigned char FirstSpecial = 0x80;  // 0x80-0x9F differ from Latin-1
constexpr unsigned char LastSpecial = 0x9F;

// Code points of the bytes 0x80 to 0x9F.
constexpr std::array<char32_t, LastSpecial - FirstSpecial + 1> Specials = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

constexpr char32_t LastLatin1 = 0xFF;

}  // namespace

char32_t cp1252ToUnicode(unsigned char byte) {
    // Bytes below 0x80 and from 0xA0 up are returned as their own value.
    if (byte >= FirstSpecial && byte <= LastSpecial) return Specials[byte - FirstSpecial];
    return byte;
}

std::optional<unsigned char> unicodeToCp1252(char32_t codePoint) {
    // Example: U+00E9 is in the identity range and gives byte 0xE9. Any other code point, in 0x80
    // to 0x9F or above 0xFF, maps only if Specials holds it, the byte then being 0x80 plus its
    // index.
    if (codePoint < FirstSpecial || (codePoint > LastSpecial && codePoint <= LastLatin1))
        return static_cast<unsigned char>(codePoint);
    for (size_t i = 0; i < Specials.size(); ++i)
        if (Specials[i] == codePoint) return static_cast<unsigned char>(FirstSpecial + i);
    // Nothing when the table lacks it.
    return std::nullopt;
}

}  // namespace qs
