#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "link/ComPort.h"
#include "platform/FakeHost.h"

namespace qs {

// In-memory port for tests. Bytes sent are recorded and handed to onSend (the "unit");
// the unit answers with reply(), which arrives through the host's event processing.
class FakeComPort : public ComPort {
  public:
    explicit FakeComPort(FakeHost& host) : ComPort(host), fake_(host) {}

    // --- what the test arranges ---
    std::set<int> existing{1, 2};                  // port numbers that exist
    std::set<int> failingOpen;                     // port numbers whose open raises an error
    std::function<void(std::string_view)> onSend;  // called with every block queued
    std::string sentLog;                           // every byte queued, in order
    int opens = 0;                                 // successful opens
    std::vector<int> openedNumbers;                // port number of each open attempt
    // Output drain speed in bytes per virtual millisecond; 0 holds the output forever;
    // negative (the default) empties it at once.
    double drainBytesPerMs = -1;
    bool cts = true;
    bool dcd = true;

    // Bytes from the unit, arriving afterMs from now.
    void reply(std::string_view bytes, int afterMs = 0);
    // The device vanishes: the port closes and every later operation raises PortError.
    void vanish();

    // --- ComPort ---
    void open() override;
    void close() override;
    bool isOpen() const override { return open_; }
    bool IsPortAvailable(int n) const override { return n > 0 && existing.count(n) > 0; }
    void setBaud(int32_t baud) override { baud_ = baud; }
    int32_t baud() const override { return baud_; }
    void setDataBits(int bits) override { dataBits = bits; }
    void setParity(Parity parity) override { parity_ = parity; }
    void setStopBits(int bits) override { stopBits = bits; }
    void FlushOutBuffer() override;
    int OutBuffUsed() const override;
    bool CTS() const override { return open_ && cts; }
    bool DCD() const override { return open_ && dcd; }
    void PutBlock(const char* data, size_t count) override;

    int dataBits = 8;
    int stopBits = 1;
    Parity parity() const { return parity_; }
    int flushInCount = 0;
    int flushOutCount = 0;

  protected:
    void requireOpen() const override;
    void flushDeviceInput() override { ++flushInCount; }
    void scheduleDelivery() override;

  private:
    FakeHost& fake_;
    bool open_ = false;
    bool vanished_ = false;
    int32_t baud_ = 38400;
    Parity parity_ = Parity::None;
    mutable double queued_ = 0;
    mutable int64_t drainedAt_ = 0;
    bool deliveryScheduled_ = false;
};

}  // namespace qs
