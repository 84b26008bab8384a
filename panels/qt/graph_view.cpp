// Graph controls as Qt Charts views. Redraws come from GraphState snapshots;
// the front end limits how often they arrive.
#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QPen>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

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

// A tick step of 1, 2 or 5 times a power of ten, about five ticks per span.
double NiceStep(double span) {
    const double raw = span > 0 ? span / 5.0 : 1.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double n = raw / magnitude;
    return (n < 1.5 ? 1.0 : n < 3.0 ? 2.0 : n < 7.0 ? 5.0 : 10.0) * magnitude;
}

QColor PlotColor(int rgb) {
    return QColor::fromRgb(static_cast<QRgb>(rgb & 0xFFFFFF));
}

class GraphView : public ControlView {
  public:
    GraphView(int panel, const ControlState& s, QWidget* content)
        : ControlView(panel, s, content),
          chart_(new QChart),
          view_(new QChartView(chart_, content)),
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
                it = series_.erase(it);
            } else {
                ++it;
            }
        }
        Range xr, yr;
        QStringList entries;
        for (const auto& p : g.plots) {
            QLineSeries*& series = series_[p.handle];
            if (!series) {
                series = new QLineSeries;
                chart_->addSeries(series);
                series->attachAxis(xAxis_);
                series->attachAxis(yAxis_);
            }
            QList<QPointF> points;
            const size_t n = p.x && p.y ? std::min(p.x->size(), p.y->size()) : 0;
            points.reserve(static_cast<qsizetype>(n));
            for (size_t i = 0; i < n; ++i) {
                const double x = (*p.x)[i], y = (*p.y)[i];
                points.append(QPointF(x, y));
                if (p.visible) {
                    xr.add(x);
                    yr.add(y);
                }
            }
            series->replace(points);
            series->setName(QString::fromStdString(p.name));
            QPen pen(PlotColor(p.color));
            pen.setWidth(std::max(1, p.lineWidth));
            series->setPen(pen);
            series->setVisible(p.visible);
            // Unnamed plots would only clutter the legend.
            if (p.visible && !p.name.empty()) {
                entries << QStringLiteral("<span style=\"color:%1\">&#9632;</span>&nbsp;%2")
                               .arg(PlotColor(p.color).name(),
                                    QString::fromStdString(p.name).toHtmlEscaped());
            }
        }
        applyAxis(xAxis_, g.xAxis, xr, false);
        applyAxis(yAxis_, g.yAxis, yr, true);
        const QString legend =
            g.legendVisible ? entries.join(QStringLiteral("&nbsp;&nbsp;&nbsp;")) : QString();
        if (legend != legend_->text()) {
            legend_->setText(legend);
            placeAgain();
        }
    }

    QString legendText() const { return legend_->text(); }

  private:
    static void applyAxis(QValueAxis* axis, const AxisState& a, const Range& data, bool pad) {
        auto [lo, hi] =
            a.mode == kManual && a.max > a.min ? std::pair{a.min, a.max} : Padded(data, pad);
        axis->setRange(lo, hi);
        // Ticks on round values, whatever the range: 0.5 steps read better
        // than a fifth of an arbitrary span.
        const double step = NiceStep(hi - lo);
        axis->setTickType(QValueAxis::TicksDynamic);
        axis->setTickAnchor(0.0);
        axis->setTickInterval(step);
        const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
        axis->setLabelFormat(QStringLiteral("%.%1f").arg(decimals));
        axis->setTitleText(QString::fromStdString(a.name));
    }

    void applyKind(const ControlState& s) override {
        controlVisible_ = s.visible;
        chart_->setTitle(s.labelVisible ? QString::fromStdString(s.label) : QString());
        if (colorsChanged(s)) {
            const QColor back = HasColor(s.backColor)
                                    ? QColor::fromRgb(static_cast<QRgb>(s.backColor))
                                    : QColor(Qt::white);
            chart_->setBackgroundBrush(back);
            QPalette pal = legend_->palette();
            pal.setColor(QPalette::Base, back);
            const QColor text =
                HasColor(s.color) ? QColor::fromRgb(static_cast<QRgb>(s.color)) : QColor(Qt::black);
            pal.setColor(QPalette::WindowText, text);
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
    QChartView* view_;
    QLabel* legend_;
    QValueAxis* xAxis_;
    QValueAxis* yAxis_;
    std::map<int, QLineSeries*> series_;
    unsigned long long shownRevision_ = ~0ULL;
    bool controlVisible_ = true;
    QRect placed_;
};

}  // namespace

ControlView* MakeGraphView(int panel, const ControlState& s, QWidget* content) {
    return new GraphView(panel, s, content);
}

}  // namespace tk::qtfe
