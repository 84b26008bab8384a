// Views of the kinds the operator changes. Each handler first checks
// operatorInput(): while a snapshot is applied the widgets raise the same
// signals, and those must not travel back into the model.
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <algorithm>
#include <climits>
#include <cmath>

#include "panels/qt/indicators.h"
#include "panels/qt/number_box.h"
#include "panels/qt/view_factories.h"

namespace tk::qtfe {
namespace {

bool IsRealType(ValueType t) {
    return t == ValueType::Float || t == ValueType::Double;
}

// The value the model expects for a number typed into a control of type t.
Value NumberValue(ValueType t, double v) {
    if (IsRealType(t)) return v;
    // Halves round away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
    return static_cast<long long>(std::llround(v));
}

std::vector<std::string> ItemLabels(const ControlState& s) {
    std::vector<std::string> labels;
    labels.reserve(s.items.size());
    for (const auto& item : s.items) labels.push_back(item.label);
    return labels;
}

QColor Rgb(int rgb) {
    // fromRgb ignores the alpha byte and gives an opaque colour. Callers here test HasColor first.
    return QColor::fromRgb(static_cast<QRgb>(rgb));
}

// Button texts shrink rather than clip when the model's button is narrow
// (the LED group's 78-pixel buttons carry "On / Off (F1)" at 12 points).
void FitButtonText(QPushButton* b, int pointSize) {
    const QStyle* st = b->style();
    // Both sides of the button are taken off the width: with a button margin of 6 and a frame of
    // 2, a 78-pixel button leaves 62 for the text.
    const int margin = 2 * (st->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) +
                            st->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b));
    // Measures the text and width the button has now, so call this after setText and setGeometry.
    b->setFont(FittedFont(SizedFont(pointSize), b->text(), b->width() - margin));
}

// ---- string -------------------------------------------------------------------
class StringView : public ControlView {
  public:
    // shown_ is the text last put in the field by an update or committed from it; comparing
    // against it tells an operator's change from text the model already has.
    StringView(int panel, const ControlState& s, QWidget* content)
        : ControlView(panel, s, content), edit_(new QLineEdit(content)) {
        setBody(edit_);
        // Return always commits; leaving the field commits only a changed text.
        connect(edit_, &QLineEdit::returnPressed, this, [this] { commit(); });
        // On Return Qt raises returnPressed first and editingFinished after it. The commit has set
        // shown_ by then, so the same text is not sent twice.
        connect(edit_, &QLineEdit::editingFinished, this, [this] {
            if (edit_->text() != shown_) commit();
        });
    }

  private:
    void commit() {
        if (!operatorInput()) return;
        // Set before the call, so an update that carries the same text back finds nothing to
        // change and leaves the cursor where it is.
        shown_ = edit_->text();
        OperatorSetValue(panel_, id_, shown_.toStdString());
    }
    void applyKind(const ControlState& s) override {
        const QString text = ValueText(s.value, s.precision);
        // Text the operator is typing is not overwritten by a background update.
        const bool editing = edit_->hasFocus() && edit_->isModified();
        // A text held back here does not reach shown_, so a later update still sees the difference
        // and can show it when the edit is over.
        if (text != shown_ && !editing) {
            edit_->setText(text);
            edit_->setCursorPosition(0);
            shown_ = text;
        }
        if (colorsChanged(s)) applyStandardColors(edit_, s, false);
    }
    QSize defaultSize() const override { return {120, 22}; }

    QLineEdit* edit_;
    QString shown_;
};

// ---- numeric ----------------------------------------------------------------------
class NumericView : public ControlView {
  public:
    // The box class is chosen once, from the type at construction. applyKind casts box_ by the
    // same real_ flag, so a view must not be reused for a control that turns from whole to real
    // numbers or back.
    NumericView(int panel, const ControlState& s, QWidget* content)
        : ControlView(panel, s, content), real_(IsRealType(s.type)) {
        if (real_) {
            auto* box = new NumberBox<QDoubleSpinBox>(content);
            box->committed = [this](double v) { commit(v); };
            box_ = box;
        } else {
            auto* box = new NumberBox<QSpinBox>(content);
            box->committed = [this](double v) { commit(v); };
            box_ = box;
        }
        box_->setAccelerated(true);
        setBody(box_);
    }

  private:
    void commit(double v) {
        if (operatorInput()) OperatorSetValue(panel_, id_, NumberValue(state_.type, v));
    }
    void applyKind(const ControlState& s) override {
        if (real_) {
            auto* box = static_cast<NumberBox<QDoubleSpinBox>*>(box_);
            const int decimals = s.precision >= 0 ? s.precision : 2;
            // Decimals come before the range because QDoubleSpinBox rounds its limits to them:
            // 0.001 to 0.009 set under two decimals would become 0.00 to 0.01.
            if (box->decimals() != decimals) box->setDecimals(decimals);
            const double lo = s.hasRange ? s.min : -1e12, hi = s.hasRange ? s.max : 1e12;
            if (box->minimum() != lo || box->maximum() != hi) box->setRange(lo, hi);
            box->showValue(ValueAsDouble(s.value));
        } else {
            auto* box = static_cast<NumberBox<QSpinBox>*>(box_);
            // The type's limits apply only when the control has no range of its own. QSpinBox
            // cannot go past INT_MAX, so that stays the top for UInt.
            int lo = INT_MIN, hi = INT_MAX;
            if (s.type == ValueType::UShort) {
                lo = 0;
                hi = 65535;
            } else if (s.type == ValueType::UInt) {
                lo = 0;
            }
            if (s.hasRange) {
                // Limits round inwards: 0.5 to 9.5 becomes 1 to 9. Taking lo as the floor for hi
                // keeps the pair in order, so a minimum of 5 with a maximum of 2 gives 5 to 5.
                lo = static_cast<int>(std::clamp<double>(std::ceil(s.min), INT_MIN, INT_MAX));
                hi = static_cast<int>(std::clamp<double>(std::floor(s.max), lo, INT_MAX));
            }
            if (box->minimum() != lo || box->maximum() != hi) box->setRange(lo, hi);
            box->showValue(
                static_cast<double>(std::clamp<long long>(ValueAsInt(s.value), INT_MIN, INT_MAX)));
        }
        if (colorsChanged(s)) applyStandardColors(box_, s, false);
    }
    QSize defaultSize() const override { return {80, 22}; }

    bool real_;
    QAbstractSpinBox* box_ = nullptr;
};

// ---- slide --------------------------------------------------------------------------
// The track and, beside it, the value box, where a value can be typed as in a
// numeric control.
class SlideView : public ControlView {
  public:
    // The slider counts whole steps from 0 and the box shows the value as text. valueAt and
    // placeSlider convert between the two with min_ and factor_, which applyKind sets; shown_
    // keeps the latest value as text.
    SlideView(int panel, const ControlState& s, QWidget* content)
        : ControlView(panel, s, content),
          slider_(new NumberSlider(content)),
          display_(new QLineEdit(content)) {
        slider_->setFocusPolicy(Qt::StrongFocus);
        setBody(slider_);
        addPart(display_);
        display_->setObjectName(QString::fromStdString(s.name) + QStringLiteral("_value"));
        display_->setAlignment(Qt::AlignCenter);
        display_->setLocale(NumberLocale());
        // setRange in applyKind can move the slider and raise this too; the operatorInput check
        // then keeps the move from being committed.
        connect(slider_, &QSlider::valueChanged, this, [this](int pos) {
            showValue(valueAt(pos));
            if (!operatorInput()) return;
            ClearRefusal(display_);
            // A drag commits once, on release; keys and clicks on the groove
            // commit each step.
            if (!slider_->isSliderDown()) commit(valueAt(slider_->value()));
        });
        connect(slider_, &QSlider::sliderReleased, this,
                [this] { commit(valueAt(slider_->value())); });
        // The refused step becomes the text it would have and goes through the same reading as
        // typed input, so both ways of entering a number give the same reason.
        slider_->refusedStep = [this](long long pos) {
            const core::NumberReading r = ReadNumber(
                QString::fromStdString(core::NumberFieldText(valueAt(pos), decimals_)), field());
            if (!r.ok) ShowRefusal(display_, QString::fromStdString(r.why));
        };
        // Return always commits; leaving the box commits only a changed text.
        connect(display_, &QLineEdit::returnPressed, this, [this] { take(true); });
        // After Return, take has already made the text equal to shown_, whether it accepted or
        // refused, so the editingFinished that Qt raises next does not run it again and a refusal
        // stays visible.
        connect(display_, &QLineEdit::editingFinished, this, [this] {
            if (display_->text() != shown_) take(false);
        });
        // textEdited comes from typing and not from setText, so updates that rewrite the box leave
        // a refusal standing.
        connect(display_, &QLineEdit::textEdited, this, [this] { ClearRefusal(display_); });
    }

  private:
    // With min_ 20 and factor_ 10, position 15 is 21.5. The wide type takes the position
    // refusedStep reports without narrowing it.
    double valueAt(long long pos) const { return min_ + static_cast<double>(pos) / factor_; }
    core::NumberField field() const {
        return {min_, max_, IsRealType(state_.type) ? decimals_ : 0};
    }
    void commit(double v) {
        if (operatorInput()) OperatorSetValue(panel_, id_, NumberValue(state_.type, v));
    }
    void showValue(double v) {
        // shown_ follows the value even when the box is left alone, so a refused entry falls back
        // to the newest value and not to the one from before typing began.
        shown_ = QString::fromStdString(core::NumberFieldText(v, decimals_));
        // Text the operator is typing is not overwritten by a background update.
        if (display_->hasFocus() && display_->isModified()) return;
        display_->setText(shown_);
    }
    void placeSlider(double v) {
        // Blocked, because valueChanged would put the value rounded to a step in the box and
        // commit that instead of the typed one.
        const QSignalBlocker quiet(slider_);
        // The inverse of valueAt: with 20 to 30 and factor_ 10, 21.5 gives step 15, and 50 is
        // first held to 30, which gives 100.
        slider_->setValue(
            static_cast<int>(std::lround((std::clamp(v, min_, max_) - min_) * factor_)));
    }
    // The typed value, committed as it was typed, or refused with the last
    // good value back in the box.
    void take(bool always) {
        const core::NumberReading r = ReadNumber(display_->text(), field());
        if (!r.ok) {
            display_->setText(shown_);
            display_->setModified(false);
            ShowRefusal(display_, QString::fromStdString(r.why));
            return;
        }
        ClearRefusal(display_);
        // Compared as formatted text, and before showValue replaces shown_. The same number typed
        // in another form, such as 5.0 for 5, is no change, so leaving the box sends nothing,
        // while Return still commits.
        const bool changed = core::NumberFieldText(r.value, decimals_) != shown_.toStdString();
        // showValue skips a focused box marked as modified, and after Return the box still has the
        // focus, so the mark must go first.
        display_->setModified(false);
        placeSlider(r.value);
        showValue(r.value);
        if (always || changed) commit(r.value);
    }

    void applyKind(const ControlState& s) override {
        // The range, decimals_ and factor_ come first: valueAt, placeSlider and showValue work
        // from them, and so does the signal setRange may raise below. Without a range the slide
        // runs from 0 to 100; a maximum below the minimum is raised to it.
        min_ = s.hasRange ? s.min : 0.0;
        max_ = s.hasRange ? std::max(s.max, s.min) : 100.0;
        decimals_ = s.precision >= 0 ? s.precision : (IsRealType(s.type) ? 1 : 0);
        // Sliders move in whole steps: one step per last shown digit, capped so
        // the step count stays sane for wide ranges.
        factor_ = std::pow(10.0, decimals_);
        while ((max_ - min_) * factor_ > 1e6 && factor_ > 1e-6) factor_ /= 10.0;
        const int steps = static_cast<int>(std::lround((max_ - min_) * factor_));
        slider_->setRange(0, std::max(0, steps));
        slider_->setPageStep(std::max(1, steps / 10));
        // An update must not pull the handle away while the operator drags it.
        if (!slider_->isSliderDown()) placeSlider(ValueAsDouble(s.value));
        showValue(ValueAsDouble(s.value));
        if (colorsChanged(s)) {
            // Starting from the application's palette rather than the current one drops a colour
            // the model no longer sets.
            QPalette pal = QApplication::palette(slider_);
            // The filled part of the groove shows the fill colour.
            const int fill = HasColor(s.onColor) ? s.onColor : s.backColor;
            if (HasColor(fill)) pal.setColor(QPalette::Highlight, Rgb(fill));
            slider_->setPalette(pal);
            QPalette dpal = QApplication::palette(display_);
            if (HasColor(s.color)) dpal.setColor(QPalette::Text, Rgb(s.color));
            display_->setPalette(dpal);
        }
    }

    void place(const QRect& r) override {
        const QFontMetrics fm(display_->font());
        const int displayW = std::max(fm.horizontalAdvance(display_->text()) + 12,
                                      fm.horizontalAdvance(QStringLiteral("-000.0")) + 8);
        const int displayH = fm.height() + 6;
        if (r.height() > r.width()) {
            slider_->setOrientation(Qt::Vertical);
            // Fusion's handle needs about 18 pixels; a narrower slide keeps
            // its centre.
            QRect sr = r;
            if (sr.width() < 18) sr = QRect(r.center().x() - 8, r.top(), 18, r.height());
            slider_->setGeometry(sr);
            display_->setGeometry(r.center().x() - displayW / 2, r.bottom() + 4, displayW,
                                  displayH);
        } else {
            slider_->setOrientation(Qt::Horizontal);
            // With a box 50 wide, a slide of 200 keeps both inside: 146 for the track, a gap of 4,
            // then the box. One of 120 is under three box widths, so the track takes it all and
            // the box goes below.
            if (r.width() >= displayW * 3) {
                slider_->setGeometry(r.left(), r.top(), r.width() - displayW - 4, r.height());
                display_->setGeometry(r.right() - displayW + 1, r.center().y() - displayH / 2,
                                      displayW, displayH);
            } else {
                slider_->setGeometry(r);
                display_->setGeometry(r.center().x() - displayW / 2, r.bottom() + 2, displayW,
                                      displayH);
            }
        }
    }
    QSize defaultSize() const override { return {160, 24}; }

    NumberSlider* slider_;
    QLineEdit* display_;
    QString shown_;
    double min_ = 0, max_ = 100, factor_ = 1;
    int decimals_ = 0;
};

// ---- ring ---------------------------------------------------------------------------
class RingView : public ControlView {
  public:
    RingView(int panel, const ControlState& s, QWidget* content)
        : ControlView(panel, s, content), combo_(new QComboBox(content)) {
        setBody(combo_);
        // activated is raised for the operator's choice only, never for setCurrentIndex.
        connect(combo_, &QComboBox::activated, this, [this](int index) {
            if (operatorInput()) OperatorSetIndex(panel_, id_, index);
        });
    }

  private:
    void applyKind(const ControlState& s) override {
        auto labels = ItemLabels(s);
        // Refilling resets the current item, so it is done only for changed labels and before the
        // index is set.
        if (labels != labels_) {
            combo_->clear();
            for (const auto& l : labels) combo_->addItem(QString::fromStdString(l));
            labels_ = std::move(labels);
        }
        // An index with no item, such as 3 among three, selects nothing instead of keeping the old
        // choice.
        combo_->setCurrentIndex(s.index >= 0 && s.index < combo_->count() ? s.index : -1);
        if (colorsChanged(s)) applyStandardColors(combo_, s, false);
    }
    QSize defaultSize() const override { return {120, 22}; }

    QComboBox* combo_;
    std::vector<std::string> labels_;
};

// ---- list box -----------------------------------------------------------------------
class ListBoxView : public ControlView {
  public:
    ListBoxView(int panel, const ControlState& s, QWidget* content)
        : ControlView(panel, s, content), list_(new QListWidget(content)) {
        setBody(list_);
        // Unlike the ring's activated, currentRowChanged is also raised by clear and
        // setCurrentRow, so operatorInput is what keeps updates from being sent back. Row -1 means
        // no current item and is not a choice.
        connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
            if (operatorInput() && row >= 0) OperatorSetIndex(panel_, id_, row);
        });
    }

  private:
    void applyKind(const ControlState& s) override {
        auto labels = ItemLabels(s);
        if (labels != labels_) {
            list_->clear();
            for (const auto& l : labels) list_->addItem(QString::fromStdString(l));
            labels_ = std::move(labels);
        }
        list_->setCurrentRow(s.index >= 0 && s.index < list_->count() ? s.index : -1);
        if (colorsChanged(s)) applyStandardColors(list_, s, false);
    }
    QSize defaultSize() const override { return {140, 100}; }

    QListWidget* list_;
    std::vector<std::string> labels_;
};

// ---- radio group ----------------------------------------------------------------------
class RadioGroupView : public ControlView {
  public:
    // The buttons live inside box_, and each one's id in group_ is its item's index, so idClicked
    // hands over the index directly.
    RadioGroupView(int panel, const ControlState& s, QWidget* content)
        : ControlView(panel, s, content),
          box_(new QWidget(content)),
          group_(new QButtonGroup(this)) {
        setBody(box_);
        connect(group_, &QButtonGroup::idClicked, this, [this](int index) {
            if (operatorInput()) OperatorSetIndex(panel_, id_, index);
        });
    }

    // Moves the focus to the first button and checks nothing, where the check box and the push
    // buttons answer operate with a click.
    void operate() override {
        const auto buttons = group_->buttons();
        if (!buttons.isEmpty()) buttons.first()->setFocus(Qt::ShortcutFocusReason);
    }

  private:
    void applyKind(const ControlState& s) override {
        auto labels = ItemLabels(s);
        if (labels != labels_) {
            for (auto* b : group_->buttons()) {
                group_->removeButton(b);
                delete b;
            }
            int i = 0;
            for (const auto& l : labels) {
                auto* b = new QRadioButton(QString::fromStdString(l), box_);
                b->setProperty(kPanelProperty, panel_);
                b->setProperty(kControlProperty, id_);
                group_->addButton(b, i++);
                // A child added to a parent already on screen stays hidden until it is shown.
                b->show();
            }
            labels_ = std::move(labels);
            layoutButtons();
        }
        // Tested against labels_, which has one button per entry, so button() finds one here.
        // setChecked does not raise idClicked.
        if (s.index >= 0 && s.index < static_cast<int>(labels_.size())) {
            group_->button(s.index)->setChecked(true);
        } else if (auto* checked = group_->checkedButton()) {
            // An exclusive group cannot show "none" until exclusivity is lifted.
            group_->setExclusive(false);
            checked->setChecked(false);
            group_->setExclusive(true);
        }
        if (colorsChanged(s)) {
            applyStandardColors(box_, s, true);
            for (auto* b : group_->buttons()) applyStandardColors(b, s, false);
        }
    }
    void place(const QRect& r) override {
        box_->setGeometry(r);
        layoutButtons();
    }
    void layoutButtons() {
        const auto buttons = group_->buttons();
        if (buttons.isEmpty()) return;
        const int n = static_cast<int>(buttons.size());
        const int rowH = box_->fontMetrics().height() + 6;
        // A column while it fits, otherwise a row.
        if (rowH * n <= box_->height() || box_->height() >= box_->width()) {
            // Three rows of 22 in a box 120 by 90 get a step of 30 and start at 4, 34 and 64. The
            // step is never less than a row, so rows do not overlap even in a tall box too short
            // for them.
            const int step = std::max(rowH, box_->height() / n);
            for (int i = 0; i < n; ++i)
                buttons[i]->setGeometry(2, i * step + (step - rowH) / 2, box_->width() - 4, rowH);
        } else {
            const int step = std::max(1, box_->width() / n);
            for (int i = 0; i < n; ++i)
                buttons[i]->setGeometry(i * step + 2, (box_->height() - rowH) / 2, step - 4, rowH);
        }
    }
    QSize defaultSize() const override {
        // 22 pixels a label and at least 24, so three labels ask for 66 and an empty group still
        // has a height.
        return {120, std::max<int>(24, static_cast<int>(labels_.size()) * 22)};
    }

    QWidget* box_;
    QButtonGroup* group_;
    std::vector<std::string> labels_;
};

// ---- check box -----------------------------------------------------------------------
class CheckBoxView : public ControlView {
  public:
    CheckBoxView(int panel, const ControlState& s, QWidget* content)
        : ControlView(panel, s, content), check_(new QCheckBox(content)) {
        setBody(check_);
        // clicked comes from the operator or click(), not from setChecked, so applyKind does not
        // raise it.
        connect(check_, &QCheckBox::clicked, this, [this](bool on) {
            if (operatorInput()) OperatorSetValue(panel_, id_, Value(on ? 1LL : 0LL));
        });
    }
    // click() toggles the box and raises clicked, so a call here commits as a mouse click does,
    // and a disabled box ignores it.
    void operate() override { check_->click(); }

  private:
    void applyKind(const ControlState& s) override {
        check_->setText(s.labelVisible ? MnemonicText(s.label) : QString());
        check_->setChecked(ValueAsDouble(s.value) != 0.0);
        if (colorsChanged(s)) applyStandardColors(check_, s, true);
    }
    CaptionMode captionMode() const override { return CaptionMode::None; }

    QCheckBox* check_;
};

// ---- toggle button ---------------------------------------------------------------------
class ToggleView : public ControlView {
  public:
    ToggleView(int panel, const ControlState& s, QWidget* content)
        : ControlView(panel, s, content), button_(new QPushButton(content)) {
        button_->setCheckable(true);
        setBody(button_);
        connect(button_, &QPushButton::clicked, this, [this](bool on) {
            if (operatorInput()) OperatorSetValue(panel_, id_, Value(on ? 1LL : 0LL));
        });
    }
    void operate() override { button_->click(); }

  private:
    void applyKind(const ControlState& s) override {
        const bool on = ValueAsDouble(s.value) != 0.0;
        button_->setChecked(on);
        QString text = MnemonicText(on ? s.onText : s.offText);
        // With neither text given the button carries the label, and captionMode then asks for no
        // caption by the same test on the texts.
        if (s.onText.empty() && s.offText.empty() && s.labelVisible) text = MnemonicText(s.label);
        button_->setText(text);
        // Built on every update, without colorsChanged, because the fill also depends on whether
        // the button is on.
        QPalette pal = QApplication::palette(button_);
        const int fill = on ? s.onColor : s.offColor;
        if (HasColor(fill)) {
            pal.setColor(QPalette::Button, Rgb(fill));
        } else if (HasColor(s.backColor)) {
            pal.setColor(QPalette::Button, Rgb(s.backColor));
        }
        if (HasColor(s.color)) pal.setColor(QPalette::ButtonText, Rgb(s.color));
        button_->setPalette(pal);
        FitButtonText(button_, pointSize(s));
    }
    static int pointSize(const ControlState& s) {
        return s.textPointSize > 0 ? s.textPointSize : s.labelPointSize;
    }
    void place(const QRect& r) override {
        ControlView::place(r);
        // The width may have changed, so the text is fitted again, from the state kept in state_.
        FitButtonText(button_, pointSize(state_));
    }
    // The button shows its on/off texts; a label, when given, is its caption.
    CaptionMode captionMode() const override {
        return state_.onText.empty() && state_.offText.empty() ? CaptionMode::None
                                                               : CaptionMode::Above;
    }
    QSize defaultSize() const override { return {78, 26}; }

    QPushButton* button_;
};

// ---- binary switch ----------------------------------------------------------------------
class SwitchView : public ControlView {
  public:
    SwitchView(int panel, const ControlState& s, QWidget* content)
        : ControlView(panel, s, content), switch_(new SwitchButton(content)) {
        setBody(switch_);
        connect(switch_, &SwitchButton::clicked, this, [this](bool on) {
            if (operatorInput()) OperatorSetValue(panel_, id_, Value(on ? 1LL : 0LL));
        });
    }
    void operate() override { switch_->click(); }

  private:
    void applyKind(const ControlState& s) override {
        switch_->setChecked(ValueAsDouble(s.value) != 0.0);
        switch_->setTexts(QString::fromStdString(s.onText), QString::fromStdString(s.offText));
        if (colorsChanged(s)) {
            // The fallbacks equal the defaults in SwitchButton, so a colour the model drops
            // returns to the look of a new switch.
            switch_->setColors(HasColor(s.onColor) ? Rgb(s.onColor) : QColor(0x2E, 0x9E, 0x44),
                               HasColor(s.offColor) ? Rgb(s.offColor) : QColor(0xB8, 0xB8, 0xB8));
            applyStandardColors(switch_, s, false);
        }
    }
    QSize defaultSize() const override { return switch_->sizeHint(); }

    SwitchButton* switch_;
};

// ---- command button ---------------------------------------------------------------------
class CommandButtonView : public ControlView {
  public:
    CommandButtonView(int panel, const ControlState& s, QWidget* content)
        : ControlView(panel, s, content), button_(new QPushButton(content)) {
        setBody(button_);
        connect(button_, &QPushButton::clicked, this, [this] {
            if (operatorInput()) OperatorCommit(panel_, id_);
        });
    }
    void operate() override { button_->click(); }

  private:
    void applyKind(const ControlState& s) override {
        button_->setText(s.labelVisible ? MnemonicText(s.label) : QString());
        if (colorsChanged(s)) applyStandardColors(button_, s, false);
        FitButtonText(button_, pointSize(s));
    }
    // The label's size comes first here and the text size in ToggleView, since this button shows
    // its label only.
    static int pointSize(const ControlState& s) {
        return s.labelPointSize > 0 ? s.labelPointSize : s.textPointSize;
    }
    void place(const QRect& r) override {
        ControlView::place(r);
        FitButtonText(button_, pointSize(state_));
    }
    CaptionMode captionMode() const override { return CaptionMode::None; }
    QSize defaultSize() const override { return {78, 26}; }

    QPushButton* button_;
};

}  // namespace

// Gives a new view for the kinds handled here and null for any other, which the caller must test
// for.
ControlView* MakeInputView(int panel, const ControlState& s, QWidget* content) {
    switch (s.kind) {
        case Kind::String:
            return new StringView(panel, s, content);
        case Kind::Numeric:
            return new NumericView(panel, s, content);
        case Kind::Slide:
            return new SlideView(panel, s, content);
        case Kind::Ring:
            return new RingView(panel, s, content);
        case Kind::ListBox:
            return new ListBoxView(panel, s, content);
        case Kind::RadioGroup:
            return new RadioGroupView(panel, s, content);
        case Kind::CheckBox:
            return new CheckBoxView(panel, s, content);
        case Kind::ToggleButton:
            return new ToggleView(panel, s, content);
        case Kind::BinarySwitch:
            return new SwitchView(panel, s, content);
        case Kind::CommandButton:
            return new CommandButtonView(panel, s, content);
        default:
            return nullptr;
    }
}

}  // namespace tk::qtfe
