/*
 * Keeps the Qt widgets of one panel control in step with its model state. A view gets its widgets
 * through setBody and addPart; each apply call then compares the new ControlState with the stored
 * one, updates the widgets and stores it, and geometry is worked out last from the stored state
 * and the scale. setBody has to come first, since apply and placeAll do nothing without a body.
 * After retire the widgets are hidden and later states are ignored. The free functions turn model
 * values, fonts and label markup into Qt's forms.
 */
#include "panels/qt/control_view.h"

#include <QApplication>
#include <QLabel>
#include <QShortcut>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <string>
#include <variant>

#include "panels/qt/keys.h"

namespace tk::qtfe {

QString ValueText(const Value& v, int precision) {
    if (const auto* i = std::get_if<long long>(&v)) return QString::number(*i);
    if (const auto* d = std::get_if<double>(&v)) {
        if (precision >= 0) return QString::number(*d, 'f', precision);
        // Ten significant digits hide binary rounding noise: 0.1 + 0.2 shows as 0.3.
        return QString::number(*d, 'g', 10);
    }
    return QString::fromStdString(std::get<std::string>(v));
}

double ValueAsDouble(const Value& v) {
    if (const auto* i = std::get_if<long long>(&v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    // stod throws on text without a leading number or out of double's range, which gives 0. Text
    // after a number is ignored, so "12 V" reads as 12.
    try {
        return std::stod(std::get<std::string>(v));
    } catch (...) {
        return 0.0;
    }
}

long long ValueAsInt(const Value& v) {
    if (const auto* i = std::get_if<long long>(&v)) return *i;
    // Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    return std::llround(ValueAsDouble(v));
}

bool HasColor(int rgb) {
    return rgb >= 0;
}

QFont SizedFont(int pointSize) {
    QFont f = QApplication::font();
    if (pointSize > 0) f.setPointSize(pointSize);
    return f;
}

QFont FittedFont(const QFont& base, const QString& text, int width) {
    QString plain = text;
    plain.remove(QLatin1Char('&'));
    auto fits = [&](const QFont& f) { return QFontMetrics(f).horizontalAdvance(plain) <= width; };
    if (plain.isEmpty() || fits(base)) return base;
    QFont f = base;
    f.setFamily(QStringLiteral("DejaVu Sans Condensed"));
    // The condensed family is tried at full size first, then in half-point steps, for instance
    // from 9 down to 7. If none fits, the last size tried is returned and the text stays too wide.
    for (double size = base.pointSizeF(); size >= 7.0; size -= 0.5) {
        f.setPointSizeF(size);
        if (fits(f)) return f;
    }
    return f;
}

// Turns the "__" marker into Qt's "&" and doubles real ampersands: "__Run R&D" becomes "&Run
// R&&D". A "__" with no character after it is kept as it stands.
QString MnemonicText(const std::string& text) {
    QString out;
    const QString in = QString::fromStdString(text);
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == QLatin1Char('&')) {
            out += QStringLiteral("&&");
        } else if (in[i] == QLatin1Char('_') && i + 2 < in.size() &&
                   in[i + 1] == QLatin1Char('_')) {
            out += QLatin1Char('&');
            ++i;
        } else {
            out += in[i];
        }
    }
    return out;
}

QString PlainLabelText(const std::string& text) {
    QString s = QString::fromStdString(text);
    s.replace(QStringLiteral("__"), QString());
    return s;
}

ControlView::ControlView(int panel, const ControlState& s, QWidget* content)
    : panel_(panel), id_(s.id), kind_(s.kind), state_(s), content_(content) {}

ControlView::~ControlView() {
    // The panel's content widget may already have taken the widgets with it.
    delete shortcut_.data();
    for (auto& part : parts_) delete part.data();
    delete caption_.data();
    delete body_.data();
}

void ControlView::setBody(QWidget* body) {
    body_ = body;
    body->setProperty(kPanelProperty, panel_);
    body->setProperty(kControlProperty, id_);
    body->setObjectName(QString::fromStdString(state_.name));
    // A child of content_, not of the body, so it can lie outside the body's rectangle. It stays
    // hidden until apply decides.
    caption_ = new QLabel(content_);
    caption_->setProperty(kPanelProperty, panel_);
    caption_->setProperty(kControlProperty, id_);
    caption_->setObjectName(QString::fromStdString(state_.name) + "_caption");
    caption_->hide();
}

void ControlView::addPart(QWidget* part) {
    part->setProperty(kPanelProperty, panel_);
    part->setProperty(kControlProperty, id_);
    parts_.emplace_back(part);
}

QSize ControlView::defaultSize() const {
    return body_ ? body_->sizeHint() : QSize(80, 22);
}

void ControlView::apply(const ControlState& s) {
    if (retired_ || !body_) return;
    applying_ = true;
    // The constructor already stored its state, so a first apply with the same one would show no
    // difference; applied_ forces the full pass. This must be worked out before state_ is
    // overwritten.
    const bool placementChanged =
        !applied_ || s.left != state_.left || s.top != state_.top || s.width != state_.width ||
        s.height != state_.height || s.label != state_.label ||
        s.labelVisible != state_.labelVisible || s.labelPointSize != state_.labelPointSize ||
        s.textPointSize != state_.textPointSize;
    applyCommon(s);
    applyKind(s);
    // applyCommon above compares against the old state and placeAll below reads the new one, so
    // the assignment belongs between them.
    state_ = s;
    if (placementChanged) placeAll();
    applied_ = true;
    applying_ = false;
}

void ControlView::setScale(Scale scale) {
    if (scale == scale_) return;
    scale_ = scale;
    placeAll();
}

void ControlView::retire() {
    // apply and the shortcut handler test this flag, so a late state cannot show the widgets
    // again.
    retired_ = true;
    if (shortcut_) shortcut_->setEnabled(false);
    if (body_) body_->hide();
    if (caption_) caption_->hide();
    for (auto& part : parts_) {
        if (part) part->hide();
    }
}

void ControlView::operate() {
    if (body_ && body_->isEnabled()) body_->setFocus(Qt::ShortcutFocusReason);
}

void ControlView::applyCommon(const ControlState& s) {
    const bool first = !applied_;
    if (first || s.dimmed != state_.dimmed) {
        body_->setEnabled(!s.dimmed);
        caption_->setEnabled(!s.dimmed);
        for (auto& part : parts_) {
            if (part) part->setEnabled(!s.dimmed);
        }
    }
    if (first || s.textPointSize != state_.textPointSize) {
        const QFont bodyFont = SizedFont(s.textPointSize);
        body_->setFont(bodyFont);
        for (auto& part : parts_) {
            if (part) part->setFont(bodyFont);
        }
    }
    if (first || s.labelPointSize != state_.labelPointSize) {
        QFont captionFont = SizedFont(s.labelPointSize);
        // A caption in the frame is shown at nine tenths of the default size, 10 points giving 9.
        // An explicit size is used as given.
        if (s.labelPointSize <= 0 && captionMode() == CaptionMode::InFrame) {
            captionFont.setPointSizeF(captionFont.pointSizeF() * 0.9);
        }
        caption_->setFont(captionFont);
    }
    if (first || s.label != state_.label) caption_->setText(PlainLabelText(s.label));
    updateShortcut(s.shortcut);

    body_->setVisible(s.visible);
    for (auto& part : parts_) {
        if (part) part->setVisible(s.visible);
    }
    caption_->setVisible(s.visible && s.labelVisible && !s.label.empty() &&
                         captionMode() != CaptionMode::None);
}

bool ControlView::colorsChanged(const ControlState& s) const {
    return !applied_ || s.color != state_.color || s.backColor != state_.backColor ||
           s.onColor != state_.onColor || s.offColor != state_.offColor;
}

void ControlView::applyStandardColors(QWidget* w, const ControlState& s, bool fillBackground) {
    // Starting from the application's palette instead of the widget's own drops colours set
    // earlier, so a colour reset to -1 returns to the default.
    QPalette pal = QApplication::palette(w);
    if (HasColor(s.color)) {
        const QColor c = QColor::fromRgb(static_cast<QRgb>(s.color));
        pal.setColor(QPalette::WindowText, c);
        pal.setColor(QPalette::Text, c);
        pal.setColor(QPalette::ButtonText, c);
    }
    if (HasColor(s.backColor)) {
        const QColor c = QColor::fromRgb(static_cast<QRgb>(s.backColor));
        pal.setColor(QPalette::Window, c);
        pal.setColor(QPalette::Base, c);
        pal.setColor(QPalette::Button, c);
    }
    w->setPalette(pal);
    w->setAutoFillBackground(fillBackground && HasColor(s.backColor));
}

void ControlView::placeAll() {
    if (!body_) return;
    const QSize fallback = defaultSize();
    const int w = state_.width > 0 ? state_.width : fallback.width();
    const int h = state_.height > 0 ? state_.height : fallback.height();
    // Position and size are scaled in floating point and then rounded: left 15 at scale 1.5 gives
    // 23. At least one pixel remains in each direction.
    const QRect r(static_cast<int>(std::lround(state_.left * scale_.x)),
                  static_cast<int>(std::lround(state_.top * scale_.y)),
                  std::max(1, static_cast<int>(std::lround(w * scale_.x))),
                  std::max(1, static_cast<int>(std::lround(h * scale_.y))));
    place(r);
    placeCaption(body_->geometry());
}

void ControlView::place(const QRect& rect) {
    body_->setGeometry(rect);
}

void ControlView::placeCaption(const QRect& b) {
    if (caption_->text().isEmpty()) return;
    const QFontMetrics fm(caption_->font());
    const int textW = fm.horizontalAdvance(caption_->text()) + 4;
    const int textH = fm.height();
    QRect r;
    switch (captionMode()) {
        case CaptionMode::None:
            return;
        // The caption is cut to the body's width less 16: a 100-pixel frame allows 84, and the
        // limit does not fall below 8.
        case CaptionMode::InFrame:
            // Sits on the frame's top edge like a group box title; its own
            // background interrupts the line.
            r = QRect(b.left() + 8, b.top() - textH / 2,
                      std::min(textW, std::max(8, b.width() - 16)), textH);
            caption_->setAutoFillBackground(true);
            break;
        case CaptionMode::Above: {
            // Narrow controls (a vertical slide, an LED) get their caption
            // centred; wider ones have it flush with their left edge.
            const bool centred = textW > b.width() && b.width() < 48;
            // A 16-pixel body at 100 with a caption 60 wide has its centre at 107, so the caption
            // starts at 77.
            const int left = centred ? b.center().x() - textW / 2 : b.left();
            r = QRect(std::max(0, left), b.top() - textH - 1, textW, textH);
            break;
        }
    }
    caption_->setGeometry(r);
}

void ControlView::updateShortcut(int keyData) {
    if (keyData == shortcutKey_) return;
    // Recorded even when no sequence results, so a key without one is not looked up again on each
    // apply.
    shortcutKey_ = keyData;
    delete shortcut_.data();
    const QKeySequence seq = ShortcutSequence(keyData);
    if (seq.isEmpty()) return;
    // The shortcut belongs to the window that holds the control, as a panel's
    // function keys work wherever the focus is on that panel.
    shortcut_ = new QShortcut(seq, body_, nullptr, nullptr, Qt::WindowShortcut);
    connect(shortcut_, &QShortcut::activated, this, [this] {
        if (!retired_ && body_ && body_->isVisible() && body_->isEnabled()) operate();
    });
}

}  // namespace tk::qtfe
