#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Host.h"

namespace qs {

// The one error type of the serial layer: a port that is not open, cannot be opened, or whose
// device vanished.
class PortError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class Parity { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };

// The serial line. The input side (received bytes, listeners, WaitForString) is common to every
// implementation and lives here; the device side is virtual.
//
// Received bytes go to the listeners in arrival order, one chunk at a time, every listener seeing
// the same chunk. While WaitForString runs no listener is called: the wait consumes what it reads
// and the bytes it leaves are handed to the listeners at the next event processing (unless a
// flush discards them first).
class ComPort {
  public:
    using Listener = std::function<void(const char* data, size_t count)>;

    explicit ComPort(Host& host) : host_(host) {}
    virtual ~ComPort() = default;
    ComPort(const ComPort&) = delete;
    ComPort& operator=(const ComPort&) = delete;

    // --- device side ---
    virtual void open() = 0;   // throws PortError when the device cannot be opened
    virtual void close() = 0;  // no effect when closed
    virtual bool isOpen() const = 0;
    // Selects COM n; an open port is closed and reopened on the new number (may throw).
    void setComNumber(int n);
    int comNumber() const { return comNumber_; }
    // Names the device to open, whatever the port number says (the --port option).
    void setDeviceOverride(const std::string& device) { deviceOverride_ = device; }
    // The device that COM n opens: QUILLSET_COM<n> when set, else the platform's name.
    std::string deviceFor(int n) const;
    // True when COM n exists (free or held by another program); false for 0 or a missing device.
    virtual bool IsPortAvailable(int n) const = 0;

    virtual void setBaud(int32_t baud) = 0;  // applied at once when open
    virtual int32_t baud() const = 0;
    virtual void setDataBits(int bits) = 0;
    virtual void setParity(Parity parity) = 0;
    virtual void setStopBits(int bits) = 0;

    // --- output side ---
    virtual void FlushOutBuffer() = 0;
    virtual int OutBuffUsed() const = 0;  // queued and not yet on the line
    int OutBuffFree() const { return PortBufferSize - OutBuffUsed(); }
    virtual bool CTS() const = 0;  // false when closed
    virtual bool DCD() const = 0;
    void PutString(std::string_view text) { PutBlock(text.data(), text.size()); }
    void PutChar(char c) { PutBlock(&c, 1); }
    virtual void PutBlock(const char* data, size_t count) = 0;  // queues and returns at once
    // Hands what is queued to the device at once, without waiting, so that it goes out on the
    // line even while the GUI thread then blocks (a port that writes from the event loop would
    // otherwise hold it until events run). No effect where queued bytes are already on their way.
    virtual void transmitNow() {}

    // Raises PortError when the port is not open (with the vanished device's reason, if any).
    void ensureOpen() const { requireOpen(); }

    // --- input side ---
    void FlushInBuffer();
    // Reads received characters (consuming them) until text has arrived in order, or ticks of
    // 55 ms have passed. Handles events while it waits. False on time-out.
    bool WaitForString(std::string_view text, int32_t ticks);
    // Registers a data-available listener; listeners are called in registration order.
    int addListener(Listener listener);
    void removeListener(int id);
    // Listeners for the lines sent, for the TXD lamp (count of bytes queued).
    int addSendListener(std::function<void(size_t)> listener);
    void removeSendListener(int id);
    size_t inputCount() const { return input_.size(); }

  protected:
    // Implementations call this with every chunk read from the device.
    void received(const char* data, size_t count);
    // Implementations call this when bytes are queued for sending.
    void sent(size_t count);
    // Drops the received bytes held here (the device's own buffer is the implementation's).
    void discardInput() { input_.clear(); }
    // Discards what the device itself holds of the input.
    virtual void flushDeviceInput() {}
    // Implementations: throw PortError when not open (with the vanished device's message if any).
    virtual void requireOpen() const = 0;
    // Hands held input to the listeners later, from the event loop.
    virtual void scheduleDelivery() = 0;
    void deliverHeld();
    virtual void comNumberChanged() {}

    Host& host_;
    int comNumber_ = 1;
    std::string deviceOverride_;

  private:
    std::deque<char> input_;
    std::vector<std::pair<int, Listener>> listeners_;
    std::vector<std::pair<int, std::function<void(size_t)>>> sendListeners_;
    int nextListenerId_ = 1;
    bool waiting_ = false;
};

}  // namespace qs
