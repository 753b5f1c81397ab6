/*
 * Implements the desktop host's dialogs. Message boxes and yes/no boxes both go through exec,
 * which uses runBox when it is set, answers for itself when unattended, and otherwise runs the box
 * modally. Status text goes to statusSink, and the busy cursor is pushed or popped only when its
 * state changes.
 */
#include "app/WidgetHost.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>

namespace qs {

QString WidgetHost::boxText(const std::string& text) {
    QString s = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    // Each carriage return becomes a line break, so a CR LF pair gives two breaks.
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

WidgetHost::WidgetHost() {
    const char* unattended = std::getenv("QUILLSET_UNATTENDED");
    // On when the variable is set, not empty and not exactly "0"; e.g. "00" or "no" still turns it
    // on.
    unattended_ = unattended && *unattended && std::string(unattended) != "0";
}

int WidgetHost::exec(QMessageBox& box) {
    if (runBox) return runBox(box);
    if (unattended_) {
        // Nobody at the screen: the text goes to the console and the box answers for itself.
        QtHost::showMessage(box.text().toStdString());
        // A box offering No is answered No; any other box is answered Ok.
        return box.standardButtons().testFlag(QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok;
    }
    return box.exec();
}

void WidgetHost::showMessage(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(ApplicationTitle), boxText(text),
                    QMessageBox::Ok, owner_);
    exec(box);
}

bool WidgetHost::askYesNo(const std::string& caption, const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(caption.c_str()), boxText(text),
                    QMessageBox::Yes | QMessageBox::No, owner_);
    return exec(box) == QMessageBox::Yes;
}

void WidgetHost::setStatus(const std::string& text) {
    if (statusSink) statusSink(text);
}

void WidgetHost::setBusyCursor(bool busy) {
    // The guard keeps each override cursor paired with exactly one restore.
    if (busy == busy_) return;
    busy_ = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

}  // namespace qs
