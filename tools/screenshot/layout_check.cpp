/*
 * Inspects a panel's live Qt widgets and reports, as text, what lies outside the panel, what is
 * too wide for its control and what covers something else. CheckLayout() first gathers the visible
 * controls as Shown records, then checks each alone and finally in pairs. An empty result means
 * nothing was found; a missing window or panel comes back as an entry of its own. It touches
 * widgets directly, so it belongs on Qt's GUI thread.
 */
#include "layout_check.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QWidget>

#include "panels/model.h"
#include "panels/qt/qt_front_end.h"

namespace screenshot {
namespace {

// One visible control as it was when gathered. The widget pointer is borrowed and serves only
// during the check.
struct Shown {
    tk::ControlState state;
    QRect body;
    QRect caption;  // empty when none is shown
    QWidget* widget = nullptr;
};

// Frames and pictures are backgrounds: other controls sit on them by design.
bool IsBackground(tk::Kind k) {
    return k == tk::Kind::Decoration || k == tk::Kind::Splitter || k == tk::Kind::Picture;
}

// Compares the text's width in the widget's own font with what the style leaves free beside
// margins, frame or check mark. Other widgets, labels that wrap and labels that are not a
// TextMessage give an empty result, which means no fault.
std::string TextFault(const Shown& s) {
    QString text;
    int room = s.body.width();
    QFont font = s.widget->font();
    if (auto* b = qobject_cast<QPushButton*>(s.widget)) {
        // The ampersand marks the shortcut letter and is not drawn, so it must not count towards
        // the width.
        text = b->text().remove(QLatin1Char('&'));
        const QStyle* st = b->style();
        room -= 2 * (st->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) +
                     st->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b));
    } else if (auto* c = qobject_cast<QCheckBox*>(s.widget)) {
        text = c->text().remove(QLatin1Char('&'));
        const QStyle* st = c->style();
        room -= st->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, c) +
                st->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, c);
    } else if (auto* l = qobject_cast<QLabel*>(s.widget);
               l && !l->wordWrap() && s.state.kind == tk::Kind::TextMessage) {
        text = l->text();
    } else {
        return {};
    }
    const int need = QFontMetrics(font).horizontalAdvance(text);
    if (text.isEmpty() || need <= room) return {};
    return "text \"" + text.toStdString() + "\" needs " + std::to_string(need) + " px, has " +
           std::to_string(room);
}

}  // namespace

std::vector<std::string> CheckLayout(int panel) {
    std::vector<std::string> faults;
    QWidget* window = tk::qt::PanelWidget(panel);
    if (!window) return {"no window"};
    const auto ps = tk::SnapshotPanel(panel);
    if (!ps) return {"panel gone"};
    const QRect area(0, 0, ps->width, ps->height);

    std::vector<Shown> shown;
    for (int id : tk::ControlIds(panel)) {
        auto s = tk::SnapshotControl(panel, id);
        QWidget* w = tk::qt::ControlWidget(panel, id);
        if (!s || !w || !s->visible) continue;
        // geometry() is relative to the parent widget, so the comparisons below rely on controls
        // and captions sharing the panel's coordinates.
        Shown item{*s, w->geometry(), {}, w};
        // isHidden() tells whether the caption itself was hidden; isVisible() would also be false
        // while the window is not on screen.
        if (auto* cap = tk::qt::ControlCaption(panel, id); cap && !cap->isHidden())
            item.caption = cap->geometry();
        shown.push_back(std::move(item));
    }
    auto add = [&](const Shown& s, const std::string& what) {
        faults.push_back(s.state.name + ": " + what);
    };
    for (const auto& s : shown) {
        // Touching the edge is allowed: in a panel 200 wide, a control at 150 with width 50 still
        // fits.
        if (!area.contains(s.body)) add(s, "outside the panel");
        if (!s.caption.isNull() && !area.contains(s.caption)) add(s, "caption outside the panel");
        if (auto t = TextFault(s); !t.empty()) add(s, t);
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        // Runs over ordered pairs, because a caption of either control may cover the other's body.
        for (size_t j = 0; j < shown.size(); ++j) {
            if (i == j) continue;
            const Shown& a = shown[i];
            const Shown& b = shown[j];
            if (IsBackground(b.state.kind)) continue;
            // Body overlap is mutual, so j > i reports it once, under the earlier control's name.
            // Controls that merely touch do not intersect.
            if (j > i && !IsBackground(a.state.kind) && a.body.intersects(b.body))
                add(a, "overlaps " + b.state.name);
            if (!a.caption.isNull() && a.caption.intersects(b.body))
                add(a, "caption covers " + b.state.name);
        }
    }
    return faults;
}

}  // namespace screenshot
