#pragma once

#include <QWidget>

namespace qs {

// One 10 x 10 lamp of the "RS-232" group.
class StatusLight : public QWidget {
    Q_OBJECT
  public:
    explicit StatusLight(QWidget* parent = nullptr);
    void setLit(bool lit);
    bool lit() const { return lit_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    bool lit_ = false;
};

}  // namespace qs
