/*
 * Builds the main window's widgets and connects them to the core. The constructor sets fonts,
 * places the controls at fixed positions, builds the menus, then connects the single-shot exit
 * timer and routes host status texts to the status-bar label. Menu and button handlers do nothing
 * until setCore supplies a core; after that they forward to its discovery, reader and transfer
 * parts. The MainView methods pass core requests on to the labels, terminal, lamps and ComPort.
 * Closing asks the core first. Ending at once, or the exit timer firing, closes the port, flushes
 * stdio and leaves through std::_Exit.
 */
#include "app/MainUnit.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <cstdio>
#include <cstdlib>

#include "app/QuillsetCore.h"
#include "app/StatusLight.h"
#include "app/WidgetHost.h"
#include "link/ComPort.h"
#include "terminal/TerminalView.h"

namespace qs {

namespace {

// Sizes the font in pixels rather than points, so text heights match the fixed control geometry.
QFont pixelFont(const char* family, int pixels) {
    QFont f(QString::fromLatin1(family));
    f.setPixelSize(pixels);
    return f;
}

// Maps each byte to one character, so no byte of a core string is dropped or merged the way
// invalid UTF-8 would be.
QString latin1(const std::string& s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

TQuillsetForm::TQuillsetForm(WidgetHost& host, ComPort& port) : host_(host), port_(port) {
    // This caption stays until setCaption replaces it.
    setWindowTitle(QStringLiteral("Zentrovar :- Quillset"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // The designed faces, or the nearest installed ones at the same pixel heights (a narrow face
    // first, so the captions fit the designed widths).
    QFont::insertSubstitutions(
        QStringLiteral("MS Sans Serif"),
        {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans Narrow"),
         QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Arial")});
    QFont::insertSubstitutions(
        QStringLiteral("Comic Sans MS"),
        {QStringLiteral("Comic Neue"), QStringLiteral("DejaVu Sans Condensed")});
    // Set after the substitutions, so the window font already resolves through them.
    setFont(pixelFont("MS Sans Serif", 11));
    buildControls();
    buildMenus();
    // Fixes the window at 527 wide and the menu bar's height plus 416 tall.
    setClientHeight(ClientHeight);

    // With a 1 ms interval and a single shot, startJustUploadTimer runs the exit on the next
    // event-loop pass instead of inside the caller's handler.
    justUploadTimer_.setInterval(1);
    justUploadTimer_.setSingleShot(true);
    connect(&justUploadTimer_, &QTimer::timeout, this, [this] { JustUploadTimerTimer(); });

    host_.setOwner(this);
    // The destructor clears this sink, so the host never writes to a destroyed label.
    host_.statusSink = [this](const std::string& text) { InfoStatusBar->setText(latin1(text)); };
}

TQuillsetForm::~TQuillsetForm() {
    host_.statusSink = nullptr;
}

// Only the position is given; adjustSize then fits the label to its text.
QLabel* TQuillsetForm::label(QWidget* parent, const QString& text, int left, int top) {
    auto* l = new QLabel(text, parent);
    l->move(left, top);
    l->adjustSize();
    return l;
}

void TQuillsetForm::buildControls() {
    auto* client = new QWidget(this);
    setCentralWidget(client);

    Label1 = new QLabel(QStringLiteral("QUILLSET"), client);
    Label1->setGeometry(208, 8, 122, 20);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setFont(pixelFont("Comic Sans MS", 15));
    Label1->setStyleSheet(QStringLiteral("color: black"));

    VersionLabel = label(client, QStringLiteral("Version : "), 447, 10);
    CODE_NUMLabel = label(client, QStringLiteral("CODE_NUMLabel"), 416, 24);
    // This label is created but hidden, as are UploadButton and ComCheckBox.
    CODE_NUMLabel->hide();

    PickButton = new QPushButton(QStringLiteral("Open script file to read and upload"), client);
    PickButton->setGeometry(40, 38, 176, 25);
    connect(PickButton, &QPushButton::clicked, this, [this] { PickButtonClick(); });

    UploadButton = new QPushButton(QStringLiteral("Upload"), client);
    UploadButton->setGeometry(376, 48, 65, 17);
    UploadButton->hide();
    connect(UploadButton, &QPushButton::clicked, this, [this] { UploadButtonClick(); });

    RS232GroupBox = new QGroupBox(QStringLiteral("RS-232"), client);
    RS232GroupBox->setGeometry(37, 72, 444, 42);

    ComCheckBox = new QCheckBox(QStringLiteral("Use COM"), RS232GroupBox);
    ComCheckBox->setGeometry(8, 16, 65, 17);
    ComCheckBox->hide();

    // Lamp and caption positions: CTS, DCD, RXD, TXD.
    struct LampPlace {
        int lampLeft, labelLeft;
        const char* caption;
    };
    // This order must match lamps and the array passed to setLamps: index 0 is CTS and index 3 is
    // TXD.
    const LampPlace places[4] = {
        {236, 248, "CTS"}, {179, 191, "DCD"}, {128, 140, "RXD"}, {75, 86, "TXD"}};
    for (int i = 0; i < 4; ++i) {
        lamps[i] = new StatusLight(RS232GroupBox);
        lamps[i]->move(places[i].lampLeft, 19);
        label(RS232GroupBox, QString::fromLatin1(places[i].caption), places[i].labelLeft, 18);
    }
    label(RS232GroupBox, QStringLiteral("COM:"), 320, 8);
    ComNumberLabel = label(RS232GroupBox, QStringLiteral("None"), 352, 8);
    label(RS232GroupBox, QStringLiteral("Baud:"), 320, 24);
    ComBaudLabel = label(RS232GroupBox, QStringLiteral("38400"), 353, 25);

    AdTerminal1 = new TerminalView(client);
    AdTerminal1->setGeometry(16, 120, 497, 273);
    // The terminal reaches the port only through these two callbacks.
    AdTerminal1->portOpen = [this] { return port_.isOpen(); };
    AdTerminal1->sendBytes = [this](const std::string& bytes) {
        // PutString may throw PortError. Catching it here keeps a keystroke from sending an
        // exception up through the event loop.
        try {
            port_.PutString(bytes);
        } catch (const PortError&) {
            // A key typed at a port that just went away is dropped.
        }
    };

    // Added with stretch 1, so it fills the fixed-height status bar.
    InfoStatusBar = new QLabel(QStringLiteral("Info"));
    statusBar()->setSizeGripEnabled(false);
    statusBar()->setFixedHeight(StatusBarHeight);
    statusBar()->addWidget(InfoStatusBar, 1);
}

void TQuillsetForm::buildMenus() {
    QMenuBar* bar = menuBar();
    ExitMenu = bar->addAction(QStringLiteral("Exit"));
    ExitMenu->setObjectName(QStringLiteral("ExitMenu"));
    connect(ExitMenu, &QAction::triggered, this, [this] { ExitMenuClick(); });

    ConfigMenu = bar->addMenu(QStringLiteral("RS232 Config"));
    QMenu* comPort = ConfigMenu->addMenu(QStringLiteral("COM Port"));
    // Wraps each handler so that it is skipped while core_ is null, because every handler
    // dereferences core_.
    auto item = [this](QMenu* menu, const char* caption, std::function<void()> handler) {
        QAction* a = menu->addAction(QString::fromLatin1(caption));
        connect(a, &QAction::triggered, this, [this, handler] {
            if (core_) handler();
        });
        return a;
    };
    item(comPort, "None", [this] { core_->discovery.NoneMenuClick(); });
    item(comPort, "COM1", [this] { core_->discovery.COM1MenuClick(); });
    item(comPort, "COM2", [this] { core_->discovery.COM2MenuClick(); });
    comPort->addSeparator();
    SearchAllMenu = item(comPort, "Search", [this] { core_->discovery.SearchAllMenuClick(); });
    SearchAllMenu->setStatusTip(
        QStringLiteral("Look for prompt defined in INI file on COM 1 and COM 2"));
    SearchAllMenu->setToolTip(SearchAllMenu->statusTip());

    QMenu* baud = ConfigMenu->addMenu(QStringLiteral("Baud"));
    // Only speeds of 9600 and above join the group. The actions are not checkable, so the
    // exclusive group never shows a mark.
    auto* radio = new QActionGroup(this);  // radio items that never show a mark
    for (int speed : {1200, 2400, 9600, 19200, 38400, 57600}) {
        QAction* a = item(baud, std::to_string(speed).c_str(),
                          [this, speed] { core_->discovery.setSpeedFromMenu(speed); });
        if (speed >= 9600) radio->addAction(a);
    }

    Terminal1 = bar->addMenu(QStringLiteral("Terminal"));
    VisibleMenu = Terminal1->addAction(QStringLiteral("Visible"));
    VisibleMenu->setCheckable(true);
    VisibleMenu->setChecked(true);
    // The handler sets the mark itself.
    connect(VisibleMenu, &QAction::triggered, this, [this] {
        VisibleMenu->setChecked(!VisibleMenu->isChecked());
        VisibleMenuClick();
    });

    auto colourMenu = [this](const char* title, bool background) {
        QMenu* m = Terminal1->addMenu(QString::fromLatin1(title));
        const std::pair<const char*, int> items[] = {{"Black", 1}, {"Red", 2},   {"Green", 3},
                                                     {"Blue", 4},  {"White", 5}, {"Default", 0}};
        // Default comes after a separator and passes 0 as its setting.
        for (auto [caption, n] : items) {
            if (n == 0) m->addSeparator();
            QAction* a = m->addAction(QString::fromLatin1(caption));
            // The init-capture copies n from the structured binding.
            connect(a, &QAction::triggered, this, [this, background, n = n] {
                background ? backgroundColour(n) : textColour(n);
            });
        }
        return m;
    };
    BackgroundColor1 = colourMenu("Background Color", true);
    ForegroundColor1 = colourMenu("Text Color", false);
    // The Text Color menu is built, but its entry in the Terminal menu is hidden.
    ForegroundColor1->menuAction()->setVisible(false);
    QAction* fonts = Terminal1->addAction(QStringLiteral("Terminal Fonts..."));
    connect(fonts, &QAction::triggered, this, [this] { TerminalFonts1Click(); });
}

void TQuillsetForm::setCore(QuillsetCore* core) {
    core_ = core;
}

void TQuillsetForm::setCaption(const std::string& caption) {
    setWindowTitle(latin1(caption));
}

int TQuillsetForm::clientHeight() const {
    return clientHeight_;
}

void TQuillsetForm::setClientHeight(int height) {
    clientHeight_ = height;
    // The fixed size covers the whole window, while height counts only the area below the menu
    // bar, so the menu bar's height is added.
    int menu = menuBar()->sizeHint().height();
    setFixedSize(ClientWidth, menu + height);
}

void TQuillsetForm::PickButtonClick() {
    if (!core_) return;
    // scriptRunning_ spans the reader call. A close that arrives meanwhile is deferred by
    // closeEvent and carried out here once the reader returns.
    scriptRunning_ = true;
    core_->reader.PickButtonClick();
    scriptRunning_ = false;
    if (closePending_) close();
}

void TQuillsetForm::UploadButtonClick() {
    if (core_) core_->transfer.UploadButtonClick();
}

void TQuillsetForm::ExitMenuClick() {
    close();
}

void TQuillsetForm::closeEvent(QCloseEvent* event) {
    // Before setCore there is nothing to ask, so the window closes at once.
    if (!core_) {
        event->accept();
        return;
    }
    switch (core_->FormCloseQuery()) {
        case QuillsetCore::CloseAnswer::Keep:
            event->ignore();
            return;
        // _Exit skips destructors and atexit handlers, so the port is closed and stdio flushed by
        // hand first. The exit code is 1 in automatic mode and 0 otherwise.
        case QuillsetCore::CloseAnswer::EndNow: {
            // The transfer is abandoned where it stands: nothing more goes to the unit.
            hide();
            port_.close();
            std::fflush(nullptr);
            std::_Exit(core_->state.AutomaticMode ? ExitStopped : ExitSuccess);
        }
        case QuillsetCore::CloseAnswer::Close:
            if (scriptRunning_) {
                // A running script goes on to its end; the window goes when it returns.
                closePending_ = true;
                event->ignore();
                return;
            }
            event->accept();
            // Ends the event loop along with the window.
            QApplication::quit();
            return;
    }
}

void TQuillsetForm::VisibleMenuClick() {
    // The triggered handler has already restored the pre-click mark. A checked mark means the
    // terminal is shown, so it is hidden at height 139; otherwise it is shown at 420.
    if (VisibleMenu->isChecked()) {
        VisibleMenu->setChecked(false);
        setClientHeight(HiddenTerminalHeight);
    } else {
        VisibleMenu->setChecked(true);
        setClientHeight(ShownTerminalHeight);
    }
}

void TQuillsetForm::TerminalFonts1Click() {
    runTerminalFontDialog(*AdTerminal1, this);
}

void TQuillsetForm::startJustUploadTimer(int exitCode) {
    // Stored for JustUploadTimerTimer, which exits with this code.
    exitCode_ = exitCode;
    justUploadTimer_.start();
}

// Ends the same way as EndNow in closeEvent: hide, close the port, flush, then _Exit.
void TQuillsetForm::JustUploadTimerTimer() {
    hide();
    port_.close();
    std::fflush(nullptr);
    std::_Exit(exitCode_);
}

void TQuillsetForm::setComNumberLabel(const std::string& text) {
    ComNumberLabel->setText(latin1(text));
    ComNumberLabel->adjustSize();
}

void TQuillsetForm::setComBaudLabel(const std::string& text) {
    ComBaudLabel->setText(latin1(text));
    ComBaudLabel->adjustSize();
}

void TQuillsetForm::setScriptButtonsEnabled(bool enabled) {
    UploadButton->setEnabled(enabled);
    PickButton->setEnabled(enabled);
}

std::optional<std::string> TQuillsetForm::chooseScriptFile(const std::string& folder) {
    // The folder is remembered even when the test hook gives the answer.
    scriptFolder_ = QString::fromLocal8Bit(folder.c_str());
    if (chooseFileHook) return chooseFileHook(folder);
    QString file = QFileDialog::getOpenFileName(this, QString(), scriptFolder_,
                                                QString::fromLatin1(ScriptFilter));
    // An empty name means the dialog was cancelled.
    if (file.isEmpty()) return std::nullopt;
    // Returns the absolute path with native separators, in the local 8-bit encoding.
    return QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()).toLocal8Bit().toStdString();
}

void TQuillsetForm::focusTerminal() {
    AdTerminal1->setFocus();
}

// The serial settings from here to setStopBits go straight to the shared ComPort.
void TQuillsetForm::setBaud(int32_t baud) {
    port_.setBaud(baud);
}
int32_t TQuillsetForm::baud() const {
    return port_.baud();
}
void TQuillsetForm::setDataBits(int bits) {
    port_.setDataBits(bits);
}
void TQuillsetForm::setParity(Parity parity) {
    port_.setParity(parity);
}
void TQuillsetForm::setStopBits(int bits) {
    port_.setStopBits(bits);
}
void TQuillsetForm::showMessage(const std::string& text) {
    host_.showMessage(text);
}
bool TQuillsetForm::terminalVisible() const {
    return VisibleMenu->isChecked();
}

void TQuillsetForm::backgroundColour(int n) {
    // When colourItemForSetting gives nothing for n, the terminal keeps its current colour.
    if (auto item = colourItemForSetting(n)) AdTerminal1->setBackgroundItem(*item);
}

void TQuillsetForm::textColour(int n) {
    if (auto item = colourItemForSetting(n)) AdTerminal1->setTextItem(*item);
}

void TQuillsetForm::setScriptFolder(const std::string& folder) {
    scriptFolder_ = QString::fromLocal8Bit(folder.c_str());
}

void TQuillsetForm::setVersionLabel(const std::string& text) {
    VersionLabel->setText(latin1(text));
    VersionLabel->adjustSize();
}

void TQuillsetForm::setMainWindowEnabled(bool enabled) {
    setEnabled(enabled);
}

void TQuillsetForm::setLamps(const std::array<bool, 4>& lit) {
    // lit uses the same order as lamps: CTS, DCD, RXD, TXD.
    for (int i = 0; i < 4; ++i) lamps[i]->setLit(lit[i]);
}

void TQuillsetForm::terminalReceive(const char* data, size_t count) {
    AdTerminal1->receive(data, count);
}

void TQuillsetForm::hideSplash() {
    // Does nothing unless onHideSplash has been set.
    if (onHideSplash) onHideSplash();
}

}  // namespace qs
