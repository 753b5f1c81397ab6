/*
 * Routes each typed character to the port, applying the backspace rule first.
 */
#include "terminal/TerminalKeys.h"

namespace qs {

namespace {

bool isOpen(const PortOpen& portOpen) {
    // An empty callback counts as a closed port.
    return portOpen && portOpen();
}

void send(const SendBytes& sendBytes, const std::string& bytes) {
    if (sendBytes) sendBytes(bytes);
}

}  // namespace

void AdTerminal1KeyPress(char& Key, const PortOpen& portOpen, const SendBytes& sendBytes) {
    if (Key != BackspaceKey || !isOpen(portOpen)) return;
    Key = 0;
    send(sendBytes, std::string{BackspaceKey, ' ', BackspaceKey});
}

void terminalKeyTyped(char key, const PortOpen& portOpen, const SendBytes& sendBytes) {
    AdTerminal1KeyPress(key, portOpen, sendBytes);
    // A zero key means the key-press rule already sent the backspace sequence, so nothing more
    // goes out. Otherwise the byte is sent only while the port is open.
    if (key == 0 || !isOpen(portOpen)) return;
    send(sendBytes, std::string(1, key));
}

}  // namespace qs
