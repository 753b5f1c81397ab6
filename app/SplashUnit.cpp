/*
 * Builds the frameless, always-on-top splash window from a Branding value. Both pictures are
 * loaded as stacked labels, and the branding's choice hides one of them. The window is then sized,
 * centred and held on screen for HoldMs. Afterwards, a mouse release on the Zentrovar picture,
 * seen through an event filter, hides the window.
 */
#include "app/SplashUnit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

#include "platform/Host.h"

namespace qs {

TSplashForm::TSplashForm(const Branding& branding, Host& host,
                         const std::function<void(const std::string&)>& setMainCaption,
                         const std::function<void(const std::string&)>& setProgressCaption)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::SplashScreen) {
    resize(795, 687);
    ZentrovarImage = new QLabel(this);
    ZentrovarImage->setPixmap(QPixmap(QStringLiteral(":/branding/zentrovar.bmp")));
    ZentrovarImage->setGeometry(0, 0, 600, 400);
    // The filter sends a mouse release on this label to ZentrovarImageClick; the Orvanta label,
    // made later, stacks above it and covers it unless hidden.
    ZentrovarImage->installEventFilter(this);
    OrvantaImage = new QLabel(this);  // lies above the first picture
    OrvantaImage->setPixmap(QPixmap(QStringLiteral(":/branding/orvanta.jpg")));
    OrvantaImage->setGeometry(0, 0, 800, 700);

    if (branding.mainCaption) setMainCaption(*branding.mainCaption);
    if (branding.progressCaption) setProgressCaption(*branding.progressCaption);
    // With no picture the captions are still applied, but the window is neither sized nor shown.
    if (branding.picture == Branding::Picture::None) return;
    if (branding.picture == Branding::Picture::Zentrovar)
        OrvantaImage->hide();
    else
        ZentrovarImage->hide();
    setFixedSize(branding.width, branding.height);
    showCentred(host);
}

void TSplashForm::showCentred(Host& host) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // This uses the full screen geometry, not the available area; e.g. a 1920 x 1080 screen
        // puts a 600 x 400 window at (660, 340).
        QRect area = screen->geometry();
        move(area.center() - rect().center());
    }
    show();
    raise();
    // Lets the window paint before the hold, during which no events are handled.
    host.processEvents();
    host.sleepMs(HoldMs);  // a click during the hold takes effect afterwards
    host.processEvents();
}

void TSplashForm::ZentrovarImageClick() {
    hide();
}

bool TSplashForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ZentrovarImage && event->type() == QEvent::MouseButtonRelease) {
        ZentrovarImageClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace qs
