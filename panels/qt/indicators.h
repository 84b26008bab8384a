// Small widgets the standard set lacks: a round LED and a two-state switch.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

namespace tk::qtfe {

class LedIndicator : public QWidget {
    Q_OBJECT
  public:
    explicit LedIndicator(QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return on_; }
    void setColors(QColor on, QColor off);
    QColor currentColor() const { return on_ ? onColor_ : offColor_; }
    QSize sizeHint() const override { return {16, 16}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool on_ = false;
    QColor onColor_{0x20, 0xD0, 0x20};
    QColor offColor_{0x4A, 0x4A, 0x4A};
};

// A sliding switch with the state's text beside it; checkable like a button so
// it takes clicks, Space and shortcuts the same way.
class SwitchButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit SwitchButton(QWidget* parent = nullptr);
    void setTexts(const QString& on, const QString& off);
    void setColors(QColor on, QColor off);
    QString currentText() const { return isChecked() ? onText_ : offText_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString onText_, offText_;
    QColor onColor_{0x2E, 0x9E, 0x44};
    QColor offColor_{0xB8, 0xB8, 0xB8};
};

}  // namespace tk::qtfe
