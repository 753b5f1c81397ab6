/*
 * Maps the colour-menu items and their settings numbers to terminal colours, with Default
 * resolving to a different colour for the background and for the text.
 */
#include "terminal/TerminalColour.h"

namespace qs {

namespace {

TerminalColour colourFor(TerminalColourItem item, TerminalColour defaultColour) {
    // The switch covers every item; the final return only catches values cast from outside the
    // enum.
    switch (item) {
        case TerminalColourItem::Default:
            return defaultColour;
        case TerminalColourItem::Black:
            return TerminalColour::Black;
        case TerminalColourItem::Red:
            return TerminalColour::Red;
        case TerminalColourItem::Green:
            return TerminalColour::Green;
        case TerminalColourItem::Blue:
            return TerminalColour::Blue;
        case TerminalColourItem::White:
            return TerminalColour::White;
    }
    return defaultColour;
}

}  // namespace

TerminalColour backgroundColourFor(TerminalColourItem item) {
    return colourFor(item, DefaultBackgroundColour);
}

TerminalColour textColourFor(TerminalColourItem item) {
    return colourFor(item, DefaultTextColour);
}

std::optional<TerminalColourItem> colourItemForSetting(int32_t number) {
    // Relies on the items being numbered contiguously from Default to White: 3 gives Green, while
    // -1 or 6 give nothing.
    if (number < static_cast<int32_t>(TerminalColourItem::Default) ||
        number > static_cast<int32_t>(TerminalColourItem::White))
        return std::nullopt;
    return static_cast<TerminalColourItem>(number);
}

}  // namespace qs
