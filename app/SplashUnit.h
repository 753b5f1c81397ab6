#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "app/Branding.h"

class QLabel;

namespace qs {

class Host;

// The splash window: a branding picture shown while the program starts.
class TSplashForm : public QWidget {
    Q_OBJECT
  public:
    static constexpr int HoldMs = 640;

    // Applies the branding: captions through the two setters, and the picture, shown at once and
    // held for HoldMs without handling events.
    TSplashForm(const Branding& branding, Host& host,
                const std::function<void(const std::string&)>& setMainCaption,
                const std::function<void(const std::string&)>& setProgressCaption);

    void ZentrovarImageClick();

    QLabel* ZentrovarImage;
    QLabel* OrvantaImage;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void showCentred(Host& host);
};

}  // namespace qs
