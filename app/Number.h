#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>

namespace qs {

// A decimal integer as settings and script arguments are read: leading white space skipped, an
// optional sign, then digits up to the first other character; no digits gives 0. A value beyond
// the 32-bit range stays at its end of the range instead of wrapping.
inline int32_t Number(std::string_view text) {
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Held up to one past the largest positive value, so both ends saturate exactly.
    const int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        magnitude = std::min(limit, magnitude * 10 + (text[i] - '0'));
    if (negative) return static_cast<int32_t>(-magnitude);
    return static_cast<int32_t>(std::min(magnitude, limit - 1));
}

}  // namespace qs
