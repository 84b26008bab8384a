// Graph controls as Qt Charts views. Redraws come from GraphState snapshots;
// the front end limits how often they arrive. Cursors are drawn over the plot
// area and follow the operator's mouse at once, ahead of the model's echo.
#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "panels/qt/axis_labels.h"
#include "panels/qt/view_factories.h"

namespace tk::qtfe {
namespace {

struct Range {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    void add(double v) {
        if (!std::isfinite(v)) return;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    bool valid() const { return lo <= hi; }
};

// Autoscaled axes get a little room so curves do not touch the frame, and a
// flat curve still gets a visible span.
std::pair<double, double> Padded(const Range& r, bool pad) {
    if (!r.valid()) return {0.0, 10.0};
    double lo = r.lo, hi = r.hi;
    if (hi - lo < 1e-12) {
        const double d = std::max(std::abs(lo) * 0.05, 0.5);
        return {lo - d, hi + d};
    }
    if (pad) {
        const double d = (hi - lo) * 0.05;
        lo -= d;
        hi += d;
    }
    return {lo, hi};
}

// Above this many drawn points a graph is drawn without antialiasing.
constexpr std::size_t kSmoothPointLimit = 1500;

QColor PlotColor(int rgb) {
    return QColor::fromRgb(static_cast<QRgb>(rgb & 0xFFFFFF));
}

// How much a trace must stand out from its plot area (a contrast ratio as the
// accessibility guidelines reckon it for lines and shapes).
constexpr double kTraceContrast = 3.0;
// A curve of one point is drawn as a dot this wide.
constexpr double kLonePointSize = 8.0;

double Luminance(const QColor& c) {
    auto linear = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The trace's colour as drawn on `back`: one that stands out is kept; one that
// does not (dark blue on black) is mixed towards white on a dark area, towards
// black on a light one, no further than it needs, so that colours keep their
// hue and their order.
QColor Readable(const QColor& trace, const QColor& back) {
    if (Contrast(trace, back) >= kTraceContrast) return trace;
    const QColor away = Contrast(Qt::white, back) >= Contrast(Qt::black, back) ? QColor(Qt::white)
                                                                               : QColor(Qt::black);
    constexpr int kSteps = 20;
    for (int step = 1; step <= kSteps; ++step) {
        const double t = static_cast<double>(step) / kSteps;
        const QColor mixed = QColor::fromRgbF(
            static_cast<float>(trace.redF() + t * (away.redF() - trace.redF())),
            static_cast<float>(trace.greenF() + t * (away.greenF() - trace.greenF())),
            static_cast<float>(trace.blueF() + t * (away.blueF() - trace.blueF())));
        if (Contrast(mixed, back) >= kTraceContrast) return mixed;
    }
    return away;
}

// A chart view that draws the graph's cursors as crosshairs over the plot area
// and moves them where the operator presses and drags the mouse.
class CursorChartView : public QChartView {
  public:
    // (cursor number, position in graph coordinates, true when the drag ends)
    using MoveFn = std::function<void(int, QPointF, bool)>;

    CursorChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
        connect(chart, &QChart::plotAreaChanged, this, [this] { viewport()->update(); });
    }

    // The series whose axes give the graph coordinates.
    void setReference(QAbstractSeries* series) { reference_ = series; }
    void setMoveHandler(MoveFn fn) { moved_ = std::move(fn); }

    void setCursors(std::vector<CursorState> cursors) {
        if (dragged_ > 0) {
            // The cursor in the operator's hand stays where the mouse is.
            const auto i = static_cast<std::size_t>(dragged_ - 1);
            if (i < cursors.size() && i < cursors_.size()) {
                cursors[i].x = cursors_[i].x;
                cursors[i].y = cursors_[i].y;
            }
        }
        cursors_ = std::move(cursors);
        const bool any = std::any_of(cursors_.begin(), cursors_.end(),
                                     [](const CursorState& c) { return c.visible; });
        if (any)
            viewport()->setCursor(Qt::CrossCursor);
        else
            viewport()->unsetCursor();
        viewport()->update();
    }

  protected:
    void drawForeground(QPainter* painter, const QRectF& rect) override {
        QChartView::drawForeground(painter, rect);
        const QRectF area = plotArea();
        if (area.isEmpty()) return;
        painter->save();
        // Crisp one-pixel lines: a cursor reads as an exact position.
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setClipRect(area);
        painter->setBrush(Qt::NoBrush);
        for (const CursorState& c : cursors_) {
            if (!c.visible) continue;
            const QPointF at = toScene(QPointF(c.x, c.y));
            if (!std::isfinite(at.x()) || !std::isfinite(at.y())) continue;
            QPen pen(QColor::fromRgb(static_cast<QRgb>(c.color & 0xFFFFFF)));
            pen.setWidth(1);
            pen.setCosmetic(true);
            painter->setPen(pen);
            const double x = std::round(at.x()), y = std::round(at.y());
            const bool inX = x >= area.left() && x <= area.right();
            const bool inY = y >= area.top() && y <= area.bottom();
            if (inX) painter->drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
            if (inY) painter->drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
            if (inX && inY) painter->drawRect(QRectF(x - 4, y - 4, 8, 8));
        }
        painter->restore();
    }

    void mousePressEvent(QMouseEvent* event) override {
        const QPointF scene = mapToScene(event->position().toPoint());
        const int cursor = event->button() == Qt::LeftButton ? pick(scene) : 0;
        if (cursor == 0) {
            QChartView::mousePressEvent(event);
            return;
        }
        dragged_ = active_ = cursor;
        event->accept();
        moveTo(scene, false);
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        if (dragged_ == 0) {
            QChartView::mouseMoveEvent(event);
            return;
        }
        event->accept();
        moveTo(mapToScene(event->position().toPoint()), false);
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (dragged_ == 0 || event->button() != Qt::LeftButton) {
            QChartView::mouseReleaseEvent(event);
            return;
        }
        event->accept();
        moveTo(mapToScene(event->position().toPoint()), true);
        dragged_ = 0;
    }

  private:
    QRectF plotArea() const { return chart()->mapRectToScene(chart()->plotArea()); }

    QPointF toScene(QPointF value) const {
        return chart()->mapToScene(chart()->mapToPosition(value, reference_));
    }

    QPointF toValue(QPointF scene) const {
        return chart()->mapToValue(chart()->mapFromScene(scene), reference_);
    }

    // The cursor a press in the plot area takes: the one whose crosshair runs
    // within a few pixels, else the one moved last, else the first shown.
    int pick(QPointF scene) const {
        const QRectF area = plotArea();
        if (!area.contains(scene)) return 0;
        constexpr double kReach = 6.0;
        int best = 0, fallback = 0;
        double bestDistance = kReach;
        for (std::size_t i = 0; i < cursors_.size(); ++i) {
            const CursorState& c = cursors_[i];
            if (!c.visible) continue;
            const int number = static_cast<int>(i) + 1;
            if (fallback == 0 || number == active_) fallback = number;
            const QPointF at = toScene(QPointF(c.x, c.y));
            const double d = std::min(std::abs(at.x() - scene.x()), std::abs(at.y() - scene.y()));
            if (d <= bestDistance) {
                bestDistance = d;
                best = number;
            }
        }
        return best ? best : fallback;
    }

    void moveTo(QPointF scene, bool done) {
        const QRectF area = plotArea();
        scene.setX(std::clamp(scene.x(), area.left(), area.right()));
        scene.setY(std::clamp(scene.y(), area.top(), area.bottom()));
        const QPointF value = toValue(scene);
        const auto i = static_cast<std::size_t>(dragged_ - 1);
        // A cursor the program hid meanwhile is out of the operator's hand.
        if (i >= cursors_.size() || !cursors_[i].visible) return;
        const bool changed = cursors_[i].x != value.x() || cursors_[i].y != value.y();
        cursors_[i].x = value.x();
        cursors_[i].y = value.y();
        if (changed) viewport()->update();
        if ((changed || done) && moved_) moved_(dragged_, value, done);
    }

    QAbstractSeries* reference_ = nullptr;
    MoveFn moved_;
    std::vector<CursorState> cursors_;  // index = cursor number - 1
    int dragged_ = 0;                   // cursor number in the operator's hand, 0 none
    int active_ = 0;                    // cursor number moved last
};

class GraphView : public ControlView {
  public:
    GraphView(int panel, const ControlState& s, QWidget* content)
        : ControlView(panel, s, content),
          chart_(new QChart),
          view_(new CursorChartView(chart_, content)),
          legend_(new QLabel(content)),
          xAxis_(new QValueAxis),
          yAxis_(new QValueAxis) {
        view_->setRenderHint(QPainter::Antialiasing);
        view_->setFocusPolicy(Qt::ClickFocus);
        view_->setFrameShape(QFrame::StyledPanel);
        // Room for the end labels of the axes, which are centred on the edges.
        chart_->setMargins(QMargins(2, 8, 12, 2));
        chart_->layout()->setContentsMargins(0, 0, 0, 0);
        chart_->setBackgroundRoundness(0);
        // Qt Charts' own legend loses its markers when it is hidden and shown
        // again; a label below the chart does the job predictably.
        chart_->legend()->hide();
        QFont small = legend_->font();
        small.setPointSizeF(8);
        xAxis_->setLabelsFont(small);
        yAxis_->setLabelsFont(small);
        chart_->addAxis(xAxis_, Qt::AlignBottom);
        chart_->addAxis(yAxis_, Qt::AlignLeft);
        // An axis without a series keeps a stale label width and elides its
        // labels; an empty series holds the axes in place.
        auto* anchor = new QLineSeries;
        anchor->setObjectName(QStringLiteral("axes"));
        chart_->addSeries(anchor);
        anchor->attachAxis(xAxis_);
        anchor->attachAxis(yAxis_);
        view_->setReference(anchor);
        view_->setMoveHandler(
            [this](int cursor, QPointF value, bool done) { moveCursor(cursor, value, done); });

        legend_->setObjectName(QStringLiteral("legend"));
        legend_->setTextFormat(Qt::RichText);
        legend_->setAlignment(Qt::AlignCenter);
        legend_->setAutoFillBackground(true);
        legend_->setBackgroundRole(QPalette::Base);
        setBody(view_);
        addPart(legend_);
        legend_->setFont(small);
    }

    void applyGraph(const GraphState& g) override {
        if (shownRevision_ == g.revision) return;
        shownRevision_ = g.revision;
        // Plots that are gone lose their series; new ones get one.
        std::map<int, const PlotState*> wanted;
        for (const auto& p : g.plots) wanted[p.handle] = &p;
        for (auto it = series_.begin(); it != series_.end();) {
            if (!wanted.count(it->first)) {
                chart_->removeSeries(it->second);
                delete it->second;
                shownData_.erase(it->first);
                it = series_.erase(it);
            } else {
                ++it;
            }
        }
        Range xr, yr;
        std::size_t drawnPoints = 0;
        QStringList entries;
        for (const auto& p : g.plots) {
            QLineSeries*& series = series_[p.handle];
            if (!series) {
                series = new QLineSeries;
                chart_->addSeries(series);
                series->attachAxis(xAxis_);
                series->attachAxis(yAxis_);
            }
            // Point lists are never changed in place, so the same lists mean
            // the same points: a cursor move or a renaming redraws no curve.
            auto& shown = shownData_[p.handle];
            const bool same = shown.first == p.x && shown.second == p.y;
            QList<QPointF> points;
            const size_t n = p.x && p.y ? std::min(p.x->size(), p.y->size()) : 0;
            if (p.visible) drawnPoints += n;
            if (!same) points.reserve(static_cast<qsizetype>(n));
            for (size_t i = 0; i < n; ++i) {
                const double x = (*p.x)[i], y = (*p.y)[i];
                if (!same) points.append(QPointF(x, y));
                if (p.visible) {
                    xr.add(x);
                    yr.add(y);
                }
            }
            if (!same) {
                series->replace(points);
                shown = {p.x, p.y};
            }
            // Each of these redraws the series in Qt Charts, even unchanged.
            const QString name = QString::fromStdString(p.name);
            if (series->name() != name) series->setName(name);
            const QColor colour = Readable(PlotColor(p.color), back_);
            QPen pen(colour);
            pen.setWidth(std::max(1, p.lineWidth));
            if (series->pen() != pen) series->setPen(pen);
            // A line needs two points: a curve of one shows as a dot.
            const bool lone = n == 1;
            if (series->pointsVisible() != lone) series->setPointsVisible(lone);
            if (lone) {
                if (series->markerSize() != kLonePointSize) series->setMarkerSize(kLonePointSize);
                if (series->brush().color() != colour) series->setBrush(colour);
            }
            if (series->isVisible() != p.visible) series->setVisible(p.visible);
            // Unnamed plots would only clutter the legend.
            if (p.visible && !p.name.empty()) {
                entries << QStringLiteral("<span style=\"color:%1\">&#9632;</span>&nbsp;%2")
                               .arg(colour.name(), QString::fromStdString(p.name).toHtmlEscaped());
            }
        }
        // Smooth lines for a few curves; dense live data draws twice as fast
        // without, at no visible cost at that density.
        const bool smooth = drawnPoints <= kSmoothPointLimit;
        if (view_->renderHints().testFlag(QPainter::Antialiasing) != smooth)
            view_->setRenderHint(QPainter::Antialiasing, smooth);
        applyAxis(xAxis_, g.xAxis, xr, false);
        applyAxis(yAxis_, g.yAxis, yr, true);
        const QString legend =
            g.legendVisible ? entries.join(QStringLiteral("&nbsp;&nbsp;&nbsp;")) : QString();
        if (legend != legend_->text()) {
            legend_->setText(legend);
            placeAgain();
        }
        // Last: the axes above decide where the cursors land.
        view_->setCursors(g.cursors);
    }

    QString legendText() const { return legend_->text(); }

  private:
    // The operator moved a cursor: the model learns the position, then the
    // control's callback hears of it, with the cursor number as event data
    // (value changed while dragging, commit when the mouse is let go).
    void moveCursor(int cursor, QPointF value, bool done) {
        if (!operatorInput()) return;
        SetCursorAttribute(panel_, id_, cursor, CursorAttr::X, value.x());
        SetCursorAttribute(panel_, id_, cursor, CursorAttr::Y, value.y());
        CallCtrlCallback(panel_, id_, done ? EVENT_COMMIT : EVENT_VAL_CHANGED, cursor, 0);
    }

    static void applyAxis(QValueAxis* axis, const AxisState& a, const Range& data, bool pad) {
        const bool manual = a.mode == kManual && a.max > a.min && std::isfinite(a.max - a.min);
        auto [lo, hi] = manual ? std::pair{a.min, a.max} : Padded(data, pad);
        // A span past the largest double would make every position on the axis infinite.
        constexpr double kEdge = 1e307;
        lo = std::clamp(lo, -kEdge, kEdge);
        hi = std::clamp(hi, -kEdge, kEdge);
        axis->setTitleText(QString::fromStdString(a.name));
        // Ticks on round values, whatever the range: 0.5 steps read better
        // than a fifth of an arbitrary span.
        const double step = NiceStep(hi - lo);
        // Qt Charts finds the ticks by adding the step to the last one: a step
        // below the precision of values that large never reaches the end of
        // the axis, and the program would hang drawing it. Such an axis gets
        // five ticks spread over its range, with digits enough to tell them apart.
        const double magnitude = std::max(std::abs(lo), std::abs(hi));
        if (!(std::isfinite(step) && step > 0 && step >= magnitude * 1e-9)) {
            axis->setTickType(QValueAxis::TicksFixed);
            axis->setTickCount(5);
            axis->setRange(lo, hi);
            axis->setLabelFormat(ExponentFormat(magnitude / std::max(hi - lo, 1e-300), 2, 3));
            return;
        }
        // Qt Charts lays the axis out at each setter, a text item per tick: a
        // new range under the old step (or the other way round) would make
        // thousands of labels for a moment, megabytes when a live graph starts
        // again far from where it was. A growing step goes in before the
        // range and a shrinking one after it, so no state in between holds
        // more ticks than the two ends.
        const bool growing = step >= axis->tickInterval();
        if (growing) axis->setTickInterval(step);
        axis->setRange(lo, hi);
        if (!growing) axis->setTickInterval(step);
        axis->setTickAnchor(0.0);
        axis->setTickType(QValueAxis::TicksDynamic);
        // Fixed decimals while they stay short; beyond, the digits that tell
        // one tick from the next, with an exponent.
        if (magnitude >= 1e7 || magnitude < 1e-4) {
            axis->setLabelFormat(ExponentFormat(magnitude / step, 1, 2));
        } else {
            const int decimals =
                std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
            axis->setLabelFormat(QStringLiteral("%.%1f").arg(decimals));
        }
    }

    void applyKind(const ControlState& s) override {
        controlVisible_ = s.visible;
        chart_->setTitle(s.labelVisible ? QString::fromStdString(s.label) : QString());
        if (colorsChanged(s)) {
            const QColor back = HasColor(s.backColor)
                                    ? QColor::fromRgb(static_cast<QRgb>(s.backColor))
                                    : QColor(Qt::white);
            chart_->setBackgroundBrush(back);
            if (back != back_) {
                back_ = back;
                // The traces take colours that read on the new area.
                shownRevision_ = ~0ULL;
            }
            QPalette pal = legend_->palette();
            pal.setColor(QPalette::Base, back);
            const QColor text =
                HasColor(s.color) ? QColor::fromRgb(static_cast<QRgb>(s.color)) : QColor(Qt::black);
            // On a Base background a label draws its text in the Text role.
            pal.setColor(QPalette::WindowText, text);
            pal.setColor(QPalette::Text, text);
            legend_->setPalette(pal);
            chart_->setTitleBrush(text);
            xAxis_->setLabelsBrush(text);
            yAxis_->setLabelsBrush(text);
            xAxis_->setTitleBrush(text);
            yAxis_->setTitleBrush(text);
        }
        if (s.graph) applyGraph(*s.graph);
    }

    void placeAgain() {
        if (placed_.isValid()) place(placed_);
    }

    // The legend strip takes the bottom of the control's rectangle.
    void place(const QRect& r) override {
        placed_ = r;
        const bool legend = controlVisible_ && !legend_->text().isEmpty();
        const int h = legend ? legend_->fontMetrics().height() + 6 : 0;
        view_->setGeometry(r.x(), r.y(), r.width(), std::max(1, r.height() - h));
        legend_->setGeometry(r.x() + 1, r.bottom() - h + 1, std::max(1, r.width() - 2), h);
        legend_->setVisible(legend);
        // The chart keeps stale axis room after a resize unless told.
        chart_->layout()->invalidate();
    }

    // The chart shows the label as its title.
    CaptionMode captionMode() const override { return CaptionMode::None; }
    QSize defaultSize() const override { return {320, 200}; }

    QChart* chart_;
    CursorChartView* view_;
    QLabel* legend_;
    QValueAxis* xAxis_;
    QValueAxis* yAxis_;
    std::map<int, QLineSeries*> series_;
    // The point lists each series shows, by plot handle.
    std::map<int, std::pair<std::shared_ptr<const std::vector<double>>,
                            std::shared_ptr<const std::vector<double>>>>
        shownData_;
    unsigned long long shownRevision_ = ~0ULL;
    QColor back_ = Qt::white;  // the plot area's colour
    bool controlVisible_ = true;
    QRect placed_;
};

}  // namespace

ControlView* MakeGraphView(int panel, const ControlState& s, QWidget* content) {
    return new GraphView(panel, s, content);
}

}  // namespace tk::qtfe
