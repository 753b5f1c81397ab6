#pragma once

#include <cstdint>
#include <optional>

namespace qs {

// The colours of the terminal pane's menus and settings lines.
enum class TerminalColour { Black, Red, Green, Blue, White, Silver };

struct Rgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

constexpr Rgb rgbOf(TerminalColour colour) {
    switch (colour) {
        case TerminalColour::Black:
            return {0, 0, 0};
        case TerminalColour::Red:
            return {255, 0, 0};
        case TerminalColour::Green:
            return {0, 128, 0};
        case TerminalColour::Blue:
            return {0, 0, 255};
        case TerminalColour::White:
            return {255, 255, 255};
        case TerminalColour::Silver:
            return {192, 192, 192};
    }
    return {};
}

inline constexpr TerminalColour DefaultBackgroundColour = TerminalColour::Black;
inline constexpr TerminalColour DefaultTextColour = TerminalColour::Silver;

// The items of the "Background Color" and "Text Color" submenus, numbered as settings lines 21
// and 22 number them.
enum class TerminalColourItem { Default = 0, Black = 1, Red = 2, Green = 3, Blue = 4, White = 5 };

// The colour an item gives the background ("Default": black) or the text ("Default": silver).
TerminalColour backgroundColourFor(TerminalColourItem item);
TerminalColour textColourFor(TerminalColourItem item);

// The item that a settings number selects (0 to 5); nothing for any other number.
std::optional<TerminalColourItem> colourItemForSetting(int32_t number);

}  // namespace qs
