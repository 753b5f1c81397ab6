/*
 * Adapts Qt's QSerialPort to the ComPort interface: speed and framing are kept in fields and
 * applied when the port opens, or at once while it is open. Bytes arrive through Qt's readyRead
 * signal, and held data is handed on from a queued call on the event loop. A read, write or
 * resource error closes the port, keeps a message that later calls on the closed port throw, and
 * calls onLost.
 */
#pragma once

#include <QObject>
#include <QSerialPort>
#include <functional>
#include <string>

#include "link/ComPort.h"

namespace qs {

// The serial line through Qt SerialPort.
class QtComPort : public QObject, public ComPort {
    Q_OBJECT
  public:
    explicit QtComPort(Host& host, QObject* parent = nullptr);
    ~QtComPort() override;

    void open() override;
    void close() override;
    bool isOpen() const override { return serial_.isOpen(); }
    bool IsPortAvailable(int n) const override;

    void setBaud(int32_t baud) override;
    int32_t baud() const override { return baud_; }
    void setDataBits(int bits) override;
    void setParity(Parity parity) override;
    void setStopBits(int bits) override;

    void FlushOutBuffer() override;
    int OutBuffUsed() const override;
    bool CTS() const override;
    bool DCD() const override;
    void PutBlock(const char* data, size_t count) override;
    void transmitNow() override;

    // Called once when the device vanishes (the port has closed itself), with Qt's error text.
    std::function<void(const std::string&)> onLost;

  protected:
    void requireOpen() const override;
    void scheduleDelivery() override;
    void flushDeviceInput() override;

  private:
    void readAvailable();
    void errorOccurred(QSerialPort::SerialPortError error);
    bool modemLine(QSerialPort::PinoutSignal signal) const;
    void applyFraming();

    // Mutable so that const queries such as CTS, DCD and OutBuffUsed can read modem lines and
    // clear Qt's error state.
    mutable QSerialPort serial_;
    int32_t baud_ = 38400;
    int dataBits_ = 8;
    Parity parity_ = Parity::None;
    int stopBits_ = 1;
    mutable bool noModemLines_ = false;
    std::string lostMessage_;
    bool deliveryScheduled_ = false;
};

}  // namespace qs
