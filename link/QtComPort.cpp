#include "link/QtComPort.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QSerialPortInfo>

#ifndef _WIN32
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#endif

namespace qs {

QtComPort::QtComPort(Host& host, QObject* parent) : QObject(parent), ComPort(host) {
    connect(&serial_, &QSerialPort::readyRead, this, &QtComPort::readAvailable);
    connect(&serial_, &QSerialPort::errorOccurred, this, &QtComPort::errorOccurred);
}

QtComPort::~QtComPort() {
    serial_.close();
}

bool QtComPort::IsPortAvailable(int n) const {
    if (n <= 0) return false;
    const QString device = QString::fromStdString(deviceFor(n));
#ifdef _WIN32
    // Qt's list shows ports held by other programs too.
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        if (info.portName().compare(device, Qt::CaseInsensitive) == 0) return true;
    return false;
#else
    // Qt's list does not show pseudo-terminals: test the device itself.
    return QFileInfo::exists(device);
#endif
}

void QtComPort::open() {
    if (serial_.isOpen()) return;
    serial_.setPortName(QString::fromStdString(deviceFor(comNumber_)));
    if (!serial_.open(QIODevice::ReadWrite)) {
        std::string why = serial_.errorString().toStdString();
        serial_.clearError();
        throw PortError(why);
    }
    noModemLines_ = false;
    lostMessage_.clear();
    serial_.setBaudRate(baud_);
    applyFraming();
    serial_.setFlowControl(QSerialPort::HardwareControl);
    serial_.setDataTerminalReady(true);
    serial_.clearError();
}

void QtComPort::close() {
    if (serial_.isOpen()) serial_.close();
    discardInput();
}

void QtComPort::applyFraming() {
    // A device that refuses a framing (a pseudo-terminal takes only 8N1) keeps its own;
    // the values stay stored for the next open.
    serial_.setDataBits(static_cast<QSerialPort::DataBits>(dataBits_));
    switch (parity_) {
        case Parity::None:
            serial_.setParity(QSerialPort::NoParity);
            break;
        case Parity::Odd:
            serial_.setParity(QSerialPort::OddParity);
            break;
        case Parity::Even:
            serial_.setParity(QSerialPort::EvenParity);
            break;
        case Parity::Mark:
            serial_.setParity(QSerialPort::MarkParity);
            break;
        case Parity::Space:
            serial_.setParity(QSerialPort::SpaceParity);
            break;
    }
    serial_.setStopBits(stopBits_ == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    serial_.clearError();
}

void QtComPort::setBaud(int32_t baud) {
    baud_ = baud;
    if (serial_.isOpen()) {
        serial_.setBaudRate(baud);
        serial_.clearError();
    }
}

void QtComPort::setDataBits(int bits) {
    dataBits_ = bits;
    if (serial_.isOpen()) applyFraming();
}

void QtComPort::setParity(Parity parity) {
    parity_ = parity;
    if (serial_.isOpen()) applyFraming();
}

void QtComPort::setStopBits(int bits) {
    stopBits_ = bits;
    if (serial_.isOpen()) applyFraming();
}

void QtComPort::requireOpen() const {
    if (serial_.isOpen()) return;
    if (!lostMessage_.empty()) throw PortError(lostMessage_);
    throw PortError("Port not open");
}

void QtComPort::readAvailable() {
    QByteArray chunk = serial_.readAll();
    if (!chunk.isEmpty()) received(chunk.constData(), static_cast<size_t>(chunk.size()));
}

void QtComPort::scheduleDelivery() {
    if (deliveryScheduled_) return;
    deliveryScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            deliveryScheduled_ = false;
            deliverHeld();
        },
        Qt::QueuedConnection);
}

void QtComPort::flushDeviceInput() {
    serial_.clear(QSerialPort::Input);
}

void QtComPort::FlushOutBuffer() {
    requireOpen();
    // Only a queue that still holds bytes is flushed. On a pseudo-terminal the driver's count is
    // always 0, and flushing it would discard what the far side has not read yet.
    if (OutBuffUsed() > 0) serial_.clear(QSerialPort::Output);
    serial_.clearError();
}

int QtComPort::OutBuffUsed() const {
    if (!serial_.isOpen()) return 0;
    qint64 used = serial_.bytesToWrite();
#ifndef _WIN32
    int queued = 0;
    if (::ioctl(serial_.handle(), TIOCOUTQ, &queued) == 0) used += queued;
#endif
    return static_cast<int>(std::min<qint64>(used, 0xFFFF));
}

bool QtComPort::modemLine(QSerialPort::PinoutSignal signal) const {
    if (!serial_.isOpen()) return false;
    if (noModemLines_) return true;
    QSerialPort::PinoutSignals lines = serial_.pinoutSignals();
    if (serial_.error() == QSerialPort::UnsupportedOperationError) {
        // No modem lines (a pseudo-terminal): report them set and do not ask again.
        noModemLines_ = true;
        serial_.clearError();
        return true;
    }
    return (lines & signal) != 0;
}

bool QtComPort::CTS() const {
    return modemLine(QSerialPort::ClearToSendSignal);
}
bool QtComPort::DCD() const {
    return modemLine(QSerialPort::DataCarrierDetectSignal);
}

void QtComPort::PutBlock(const char* data, size_t count) {
    requireOpen();
    if (count == 0) return;
    serial_.write(data, static_cast<qint64>(count));
    sent(count);
}

void QtComPort::transmitNow() {
    // Writes what the driver takes now; the rest goes out from the event loop as before.
    if (!serial_.isOpen() || serial_.bytesToWrite() == 0) return;
#ifndef _WIN32
    // A device that takes nothing now (the far end holds the flow off, its buffer is full)
    // would refuse the write; the bytes wait in the queue, where OutBuffUsed sees them.
    pollfd p{serial_.handle(), POLLOUT, 0};
    if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLOUT)) return;
#endif
    serial_.flush();
}

void QtComPort::errorOccurred(QSerialPort::SerialPortError error) {
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError &&
        error != QSerialPort::WriteError)
        return;
    if (!serial_.isOpen()) return;
    // A vanished device reports errors in a tight loop: close at the first and report once.
    // Qt's error text may be left over from an earlier call, so the kind of error names it.
    const char* why = error == QSerialPort::ResourceError ? "it was removed or its line was closed"
                      : error == QSerialPort::ReadError   ? "it could not be read"
                                                          : "it could not be written";
    lostMessage_ = "The serial device " + deviceFor(comNumber_) + " stopped working (" + why + ")";
    serial_.close();
    serial_.clearError();
    discardInput();
    if (onLost) onLost(lostMessage_);
}

}  // namespace qs
