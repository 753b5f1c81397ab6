/*
 * Implements Host on Qt's event loop without windows: message-box and status texts become single
 * console lines, askYesNo answers No, time comes from an elapsed timer started at construction,
 * and timers are precise QTimers.
 */
#include "platform/QtHost.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <cstdio>

namespace qs {

namespace {

class QtTimer : public Timer {
  public:
    QtTimer(int intervalMs, bool singleShot, std::function<void()> fn) {
        timer_.setInterval(intervalMs);
        timer_.setSingleShot(singleShot);
        timer_.setTimerType(Qt::PreciseTimer);
        // The function runs from the event loop on every timeout; a single-shot timer fires once
        // per start.
        QObject::connect(&timer_, &QTimer::timeout, std::move(fn));
    }
    void start() override { timer_.start(); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

  private:
    QTimer timer_;
};

}  // namespace

QtHost::QtHost() {
    clock_.start();
}

std::string QtHost::consoleLine(const std::string& text) {
    std::string line = text;
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    return line;
}

void QtHost::showMessage(const std::string& text) {
    std::fprintf(stderr, "quillset: %s\n", consoleLine(text).c_str());
    std::fflush(stderr);
}

bool QtHost::askYesNo(const std::string&, const std::string&) {
    return false;
}

void QtHost::setStatus(const std::string& text) {
    std::fprintf(stdout, "status: %s\n", consoleLine(text).c_str());
    std::fflush(stdout);
}

void QtHost::processEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtHost::waitForEvents(int maxMs) {
    // A single-shot timer bounds the block; any other event ends it sooner.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    // The timer's timeout is itself an event, so the waiting call below returns once it fires if
    // nothing came sooner; a zero or negative maxMs still starts a zero-delay timer.
    wake.start(maxMs > 0 ? maxMs : 0);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void QtHost::sleepMs(int ms) {
    // Zero or negative sleeps return at once; QThread::msleep blocks the thread, so no events are
    // handled meanwhile.
    if (ms > 0) QThread::msleep(static_cast<unsigned long>(ms));
}

std::unique_ptr<Timer> QtHost::createTimer(int intervalMs, bool singleShot,
                                           std::function<void()> onTimeout) {
    return std::make_unique<QtTimer>(intervalMs, singleShot, std::move(onTimeout));
}

}  // namespace qs
