#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/LoaderState.h"
#include "link/ComPort.h"
#include "platform/Host.h"

namespace qs {

// The only layer that talks to the unit: texts, blocks, prompt waits, query answers, and the
// 4000 ms command watchdog.
class CommandChannel {
  public:
    static constexpr int WatchdogMs = 4000;

    CommandChannel(LoaderState& state, Host& host, ComPort& port);
    ~CommandChannel();

    void SendString(const std::string& text);
    void SendByte(int32_t length, const char* bytes);
    bool SendCOMCmd_GetPrompt(const std::string& command);
    void send_command_text();
    void query_unit();

    // The port's data-available handler (registered as a port listener by the owner).
    void ApdComPort1TriggerAvail(const char* data, size_t count);
    // The watchdog's handler.
    void CommandTimerTimer();

    bool commandTimerActive() const;

    // Passes the drain wait of a block allows before it gives up: the fixed 900 plus twice the
    // block's time on the line, in milliseconds, at the given speed (10 bits a byte).
    static int32_t drainPassLimit(int32_t length, int32_t baud);

  private:
    void waitPass();
    void takePiece(const char* data, int32_t count);

    LoaderState& s_;
    Host& host_;
    ComPort& port_;
    std::unique_ptr<Timer> commandTimer_;
};

}  // namespace qs
