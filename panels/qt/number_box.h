// Number entry that means the same on every desktop. The numeric control's
// spin box, the slide's value box and the slide itself read what the operator
// types, pastes, steps or scrolls by the rules of core::ReadOperatorNumber:
// either mark is the decimal mark, a number is shown with a point, and
// anything that is not one number of the field's range is refused where the
// operator looks (a red frame and the reason), with the last good value kept
// and nothing committed.
#pragma once

#include <QAbstractSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>
#include <QSlider>
#include <QString>
#include <cmath>
#include <functional>
#include <type_traits>
#include <utility>

#include "core/number_text.h"

namespace tk::qtfe {

// Holds the reason while a refusal is shown; tests read it.
inline constexpr char kRefusedProperty[] = "tkRefused";

// A red frame around w and the reason, as its tooltip and shown at once beside it.
void ShowRefusal(QWidget* w, const QString& why);
// Takes the mark away again (the next good entry, or typing afresh).
void ClearRefusal(QWidget* w);
// The C locale without group separators, for the widgets that show numbers.
QLocale NumberLocale();
// The reading of text for a field, as the operator's widgets read it.
core::NumberReading ReadNumber(const QString& text, const core::NumberField& field);

// A QSpinBox or QDoubleSpinBox that commits only numbers it read whole.
template <class Base>
class NumberBox : public Base {
  public:
    using Number = std::remove_cvref_t<decltype(std::declval<const Base&>().value())>;

    // Called once for every value the operator commits: Return (also with
    // the value unchanged, which may start an action again), leaving the box
    // with a changed value, and every step.
    std::function<void(double)> committed;

    explicit NumberBox(QWidget* parent) : Base(parent) {
        this->setLocale(NumberLocale());
        // The value changes only when an entry is committed, never per keystroke.
        this->setKeyboardTracking(false);
        QObject::connect(this->lineEdit(), &QLineEdit::textEdited, this,
                         [this] { ClearRefusal(this); });
    }

    int shownDecimals() const {
        if constexpr (std::is_same_v<Number, double>) {
            return this->decimals();
        } else {
            return 0;
        }
    }

    // True while the box holds the operator's text rather than its value's.
    bool edited() const { return this->lineEdit()->text() != this->textFromValue(this->value()); }

    // Shows a value of the model. Text the operator is typing stays; should it
    // be refused, this value comes back into the box.
    void showValue(double v) {
        model_ = v;
        if (this->hasFocus() && edited()) return;
        const QSignalBlocker quiet(this);
        this->setValue(static_cast<Number>(v));
    }

  protected:
    // Every keystroke and paste goes in: the text is judged whole when it is
    // committed, where a refusal can say why (a refused keystroke or paste
    // would vanish without a word).
    QValidator::State validate(QString& text, int&) const override {
        return read(text).ok ? QValidator::Acceptable : QValidator::Intermediate;
    }
    void fixup(QString&) const override {}
    Number valueFromText(const QString& text) const override {
        const core::NumberReading r = read(text);
        return r.ok ? static_cast<Number>(r.value) : this->value();
    }
    QString textFromValue(Number v) const override {
        return QString::fromStdString(
            core::NumberFieldText(static_cast<double>(v), shownDecimals()));
    }

    void keyPressEvent(QKeyEvent* e) override {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !take(true)) {
            e->accept();
            return;
        }
        Base::keyPressEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override {
        if (edited()) take(false);
        Base::focusOutEvent(e);
    }

    // Arrows, Page Up/Down, the wheel and the buttons: a step from the
    // operator's text when it is a good number, and only to a value inside the
    // range; a step past either end is refused, not cut short at the end.
    void stepBy(int steps) override {
        double from = static_cast<double>(this->value());
        if (edited()) {
            const core::NumberReading r = read(this->lineEdit()->text());
            if (!r.ok) return refuse(r.why);
            from = r.value;
        }
        const double scale = std::pow(10.0, shownDecimals());
        const double to = std::round((from + steps * this->singleStep()) * scale) / scale;
        const core::NumberReading r =
            read(QString::fromStdString(core::NumberFieldText(to, shownDecimals())));
        if (!r.ok) return refuse(r.why);
        accept(r.value, true);
        this->selectAll();
    }

  private:
    core::NumberReading read(const QString& text) const {
        return ReadNumber(text, {static_cast<double>(this->minimum()),
                                 static_cast<double>(this->maximum()), shownDecimals()});
    }
    bool take(bool always) {
        const core::NumberReading r = read(this->lineEdit()->text());
        if (!r.ok) {
            refuse(r.why);
            return false;
        }
        accept(r.value, always || static_cast<Number>(r.value) != this->value());
        return true;
    }
    void refuse(const std::string& why) {
        {
            // The last good value comes back into the box.
            const QSignalBlocker quiet(this);
            this->setValue(static_cast<Number>(model_));
        }
        ShowRefusal(this, QString::fromStdString(why));
    }
    void accept(double v, bool commit) {
        ClearRefusal(this);
        model_ = v;
        {
            const QSignalBlocker quiet(this);
            this->setValue(static_cast<Number>(v));
        }
        if (commit && committed) committed(v);
    }

    double model_ = 0.0;  // the model's value as last shown, or the operator's last good one
};

// A slide's track: steps by key, click or wheel that would leave the range are
// refused, as in the number boxes, rather than stopped at the end.
class NumberSlider : public QSlider {
  public:
    explicit NumberSlider(QWidget* parent);
    // Called with the position a refused step aimed at.
    std::function<void(long long)> refusedStep;

  protected:
    void wheelEvent(QWheelEvent* e) override;

  private:
    double wheelSteps_ = 0.0;
};

}  // namespace tk::qtfe
