// The ActiveX container's 3D graph: the model keeps the graph object's state
// (RecordingGraph3D) and this view draws it with Qt DataVisualization's
// Q3DSurface, redrawn from a snapshot after each change at the front end's
// capped graph rate.
//
// The surface graph is a native OpenGL window. Placed in a panel, it would
// paint over every widget that lies above it (a sub-panel shown over the map,
// an open drop-down list), which could then be neither seen nor clicked. So the
// window is never shown: it renders into an image that an ordinary widget
// paints, and that widget hands the operator's mouse on to the graph.
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>
#include <QtDataVisualization/Q3DCamera>
#include <QtDataVisualization/Q3DInputHandler>
#include <QtDataVisualization/Q3DScene>
#include <QtDataVisualization/Q3DSurface>
#include <QtDataVisualization/Q3DTheme>
#include <QtDataVisualization/QSurface3DSeries>
#include <QtDataVisualization/QSurfaceDataProxy>
#include <QtDataVisualization/QValue3DAxis>
#include <array>

#include "panels/graph3d.h"
#include "panels/qt/axis_labels.h"
#include "panels/qt/view_factories.h"
#include "panels/toolkit.h"

namespace tk::qtfe {

namespace {

using Plot = RecordingGraph3D::Plot;

// A curve is drawn as a strip this wide (in axis units, relative to the
// surface's extent) so that the surface graph can show it as a wireframe.
constexpr float kStripWidth = 1e-3f;
// Controls narrower than this are colour bars, which are only ever seen from
// above: they are painted flat rather than through a 3D scene too small to read.
constexpr int kBarWidth = 100;

bool OpenGlWorks() {
    static const bool works = [] {
        // Without a window system (the offscreen and minimal platforms) a
        // context may still be made, but the surface graph's renderer then
        // crashes now and then on its first frame: those get the placeholder.
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
            return false;
        QOpenGLContext context;
        return context.create();
    }();
    return works;
}

QColor FromBgr(int bgr) {
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// The custom colour map over the value axis's range: smooth between levels,
// or in bands that hold each level's colour up to the next level.
QLinearGradient Gradient(const Plot& p, double min, double max) {
    QLinearGradient g(0, 0, 1, 100);
    const std::size_t n = std::min(p.mapValues.size(), p.mapColors.size());
    if (n == 0 || !(max > min)) {
        g.setColorAt(0, Qt::darkBlue);
        g.setColorAt(1, Qt::darkRed);
        return g;
    }
    auto at = [&](double v) { return std::clamp((v - min) / (max - min), 0.0, 1.0); };
    for (std::size_t k = 0; k < n; ++k) {
        const QColor c = FromBgr(p.mapColors[k]);
        g.setColorAt(at(p.mapValues[k]), c);
        if (!p.interpolate && k + 1 < n)
            g.setColorAt(std::max(at(p.mapValues[k]), at(p.mapValues[k + 1]) - 1e-4), c);
    }
    return g;
}

// Grid lines of one axis that the view draws: all of them up to kShownLines,
// else evenly spaced ones and the last. A panel shows no more than that, and a
// big scan would otherwise hold the GUI thread for a long time.
constexpr std::size_t kShownLines = 250;
std::vector<std::size_t> ShownLines(std::size_t n) {
    std::vector<std::size_t> lines;
    const std::size_t step = n <= kShownLines ? 1 : (n + kShownLines - 1) / kShownLines;
    for (std::size_t i = 0; i < n; i += step) lines.push_back(i);
    if (!lines.empty() && lines.back() != n - 1) lines.push_back(n - 1);
    return lines;
}

// The surface: one row per Y, X along the row, the value upwards.
QSurfaceDataArray* SurfaceRows(const Plot& p) {
    auto* rows = new QSurfaceDataArray;
    const std::size_t ny = p.y.size();
    const std::vector<std::size_t> xs = ShownLines(p.x.size()), ys = ShownLines(ny);
    rows->reserve(static_cast<qsizetype>(ys.size()));
    for (std::size_t iy : ys) {
        auto* row = new QSurfaceDataRow(static_cast<qsizetype>(xs.size()));
        for (std::size_t i = 0; i < xs.size(); ++i) {
            const std::size_t ix = xs[i];
            (*row)[static_cast<qsizetype>(i)].setPosition(
                QVector3D(p.x[ix], p.z[ix * ny + iy], p.y[iy]));
        }
        rows->append(row);
    }
    return rows;
}

// A one-line grid as the curve through its points.
Plot LineOfGrid(const Plot& p) {
    Plot line;
    const std::size_t ny = p.y.size();
    for (std::size_t ix = 0; ix < p.x.size(); ++ix)
        for (std::size_t iy = 0; iy < ny && ix * ny + iy < p.z.size(); ++iy) {
            line.x.push_back(p.x[ix]);
            line.y.push_back(p.y[iy]);
            line.z.push_back(p.z[ix * ny + iy]);
        }
    return line;
}

// A curve as a narrow strip across its direction: two points per curve point.
QSurfaceDataArray* CurveRows(const Plot& p, float width) {
    auto* rows = new QSurfaceDataArray;
    const std::size_t n = std::min({p.x.size(), p.y.size(), p.z.size()});
    if (n < 2) return rows;
    const bool alongX = std::abs(p.x[n - 1] - p.x[0]) >= std::abs(p.y[n - 1] - p.y[0]);
    if (alongX) {
        for (int side = 0; side < 2; ++side) {
            auto* row = new QSurfaceDataRow(static_cast<qsizetype>(n));
            for (std::size_t i = 0; i < n; ++i)
                (*row)[static_cast<qsizetype>(i)].setPosition(
                    QVector3D(p.x[i], p.z[i], p.y[i] + side * width));
            rows->append(row);
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            auto* row = new QSurfaceDataRow(2);
            (*row)[0].setPosition(QVector3D(p.x[i], p.z[i], p.y[i]));
            (*row)[1].setPosition(QVector3D(p.x[i] + width, p.z[i], p.y[i]));
            rows->append(row);
        }
    }
    return rows;
}

// The nine plot styles as the surface graph can draw them (see README).
void ApplyStyle(QSurface3DSeries& s, int style) {
    using D = QSurface3DSeries;
    switch (style) {
        case 1:  // line
        case 2:  // point: the grid's crossings
        case 3:  // line & point
            s.setDrawMode(D::DrawWireframe);
            s.setFlatShadingEnabled(false);
            break;
        case 4:  // hidden line: the surface hides the lines behind it
        case 6:  // surface & line
        case 9:  // surface & contours
            s.setDrawMode(D::DrawSurfaceAndWireframe);
            s.setFlatShadingEnabled(false);
            break;
        case 7:  // surface & normal: facets lit by their own normals
            s.setDrawMode(D::DrawSurface);
            s.setFlatShadingEnabled(true);
            break;
        default:  // 5 surface, 8 contours (bands from the stepped colour map)
            s.setDrawMode(D::DrawSurface);
            s.setFlatShadingEnabled(false);
            break;
    }
}

// The surface graph as an ordinary widget: the graph's window stays hidden and
// renders into an image whenever something it shows has changed, and the
// mouse that turns and zooms the view reaches the graph as if it were shown.
class SurfaceCanvas : public QWidget {
  public:
    SurfaceCanvas(Q3DSurface* graph, QWidget* parent) : QWidget(parent), graph_(graph) {
        // Tests reach the graph's axes through this property.
        setProperty("surfaceGraph", QVariant::fromValue(static_cast<QObject*>(graph)));
        setAttribute(Qt::WA_OpaquePaintEvent);
        // The operator's turning and zooming change the camera; each change is
        // a new frame.
        Q3DCamera* camera = graph_->scene()->activeCamera();
        for (auto signal : {&Q3DCamera::xRotationChanged, &Q3DCamera::yRotationChanged,
                            &Q3DCamera::zoomLevelChanged})
            connect(camera, signal, this, [this] { renderSoon(); });
    }
    ~SurfaceCanvas() override { delete graph_; }

    // One frame for all the changes of this turn of the event loop.
    void renderSoon() {
        if (pending_) return;
        pending_ = true;
        QTimer::singleShot(0, this, [this] {
            pending_ = false;
            render();
        });
    }

    const QImage& image() const { return image_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (image_.isNull()) {
            painter.fillRect(rect(), palette().base());
            return;
        }
        painter.drawImage(rect(), image_);
    }
    void resizeEvent(QResizeEvent*) override {
        // The graph maps the mouse over its own window's size.
        graph_->resize(size());
        renderSoon();
    }
    void showEvent(QShowEvent*) override { renderSoon(); }

    void mousePressEvent(QMouseEvent* e) override { forward(*e); }
    void mouseReleaseEvent(QMouseEvent* e) override { forward(*e); }
    void mouseMoveEvent(QMouseEvent* e) override { forward(*e); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { forward(*e); }
    void wheelEvent(QWheelEvent* e) override {
        QWheelEvent copy(e->position(), e->globalPosition(), e->pixelDelta(), e->angleDelta(),
                         e->buttons(), e->modifiers(), e->phase(), e->inverted());
        QCoreApplication::sendEvent(graph_, &copy);
        e->accept();
        renderSoon();
    }

  private:
    void forward(const QMouseEvent& e) {
        QMouseEvent copy(e.type(), e.position(), e.scenePosition(), e.globalPosition(), e.button(),
                         e.buttons(), e.modifiers());
        QCoreApplication::sendEvent(graph_, &copy);
        renderSoon();
    }

    void render() {
        if (!isVisible() || width() <= 0 || height() <= 0) return;
        const qreal ratio = devicePixelRatioF();
        QImage frame = graph_->renderToImage(kSamples, size() * ratio);
        if (frame.isNull()) return;
        frame.setDevicePixelRatio(ratio);
        image_ = std::move(frame);
        update();
    }

    // Antialiasing of the frame: smooth lines at a small cost even in software.
    static constexpr int kSamples = 4;
    Q3DSurface* graph_;
    QImage image_;
    bool pending_ = false;
};

class Graph3DView : public ControlView {
  public:
    Graph3DView(int panel, const ControlState& s, QWidget* content)
        : ControlView(panel, s, content) {
        if (!OpenGlWorks()) {
            auto* label = new QLabel(QStringLiteral("3D view (no OpenGL)"), content);
            label->setAlignment(Qt::AlignCenter);
            label->setFrameShape(QFrame::StyledPanel);
            setBody(label);
            return;
        }
        graph_ = new Q3DSurface;
        canvas_ = new SurfaceCanvas(graph_, content);
        canvas_->setFocusPolicy(Qt::NoFocus);
        setBody(canvas_);
        graph_->setSelectionMode(QAbstract3DGraph::SelectionNone);
        graph_->setShadowQuality(QAbstract3DGraph::ShadowQualityNone);
        // The wheel zooms on the middle of the view: zooming on the point under
        // the mouse needs a frame drawn into the window, which is never shown.
        if (auto* input = qobject_cast<Q3DInputHandler*>(graph_->activeInputHandler()))
            input->setZoomAtTargetEnabled(false);
        Q3DTheme* theme = graph_->activeTheme();
        theme->setType(Q3DTheme::ThemeQt);
        theme->setBackgroundEnabled(false);
        theme->setLabelBackgroundEnabled(false);
        // Labels large enough to read at the size of the panel's views.
        theme->setFont(QFont(QStringLiteral("DejaVu Sans"), kLabelPoints));
        for (QValue3DAxis* axis : {graph_->axisX(), graph_->axisY(), graph_->axisZ()})
            axis->setSegmentCount(kSegments);
        for (std::size_t k = 0; k < series_.size(); ++k) {
            auto* series = new QSurface3DSeries;
            series->setColorStyle(Q3DTheme::ColorStyleRangeGradient);
            if (k > 0) {
                series->setDrawMode(QSurface3DSeries::DrawWireframe);
                series->setWireframeColor(Qt::black);
            }
            graph_->addSeries(series);
            series_[k] = series;
        }
    }

    void applyGraph3D() override { redraw(); }

  private:
    void applyKind(const ControlState&) override {
        if (!applied()) redraw();
    }

    void redraw() {
        if (!graph_ || !canvas_) return;
        const std::shared_ptr<Graph3D> object = Get3DGraph(panel_, id_);
        const auto* recording = dynamic_cast<const RecordingGraph3D*>(object.get());
        if (!recording || recording->revision() == shownRevision_) return;
        const RecordingGraph3D::State state = recording->state();
        shownRevision_ = state.revision;
        applyAxes(state);
        const auto& values = state.axes[Graph3D::kZ - 1];
        const float width = kStripWidth * std::max(1.0f, extent(state));
        for (std::size_t k = 0; k < series_.size(); ++k) {
            QSurface3DSeries& series = *series_[k];
            const Plot* p = k < state.plots.size() ? &state.plots[k] : nullptr;
            if (!p) {
                series.setVisible(false);
                continue;
            }
            if (dataRevisions_[k] != p->dataRevision) {
                dataRevisions_[k] = p->dataRevision;
                // A grid of one line has no area: it is drawn as the curve it is.
                const bool flat = p->surface && (p->x.size() < 2 || p->y.size() < 2);
                Plot line;
                const Plot* drawn = p;
                if (flat) {
                    line = LineOfGrid(*p);
                    drawn = &line;
                }
                series.dataProxy()->resetArray(drawn->surface ? SurfaceRows(*drawn)
                                                              : CurveRows(*drawn, width));
                series.setVisible(drawn->z.size() >= 2);
            }
            if (k == 0) {
                series.setBaseGradient(Gradient(*p, values.min, values.max));
                ApplyStyle(series, p->style);
            }
        }
        applyView(state);
        canvas_->renderSoon();
    }

    static float extent(const RecordingGraph3D::State& s) {
        const auto& x = s.axes[0];
        const auto& y = s.axes[1];
        return static_cast<float>(std::max(x.max - x.min, y.max - y.min));
    }

    void applyAxes(const RecordingGraph3D::State& s) {
        // The graph object's Y is the scene's depth; its Z is up.
        QValue3DAxis* axes[3] = {graph_->axisX(), graph_->axisZ(), graph_->axisY()};
        for (int a = 0; a < 3; ++a) {
            const auto& from = s.axes[a];
            axes[a]->setReversed(from.inverted);
            if (from.max > from.min)
                axes[a]->setRange(static_cast<float>(from.min), static_cast<float>(from.max));
            else
                axes[a]->setAutoAdjustRange(true);
            // The labels take the digits the range needs: a normalised map
            // reads 0.0, 0.2 ... 1.0, not 0, 0, 0, 1, 1, 1.
            axes[a]->setLabelFormat(SegmentLabelFormat(axes[a]->min(), axes[a]->max(), kSegments));
        }
    }

    void applyView(const RecordingGraph3D::State& s) {
        const bool above = !s.plots.empty() && s.plots[0].projectionsOnly;
        const std::array<double, 3> view{s.latitude, s.longitude, above ? 1.0 : 0.0};
        // Only a change moves the camera, so the operator's own turning stays.
        if (view == shownView_) return;
        shownView_ = view;
        graph_->setOrthoProjection(above);
        // Seen at an angle, the value axis stands as tall as the plane is
        // wide, so that its labels do not crowd; from above it does not show.
        graph_->setAspectRatio(above ? kFlatAspect : kTallAspect);
        Q3DCamera* camera = graph_->scene()->activeCamera();
        if (above) {
            camera->setCameraPreset(Q3DCamera::CameraPresetDirectlyAbove);
            // Seen from above the plot fills the view to its edges, and the
            // labels of the axis along the bottom fall outside it.
            camera->setZoomLevel(88.0f);
        } else {
            // The whole box in view, its near corner and what lies there too.
            camera->setCameraPosition(static_cast<float>(s.longitude),
                                      static_cast<float>(s.latitude), kWholeBoxZoom);
        }
    }

    // Each axis is labelled at the ends of this many equal parts.
    static constexpr int kSegments = 5;
    static constexpr float kWholeBoxZoom = 112.0f;
    static constexpr int kLabelPoints = 36;
    static constexpr double kTallAspect = 1.0, kFlatAspect = 2.0;
    Q3DSurface* graph_ = nullptr;  // owned by the canvas
    QPointer<SurfaceCanvas> canvas_;
    std::array<QSurface3DSeries*, 3> series_{};
    std::array<unsigned long long, 3> dataRevisions_{~0ULL, ~0ULL, ~0ULL};
    unsigned long long shownRevision_ = ~0ULL;
    std::array<double, 3> shownView_{-1, -1, -1};
};

// The colour map's colour at value v: between levels interpolated, or the
// colour of the level at or below it.
QColor MapColour(const Plot& p, double v) {
    const std::size_t n = std::min(p.mapValues.size(), p.mapColors.size());
    if (n == 0) return Qt::gray;
    if (v <= p.mapValues[0]) return FromBgr(p.mapColors[0]);
    for (std::size_t k = 1; k < n; ++k) {
        if (v > p.mapValues[k]) continue;
        const QColor lo = FromBgr(p.mapColors[k - 1]), hi = FromBgr(p.mapColors[k]);
        if (!p.interpolate) return v == p.mapValues[k] ? hi : lo;
        const double span = p.mapValues[k] - p.mapValues[k - 1];
        const double t = span > 0 ? (v - p.mapValues[k - 1]) / span : 1;
        return QColor::fromRgbF(lo.redF() + t * (hi.redF() - lo.redF()),
                                lo.greenF() + t * (hi.greenF() - lo.greenF()),
                                lo.blueF() + t * (hi.blueF() - lo.blueF()));
    }
    return FromBgr(p.mapColors[n - 1]);
}

// Plot 1 seen from straight above, Y running downwards as on the map's bar.
class FlatSurface : public QWidget {
  public:
    explicit FlatSurface(QWidget* parent) : QWidget(parent) {}
    void setPlot(Plot plot) {
        plot_ = std::move(plot);
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().base());
        const std::size_t nx = plot_.x.size(), ny = plot_.y.size();
        if (!plot_.surface || nx == 0 || ny == 0 || plot_.z.size() != nx * ny) return;
        const int h = height();
        for (int row = 0; row < h; ++row) {
            // Position along Y, then the value between the two grid rows around it
            // (the first column; a bar's columns are equal).
            const double at = ny == 1 ? 0 : (row + 0.5) / h * static_cast<double>(ny - 1);
            const auto k = std::min(static_cast<std::size_t>(at), ny - 1);
            const std::size_t next = std::min(k + 1, ny - 1);
            const double t = at - static_cast<double>(k);
            const double v = plot_.z[k] + t * (plot_.z[next] - plot_.z[k]);
            painter.setPen(MapColour(plot_, v));
            painter.drawLine(0, row, width() - 1, row);
        }
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

  private:
    Plot plot_;
};

class ColourBarView : public ControlView {
  public:
    ColourBarView(int panel, const ControlState& s, QWidget* content)
        : ControlView(panel, s, content), surface_(new FlatSurface(content)) {
        setBody(surface_);
    }

    void applyGraph3D() override {
        const std::shared_ptr<Graph3D> object = Get3DGraph(panel_, id_);
        if (const auto* recording = dynamic_cast<const RecordingGraph3D*>(object.get()))
            surface_->setPlot(recording->plot(1));
    }

  private:
    void applyKind(const ControlState&) override {
        if (!applied()) applyGraph3D();
    }

    FlatSurface* surface_;
};

}  // namespace

ControlView* MakeGraph3DView(int panel, const ControlState& s, QWidget* content) {
    if (s.width > 0 && s.width < kBarWidth) return new ColourBarView(panel, s, content);
    return new Graph3DView(panel, s, content);
}

}  // namespace tk::qtfe
