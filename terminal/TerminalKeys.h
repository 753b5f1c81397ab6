#pragma once

#include <functional>
#include <string>

namespace qs {

inline constexpr char BackspaceKey = 8;

using SendBytes = std::function<void(const std::string& bytes)>;
using PortOpen = std::function<bool()>;

// The pane's key-press event, called with each typed character before the pane handles it.
// A backspace on an open port is sent as backspace, space, backspace (so the unit's console
// erases the character) and taken: Key becomes 0. Every other key, and a backspace while the
// port is closed, is left to the pane. A missing callback counts as a closed port.
void AdTerminal1KeyPress(char& Key, const PortOpen& portOpen, const SendBytes& sendBytes);

// One typed character as the pane handles it: the key-press rule first, then what it leaves goes
// to the port as one byte. Nothing is sent to a closed port (there is no local echo either).
void terminalKeyTyped(char key, const PortOpen& portOpen, const SendBytes& sendBytes);

}  // namespace qs
