/*
 * Paints a round lamp and a sliding switch from the widgets' own state. The setters store colours,
 * texts or the lamp's state and ask for a repaint; paintEvent works out the whole picture from
 * those fields and the current size each time, so nothing drawn is cached. The lamp's state comes
 * from setOn, the switch's from the checked flag of QAbstractButton.
 */
#include "panels/qt/indicators.h"

#include <QPainter>
#include <QRadialGradient>
#include <algorithm>

namespace tk::qtfe {

LedIndicator::LedIndicator(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void LedIndicator::setOn(bool on) {
    if (on_ == on) return;
    on_ = on;
    update();
}

void LedIndicator::setColors(QColor on, QColor off) {
    onColor_ = on;
    offColor_ = off;
    update();
}

void LedIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Leaves one pixel on each side and never drops below 4: a 16 by 16 widget gets a circle of 14
    // at (1, 1).
    const int d = std::max(4, std::min(width(), height()) - 2);
    const QRectF r((width() - d) / 2.0, (height() - d) / 2.0, d, d);
    const QColor c = isEnabled() ? currentColor() : currentColor().darker(160);
    // A highlight off-centre gives the lamp its depth.
    QRadialGradient g(r.center() - QPointF(d / 6.0, d / 6.0), d / 1.6);
    g.setColorAt(0, c.lighter(on_ ? 170 : 130));
    g.setColorAt(1, c);
    p.setBrush(g);
    p.setPen(QPen(palette().color(QPalette::Shadow), 1));
    p.drawEllipse(r);
}

SwitchButton::SwitchButton(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
}

void SwitchButton::setTexts(const QString& on, const QString& off) {
    onText_ = on;
    offText_ = off;
    // The size hint depends on the wider text, so layouts must ask for it again.
    updateGeometry();
    update();
}

void SwitchButton::setColors(QColor on, QColor off) {
    onColor_ = on;
    offColor_ = off;
    update();
}

QSize SwitchButton::sizeHint() const {
    const QFontMetrics fm(font());
    const int textWidth = std::max(fm.horizontalAdvance(onText_), fm.horizontalAdvance(offText_));
    // 40 is the widest track paintEvent draws, twice its height limit of 20; the text begins 5
    // pixels after it.
    return {40 + (textWidth ? textWidth + 6 : 0), std::max(20, fm.height() + 6)};
}

void SwitchButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int trackH = std::clamp(height() - 4, 10, 20);
    const int trackW = std::min(width(), trackH * 2);
    // The half-pixel offset centres the one-pixel outline on whole pixels, which keeps it sharp.
    const QRectF track(0.5, (height() - trackH) / 2.0 + 0.5, trackW - 1, trackH - 1);
    QColor fill = isChecked() ? onColor_ : offColor_;
    if (!isEnabled()) fill = fill.lighter(130);
    p.setPen(QPen(palette().color(QPalette::Mid), 1));
    p.setBrush(fill);
    p.drawRoundedRect(track, trackH / 2.0, trackH / 2.0);

    const double knobD = trackH - 4;
    // For a track 20 high the knob is 16 wide and sits at 2.5 when off, 21.5 when on.
    const double knobX = isChecked() ? track.right() - knobD - 2 : track.left() + 2;
    p.setBrush(palette().color(QPalette::Button).lighter(110));
    p.drawEllipse(QRectF(knobX, track.top() + 2, knobD, knobD));

    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), trackH / 2.0, trackH / 2.0);
    }
    const QString text = currentText();
    if (!text.isEmpty() && width() > trackW + 4) {
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                 QPalette::WindowText));
        p.drawText(QRect(trackW + 5, 0, width() - trackW - 5, height()),
                   Qt::AlignVCenter | Qt::AlignLeft, text);
    }
}

}  // namespace tk::qtfe
