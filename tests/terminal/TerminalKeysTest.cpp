/*
 * Tests the key handling, the colour-setting lookup and the code page helpers through their public
 * functions. RecordingPort stands in for the serial port: isOpen and sender return callbacks bound
 * to its fields, so a test sets open before a call and reads sends afterwards. The key tests check
 * two things: whether a key is taken (zeroed) and which bytes reach the port. The colour test maps
 * setting numbers to menu items and their RGB values, and the code page tests check a full byte
 * round trip and a few fixed points.
 */
#include <gtest/gtest.h>

#include <string>

#include "terminal/Cp1252.h"
#include "terminal/TerminalColour.h"
#include "terminal/TerminalKeys.h"

namespace qs {
namespace {

// A port that records every send.
struct RecordingPort {
    bool open = true;
    std::vector<std::string> sends;
    // The lambda captures this, so it reads open when it is called, not when isOpen() is called;
    // the port must outlive the returned function.
    PortOpen isOpen() {
        return [this] { return open; };
    }
    SendBytes sender() {
        return [this](const std::string& bytes) { sends.push_back(bytes); };
    }
};

// Backspace (8) on an open port is zeroed to mark it handled, and one send carries backspace,
// space, backspace.
TEST(TerminalKeyPress, BackspaceOnAnOpenPortSendsEraseSequenceAndIsTaken) {
    RecordingPort port;
    char key = 8;
    AdTerminal1KeyPress(key, port.isOpen(), port.sender());
    EXPECT_EQ(key, 0);
    ASSERT_EQ(port.sends.size(), 1u);
    EXPECT_EQ(port.sends[0], std::string("\x08\x20\x08"));
}

TEST(TerminalKeyPress, BackspaceOnAClosedPortIsLeftAlone) {
    RecordingPort port;
    port.open = false;
    char key = 8;
    AdTerminal1KeyPress(key, port.isOpen(), port.sender());
    EXPECT_EQ(key, 8);
    EXPECT_TRUE(port.sends.empty());
}

// One port serves every key, so the final empty check covers all five; control bytes other than
// backspace are not taken either.
TEST(TerminalKeyPress, OtherKeysAreLeftAlone) {
    RecordingPort port;
    for (char key : {'a', '\r', '\x7f', '\x1b', '\x03'}) {
        char k = key;
        AdTerminal1KeyPress(k, port.isOpen(), port.sender());
        EXPECT_EQ(k, key);
    }
    EXPECT_TRUE(port.sends.empty());
}

struct TypedCase {
    char key;
    bool open;
    std::string sent;  // everything that reached the port, concatenated
};

// Sends are joined so a case does not depend on how many sends a key makes. A closed port gets
// nothing; on an open port each key goes out as its own byte, including 0xE9 and control codes,
// except backspace, which becomes "\b \b".
TEST(TerminalKeyTyped, WhatReachesThePort) {
    const TypedCase cases[] = {
        {'a', true, "a"},       {'a', false, ""},       {'\b', true, "\b \b"},
        {'\b', false, ""},      {'\r', true, "\r"},     {'\r', false, ""},
        {'\xE9', true, "\xE9"}, {'\x1b', true, "\x1b"}, {'\x03', true, "\x03"},
    };
    for (const TypedCase& c : cases) {
        RecordingPort port;
        port.open = c.open;
        terminalKeyTyped(c.key, port.isOpen(), port.sender());
        std::string all;
        for (const std::string& s : port.sends) all += s;
        // The cast makes bytes above 0x7F print as 128..255 rather than negative numbers.
        EXPECT_EQ(all, c.sent) << "key " << int(static_cast<unsigned char>(c.key)) << " open "
                               << c.open;
    }
}

// A null port-open callback sends nothing, and a null sender must be tolerated even for backspace.
TEST(TerminalKeyTyped, MissingCallbacksSendNothing) {
    RecordingPort port;
    terminalKeyTyped('a', nullptr, port.sender());
    EXPECT_TRUE(port.sends.empty());
    terminalKeyTyped('\b', port.isOpen(), nullptr);  // must not throw
}

// Setting 0 gives black on silver, and 1 to 5 give the same colour for background and text; -1, 6
// and 255 give no item.
TEST(TerminalColours, MenuItemsAndSettingNumbers) {
    struct Row {
        int32_t number;
        Rgb background;
        Rgb text;
    };
    const Row rows[] = {
        {0, {0, 0, 0}, {192, 192, 192}}, {1, {0, 0, 0}, {0, 0, 0}},
        {2, {255, 0, 0}, {255, 0, 0}},   {3, {0, 128, 0}, {0, 128, 0}},
        {4, {0, 0, 255}, {0, 0, 255}},   {5, {255, 255, 255}, {255, 255, 255}},
    };
    for (const Row& row : rows) {
        const auto item = colourItemForSetting(row.number);
        ASSERT_TRUE(item.has_value()) << row.number;
        EXPECT_EQ(rgbOf(backgroundColourFor(*item)), row.background) << row.number;
        EXPECT_EQ(rgbOf(textColourFor(*item)), row.text) << row.number;
    }
    for (int32_t number : {-1, 6, 255}) EXPECT_FALSE(colourItemForSetting(number)) << number;
}

TEST(Cp1252, EveryByteRoundTrips) {
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        EXPECT_EQ(unicodeToCp1252(cp1252ToUnicode(byte)), byte) << b;
    }
}

// Bytes 0x80..0x9F map outside Latin-1 (0x80 to the euro sign), while 0xE9 maps straight to
// U+00E9; characters without a byte give an empty result.
TEST(Cp1252, SpecialRangeAndUnmappable) {
    EXPECT_EQ(cp1252ToUnicode(0x80), U'\u20AC');
    EXPECT_EQ(cp1252ToUnicode(0x9F), U'\u0178');
    EXPECT_EQ(cp1252ToUnicode(0xE9), U'\u00E9');
    EXPECT_EQ(unicodeToCp1252(U'\u2122'), 0x99);
    EXPECT_FALSE(unicodeToCp1252(U'\u0100'));
    EXPECT_FALSE(unicodeToCp1252(U'\u4E2D'));
}

}  // namespace
}  // namespace qs
