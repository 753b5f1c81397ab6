#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qs {

// What settings line 23 makes of the window captions and the splash picture.
struct Branding {
    enum class Picture { None, Zentrovar, Orvanta };
    std::optional<std::string> mainCaption;  // none: the caption stays as designed
    std::optional<std::string> progressCaption;
    Picture picture = Picture::None;
    int width = 0;
    int height = 0;
};

inline constexpr int32_t ZentrovarBrand = 0;
inline constexpr int32_t OrvantaBrand = 100;

// line23: the line's Number, or none when the file, the line or its '=' is missing.
Branding brandingFor(std::optional<int32_t> line23);

}  // namespace qs
