#include "panels/qt/number_box.h"

#include <QApplication>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>

namespace tk::qtfe {

namespace {

constexpr char kRefusalFrameName[] = "refusalFrame";

// A red frame drawn over the edge of the refused box. A style sheet would draw
// it too, but takes the spin box's arrows with it; the box keeps its palette,
// which may carry the panel's colours.
class RefusalFrame : public QWidget {
  public:
    explicit RefusalFrame(QWidget* box) : QWidget(box) {
        setObjectName(QLatin1String(kRefusalFrameName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        box->installEventFilter(this);
        setGeometry(box->rect());
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == parent() && e->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(QPen(QColor(0xD0, 0x00, 0x00), 2));
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

}  // namespace

void ShowRefusal(QWidget* w, const QString& why) {
    w->setProperty(kRefusedProperty, why);
    w->setToolTip(why);
    auto* frame =
        w->findChild<QWidget*>(QLatin1String(kRefusalFrameName), Qt::FindDirectChildrenOnly);
    if (!frame) frame = new RefusalFrame(w);
    frame->raise();
    frame->show();
    // Shown now, not only when the pointer comes to rest on the box: the operator
    // is at the keyboard.
    QToolTip::showText(w->mapToGlobal(QPoint(0, w->height())), why, w, QRect(), 8000);
}

void ClearRefusal(QWidget* w) {
    const QVariant why = w->property(kRefusedProperty);
    if (!why.isValid()) return;
    w->setProperty(kRefusedProperty, QVariant());
    w->setToolTip(QString());
    if (auto* frame =
            w->findChild<QWidget*>(QLatin1String(kRefusalFrameName), Qt::FindDirectChildrenOnly))
        frame->hide();
    if (QToolTip::isVisible() && QToolTip::text() == why.toString()) QToolTip::hideText();
}

QLocale NumberLocale() {
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return c;
}

core::NumberReading ReadNumber(const QString& text, const core::NumberField& field) {
    return core::ReadOperatorNumber(text.toStdString(), field);
}

NumberSlider::NumberSlider(QWidget* parent) : QSlider(parent) {
    // Keys and clicks on the groove arrive as actions; the slider has moved but
    // not yet taken the value, so a step that the end cut short can be undone.
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
        long long step = 0;
        switch (action) {
            case SliderSingleStepAdd:
                step = singleStep();
                break;
            case SliderSingleStepSub:
                step = -singleStep();
                break;
            case SliderPageStepAdd:
                step = pageStep();
                break;
            case SliderPageStepSub:
                step = -pageStep();
                break;
            default:
                return;
        }
        const long long target = static_cast<long long>(value()) + step;
        if (target >= minimum() && target <= maximum()) return;
        setSliderPosition(value());
        if (refusedStep) refusedStep(target);
    });
}

// The wheel steps as Qt's sliders do (the desktop's lines per notch, at most a
// page; a page with Ctrl or Shift), but a step past an end is refused.
void NumberSlider::wheelEvent(QWheelEvent* e) {
    const QPoint angle = e->angleDelta();
    int delta = std::abs(angle.x()) > std::abs(angle.y()) ? -angle.x() : angle.y();
    if (e->inverted()) delta = -delta;
    if (invertedControls()) delta = -delta;
    e->accept();
    long long steps = 0;
    if (e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) {
        wheelSteps_ = 0.0;
        steps = delta > 0 ? pageStep() : (delta < 0 ? -pageStep() : 0);
    } else {
        const double turned = QApplication::wheelScrollLines() * (delta / 120.0) * singleStep();
        if (wheelSteps_ * turned < 0) wheelSteps_ = 0.0;  // turned the other way
        wheelSteps_ += turned;
        steps = static_cast<long long>(std::clamp<double>(wheelSteps_, -pageStep(), pageStep()));
        wheelSteps_ -= static_cast<double>(static_cast<long long>(wheelSteps_));
    }
    if (steps == 0) return;
    const long long target = static_cast<long long>(value()) + steps;
    if (target < minimum() || target > maximum()) {
        wheelSteps_ = 0.0;
        if (refusedStep) refusedStep(target);
        return;
    }
    setSliderPosition(static_cast<int>(target));
}

}  // namespace tk::qtfe
