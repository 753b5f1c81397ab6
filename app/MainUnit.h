/*
 * Declares the main window, which is both the Qt window and the MainView that the core talks to.
 * It refers to the shared WidgetHost and ComPort without owning them. It receives the core later
 * through setCore, so it can be built before the core that uses it as its view. The public control
 * pointers are the widgets themselves: they are created in the constructor and owned by their Qt
 * parents. The private flags let a close request wait while a script runs.
 */
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <array>

#include "app/MainView.h"

class QAction;
class QCheckBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;

namespace qs {

class ComPort;
class QuillsetCore;
class StatusLight;
class TerminalView;
class WidgetHost;

// The main window: builds the controls and menus, shows what the core tells it, and forwards its
// handlers to the core.
class TQuillsetForm : public QMainWindow, public MainView {
    Q_OBJECT
  public:
    static constexpr int ClientWidth = 527;
    static constexpr int ClientHeight = 416;
    static constexpr int HiddenTerminalHeight = 139;  // top of the pane plus the status bar
    static constexpr int ShownTerminalHeight = 420;
    static constexpr int StatusBarHeight = 19;

    TQuillsetForm(WidgetHost& host, ComPort& port);
    ~TQuillsetForm() override;

    void setCore(QuillsetCore* core);
    void setCaption(const std::string& caption);

    // Handlers.
    void PickButtonClick();
    void UploadButtonClick();
    void ExitMenuClick();
    void VisibleMenuClick() override;
    void TerminalFonts1Click();
    void JustUploadTimerTimer();
    // Schedules the process exit with exitCode on the next event-loop pass.
    void startJustUploadTimer(int exitCode);
    int clientHeight() const;

    // MainView
    void setComNumberLabel(const std::string& text) override;
    void setComBaudLabel(const std::string& text) override;
    void setScriptButtonsEnabled(bool enabled) override;
    std::optional<std::string> chooseScriptFile(const std::string& folder) override;
    void focusTerminal() override;
    void setBaud(int32_t baud) override;
    int32_t baud() const override;
    void setDataBits(int bits) override;
    void setParity(Parity parity) override;
    void setStopBits(int bits) override;
    void showMessage(const std::string& text) override;
    bool terminalVisible() const override;
    void backgroundColour(int n) override;
    void textColour(int n) override;
    void setScriptFolder(const std::string& folder) override;
    void setVersionLabel(const std::string& text) override;
    void setMainWindowEnabled(bool enabled) override;
    void setLamps(const std::array<bool, 4>& lit) override;
    void terminalReceive(const char* data, size_t count) override;
    void hideSplash() override;

    // Called by hideSplash; it may stay empty.
    std::function<void()> onHideSplash;
    // Replaces the open-file dialog in window tests.
    std::function<std::optional<std::string>(const std::string& folder)> chooseFileHook;
    // The last folder given to chooseScriptFile or setScriptFolder; it starts as "..".
    QString scriptFolder() const { return scriptFolder_; }
    static constexpr const char* ScriptFilter = "Script files (*.sld);;All files (*.*)";

    // Controls, named as the system names them (window tests look at them).
    QLabel* Label1;
    QLabel* VersionLabel;
    QLabel* CODE_NUMLabel;
    QPushButton* PickButton;
    QPushButton* UploadButton;
    QGroupBox* RS232GroupBox;
    QCheckBox* ComCheckBox;
    std::array<StatusLight*, 4> lamps{};  // CTS, DCD, RXD, TXD
    QLabel* ComNumberLabel;
    QLabel* ComBaudLabel;
    TerminalView* AdTerminal1;
    QLabel* InfoStatusBar;
    QMenu* ConfigMenu;
    QMenu* Terminal1;
    QMenu* BackgroundColor1;
    QMenu* ForegroundColor1;
    QAction* ExitMenu;
    QAction* VisibleMenu;
    QAction* SearchAllMenu;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildControls();
    void buildMenus();
    void setClientHeight(int height);
    QLabel* label(QWidget* parent, const QString& text, int left, int top);

    WidgetHost& host_;
    ComPort& port_;
    // Null until setCore is called; meanwhile the menu and button handlers ignore clicks.
    QuillsetCore* core_ = nullptr;
    QTimer justUploadTimer_;
    int exitCode_ = 0;
    // Set when a close arrives while a script runs; PickButtonClick closes the window once the
    // script returns.
    bool closePending_ = false;
    bool scriptRunning_ = false;
    QString scriptFolder_ = QStringLiteral("..");
    // The height below the menu bar; VisibleMenuClick switches it between the shown and hidden
    // terminal heights.
    int clientHeight_ = ClientHeight;
};

}  // namespace qs
