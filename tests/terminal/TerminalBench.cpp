// Throughput of the terminal pane while a unit streams text: feeds an offscreen pane with chunks
// as a serial line delivers them, handling events between chunks, and prints the bytes per second
// drawn, once drawing with repaint() and once with update().
//
// Usage: terminal_bench [seconds per mode, default 3]

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "terminal/TerminalView.h"

namespace {

constexpr double LineBytesPerSecond = 11520;  // 115200 baud, 10 bits a character
constexpr int MinChunk = 64;
constexpr int MaxChunk = 512;

// A unit's console listing: hex dump lines ending in CR LF.
std::string sampleText() {
    std::string text;
    char line[128];
    for (unsigned address = 0; address < 0x4000; address += 16) {
        int n = std::snprintf(line, sizeof line, "%08X:", address);
        for (unsigned i = 0; i < 16; ++i)
            n += std::snprintf(line + n, sizeof line - n, " %02X", (address + i * 7) & 0xFF);
        text.append(line, n).append("\r\n");
    }
    return text;
}

struct Figures {
    double bytesPerSecond = 0;
    double chunksPerSecond = 0;
    double paintsPerSecond = 0;
};

// Counts the paint events of the pane's drawing surface.
class PaintCounter : public QObject {
  public:
    long long paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

Figures run(qs::TerminalView& view, const std::string& text, double seconds) {
    PaintCounter counter;
    view.viewport()->installEventFilter(&counter);
    std::mt19937 random(1);
    std::uniform_int_distribution<int> chunkSize(MinChunk, MaxChunk);
    size_t position = 0;
    long long bytes = 0;
    long long chunks = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000) {
        const size_t size = static_cast<size_t>(chunkSize(random));
        if (position + size > text.size()) position = 0;
        view.receive(text.data() + position, size);
        position += size;
        bytes += static_cast<long long>(size);
        ++chunks;
        QCoreApplication::processEvents();
    }
    const double elapsed = clock.elapsed() / 1000.0;
    view.viewport()->removeEventFilter(&counter);
    return {bytes / elapsed, chunks / elapsed, counter.paints / elapsed};
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;

    qs::TerminalView view;
    view.resize(497, 273);  // the pane's size in the main window
    view.show();
    QCoreApplication::processEvents();
    const std::string text = sampleText();

    for (bool immediate : {true, false}) {
        view.setImmediateRepaint(immediate);
        const char* mode = immediate ? "repaint" : "update";
        const Figures f = run(view, text, seconds);
        std::printf("%s: bytes/s drawn: %.0f\n", mode, f.bytesPerSecond);
        std::printf("%s: chunks/s received: %.0f\n", mode, f.chunksPerSecond);
        std::printf("%s: paints/s: %.0f\n", mode, f.paintsPerSecond);
        std::printf("%s: ratio to %.0f bytes/s: %.1f\n", mode, LineBytesPerSecond,
                    f.bytesPerSecond / LineBytesPerSecond);
    }
    return 0;
}
