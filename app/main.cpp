/*
 * Picks a mode from the command line and runs it, or starts the desktop program. The desktop path
 * builds state, host, port and the three windows. Callbacks connect the splash, progress window
 * and port to the main form and host. It then runs the core's first-show sequence, centres and
 * shows the main form, and enters the Qt event loop.
 */
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <cstdio>
#include <exception>

#include "app/Branding.h"
#include "app/CommandLine.h"
#include "app/MainUnit.h"
#include "app/QuillsetCore.h"
#include "app/SplashUnit.h"
#include "app/Unattended.h"
#include "app/WidgetHost.h"
#include "link/QtComPort.h"
#include "settings/ReadDefaults.h"
#include "upload/TProgressForm.h"

namespace {

int runDesktop(int argc, char** argv) {
    // Made outside the try, so a setup failure can still be reported in a message box.
    QApplication app(argc, argv);
    try {
        QApplication::setApplicationName(QString::fromLatin1(qs::WidgetHost::ApplicationTitle));
        qs::LoaderState state;
        qs::WidgetHost host;
        qs::QtComPort port(host);
        // The three windows, in this order: the splash window sets the captions of the other two.
        qs::TQuillsetForm form(host, port);
        qs::TProgressForm progress(state);
        // Built after form and progress because its constructor calls their setCaption through
        // these lambdas, which capture by reference.
        qs::TSplashForm splash(
            qs::brandingFor(qs::readSplashLine(qs::SettingsFileName)), host,
            [&](const std::string& c) { form.setCaption(c); },
            [&](const std::string& c) { progress.setCaption(c); });
        qs::QuillsetCore core(state, host, port, form, progress);
        form.setCore(&core);
        progress.setConfigMenuHandler(
            [&](bool visible) { form.ConfigMenu->menuAction()->setVisible(visible); });
        form.onHideSplash = [&] { splash.hide(); };
        port.onLost = [&](const std::string& why) { host.setStatus(why); };

        // The first-show sequence (and an automatic run) completes before the window is drawn.
        try {
            core.FormShow();
        } catch (const std::exception& e) {
            // Reported, and the window comes on screen all the same.
            QMessageBox::critical(nullptr, QStringLiteral("Quillset"),
                                  QString::fromLocal8Bit(e.what()));
        }
        if (QScreen* screen = QGuiApplication::primaryScreen())
            form.move(screen->availableGeometry().center() - form.rect().center());
        if (state.AutomaticMode) {
            int code = core.automaticRun();
            form.show();
            // The automatic run's result code is passed to the form's timer only after the window
            // is shown.
            form.startJustUploadTimer(code);
        } else {
            form.show();
        }
        return app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Quillset"),
                              QString::fromLocal8Bit(e.what()));
        // After reporting, the process returns 0.
        return 0;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Drops the program name, keeping argv[1] to argv[argc - 1].
    std::vector<std::string> args(argv + 1, argv + argc);
    qs::CommandLine options = qs::parseCommandLine(args);
    switch (options.mode) {
        case qs::CommandLine::Mode::Desktop:
            return runDesktop(argc, argv);
        case qs::CommandLine::Mode::Run:
            return qs::runUnattended(options, argc, argv);
        case qs::CommandLine::Mode::Check:
            return qs::checkScriptFile(options.script);
        case qs::CommandLine::Mode::Help:
            std::fputs(qs::usageText().c_str(), stdout);
            return 0;
        case qs::CommandLine::Mode::Version:
            std::fputs(qs::versionText().c_str(), stdout);
            return 0;
        case qs::CommandLine::Mode::Usage:
            std::fprintf(stderr, "quillset: %s\n%s", options.error.c_str(),
                         qs::usageText().c_str());
            return qs::ExitCannotStart;
    }
    // Reached only for a mode value outside the listed cases.
    return qs::ExitCannotStart;
}
