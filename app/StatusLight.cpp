/*
 * Draws a small round lamp, bright green when lit and dark green when not, and repaints only when
 * setLit changes the state.
 */
#include "app/StatusLight.h"

#include <QPainter>

namespace qs {

StatusLight::StatusLight(QWidget* parent) : QWidget(parent) {
    setFixedSize(10, 10);
}

void StatusLight::setLit(bool lit) {
    if (lit == lit_) return;
    lit_ = lit;
    update();
}

void StatusLight::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(64, 64, 64));
    p.setBrush(lit_ ? QColor(0, 230, 0) : QColor(0, 80, 0));
    p.drawEllipse(QRectF(0.5, 0.5, 9, 9));
}

}  // namespace qs
