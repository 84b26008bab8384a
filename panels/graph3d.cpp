/*
 * Keeps the state of a 3D graph in memory and logs the operations made on it. A setter locks the
 * mutex, checks its arguments, stores the values and calls record(); it then leaves the locked
 * block and calls changed(). A refused call returns from inside the block, so state, log and
 * revision stay as they were and the listener stays silent. The helpers at(), record() and
 * rescale() take no lock themselves, so their caller must hold the mutex.
 */
#include "panels/graph3d.h"

#include <algorithm>
#include <limits>

#include "panels/toolkit.h"

namespace tk {

namespace {

// Axes are numbered from 1 but axes_ is indexed from 0. Callers check here before using axis - 1,
// so 3 reaches axes_[2] and 0 or 4 never touches the array.
bool ValidAxis(int axis) {
    return axis >= 1 && axis <= 3;
}

}  // namespace

// The number of plots is fixed here and must not be negative, since the cast would turn -1 into a
// huge size.
RecordingGraph3D::RecordingGraph3D(int plots) : plots_(static_cast<std::size_t>(plots)) {}

int RecordingGraph3D::plotCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(plots_.size());
}

// Turns a plot number into a pointer into plots_: with three plots, 1 gives plots_[0], 3 gives
// plots_[2], and 0 or 4 gives null. Use the pointer only while the mutex is held.
RecordingGraph3D::Plot* RecordingGraph3D::at(int plot) {
    if (plot < 1 || plot > static_cast<int>(plots_.size())) return nullptr;
    return &plots_[static_cast<std::size_t>(plot - 1)];
}

void RecordingGraph3D::record(std::string call) {
    // Bounded so a long-running headless session cannot grow without end.
    if (calls_.size() >= 10000) calls_.erase(calls_.begin(), calls_.begin() + 5000);
    // A log of 10000 entries has just lost its oldest 5000, so this push leaves 5001; revision_
    // keeps counting and can't be read off the log's length.
    calls_.push_back(std::move(call));
    ++revision_;
}

// Must run after the mutex is released: a listener that reads back state() or revision() would
// otherwise lock the same non-recursive mutex twice.
void RecordingGraph3D::changed() const {
    // Set before the object is shared and never again, so reading it unlocked is safe.
    if (listener_) listener_();
}

void RecordingGraph3D::setChangeListener(std::function<void()> listener) {
    listener_ = std::move(listener);
}

// Like the real object, axis ranges follow the data unless set afterwards.
void RecordingGraph3D::rescale() {
    for (int a = 0; a < 3; ++a) {
        // The bounds start crossed, so the first finite sample replaces both, and an axis without
        // samples fails the lo <= hi test and keeps its range. The span covers the plots together:
        // x data {0, 2} in one and {5} in another gives 0 to 5.
        double lo = std::numeric_limits<double>::max(), hi = std::numeric_limits<double>::lowest();
        for (const auto& p : plots_) {
            const auto& v = a == 0 ? p.x : a == 1 ? p.y : p.z;
            for (float f : v) {
                lo = std::min(lo, static_cast<double>(f));
                hi = std::max(hi, static_cast<double>(f));
            }
        }
        if (lo <= hi) {
            axes_[a].min = lo;
            axes_[a].max = hi;
        }
    }
}

int RecordingGraph3D::clearData() {
    {
        std::lock_guard lock(mutex_);
        // Style, colour map, projections and axis settings survive; just the samples and the
        // surface flag are reset.
        for (auto& p : plots_) {
            p.x.clear();
            p.y.clear();
            p.z.clear();
            p.surface = false;
            ++p.dataRevision;
        }
        record("clearData");
    }
    changed();
    return kOk;
}

int RecordingGraph3D::setView(double latitude, double longitude) {
    {
        std::lock_guard lock(mutex_);
        latitude_ = latitude;
        longitude_ = longitude;
        record("setView " + std::to_string(latitude) + " " + std::to_string(longitude));
    }
    changed();
    return kOk;
}

void RecordingGraph3D::view(double& latitude, double& longitude) const {
    std::lock_guard lock(mutex_);
    latitude = latitude_;
    longitude = longitude_;
}

int RecordingGraph3D::setAxisInverted(int axis, bool inverted) {
    {
        std::lock_guard lock(mutex_);
        if (!ValidAxis(axis)) return kErrBadIndex;
        axes_[axis - 1].inverted = inverted;
        record("setAxisInverted " + std::to_string(axis) + " " + std::to_string(inverted));
    }
    changed();
    return kOk;
}

bool RecordingGraph3D::axisInverted(int axis) const {
    std::lock_guard lock(mutex_);
    return ValidAxis(axis) && axes_[axis - 1].inverted;
}

double RecordingGraph3D::axisMinimum(int axis) const {
    std::lock_guard lock(mutex_);
    return ValidAxis(axis) ? axes_[axis - 1].min : 0;
}

double RecordingGraph3D::axisMaximum(int axis) const {
    std::lock_guard lock(mutex_);
    return ValidAxis(axis) ? axes_[axis - 1].max : 0;
}

int RecordingGraph3D::setAxisMinimum(int axis, double value) {
    {
        std::lock_guard lock(mutex_);
        if (!ValidAxis(axis)) return kErrBadIndex;
        axes_[axis - 1].min = value;
        record("setAxisMinimum " + std::to_string(axis) + " " + std::to_string(value));
    }
    changed();
    return kOk;
}

int RecordingGraph3D::setAxisMaximum(int axis, double value) {
    {
        std::lock_guard lock(mutex_);
        if (!ValidAxis(axis)) return kErrBadIndex;
        axes_[axis - 1].max = value;
        record("setAxisMaximum " + std::to_string(axis) + " " + std::to_string(value));
    }
    changed();
    return kOk;
}

int RecordingGraph3D::plotSurface(int plot, std::span<const float> x, std::span<const float> y,
                                  std::span<const float> z) {
    {
        std::lock_guard lock(mutex_);
        Plot* p = at(plot);
        if (!p) return kErrBadPlot;
        // z needs one value for each pair of x and y: 2 x values and 3 y values call for 6. An
        // empty x or y is refused too, although an empty z would match the product.
        if (x.empty() || y.empty() || z.size() != x.size() * y.size()) return kErrBadIndex;
        p->x.assign(x.begin(), x.end());
        p->y.assign(y.begin(), y.end());
        p->z.assign(z.begin(), z.end());
        p->surface = true;
        ++p->dataRevision;
        rescale();
        record("plotSurface " + std::to_string(plot) + " " + std::to_string(x.size()) + "x" +
               std::to_string(y.size()));
    }
    changed();
    return kOk;
}

int RecordingGraph3D::plotCurve(int plot, std::span<const float> x, std::span<const float> y,
                                std::span<const float> z) {
    {
        std::lock_guard lock(mutex_);
        Plot* p = at(plot);
        if (!p) return kErrBadPlot;
        // A curve has one z per point, so the three lengths must agree; unlike a surface, an empty
        // curve passes.
        if (x.size() != y.size() || y.size() != z.size()) return kErrBadIndex;
        p->x.assign(x.begin(), x.end());
        p->y.assign(y.begin(), y.end());
        p->z.assign(z.begin(), z.end());
        p->surface = false;
        ++p->dataRevision;
        record("plotCurve " + std::to_string(plot) + " " + std::to_string(x.size()));
    }
    changed();
    return kOk;
}

int RecordingGraph3D::clearPlot(int plot) {
    {
        std::lock_guard lock(mutex_);
        Plot* p = at(plot);
        if (!p) return kErrBadPlot;
        p->x.clear();
        p->y.clear();
        p->z.clear();
        ++p->dataRevision;
        record("clearPlot " + std::to_string(plot));
    }
    changed();
    return kOk;
}

int RecordingGraph3D::setPlotStyle(int plot, int style) {
    {
        std::lock_guard lock(mutex_);
        Plot* p = at(plot);
        if (!p) return kErrBadPlot;
        if (style < 1 || style > 9) return kErrBadIndex;
        p->style = style;
        record("setPlotStyle " + std::to_string(plot) + " " + std::to_string(style));
    }
    changed();
    return kOk;
}

int RecordingGraph3D::setColorMap(int plot, std::span<const double> values,
                                  std::span<const int> colorsBgr, bool interpolate) {
    {
        std::lock_guard lock(mutex_);
        Plot* p = at(plot);
        if (!p) return kErrBadPlot;
        if (values.size() != colorsBgr.size()) return kErrBadIndex;
        // Entry i of one list belongs to entry i of the other, hence the equal sizes. dataRevision
        // stays put because the samples are unchanged; just revision_ moves.
        p->mapValues.assign(values.begin(), values.end());
        p->mapColors.assign(colorsBgr.begin(), colorsBgr.end());
        p->interpolate = interpolate;
        record("setColorMap " + std::to_string(plot) + " " + std::to_string(values.size()));
    }
    changed();
    return kOk;
}

int RecordingGraph3D::setProjections(int plot, bool xyProjection, bool projectionsOnly,
                                     bool contourLabels) {
    {
        std::lock_guard lock(mutex_);
        Plot* p = at(plot);
        if (!p) return kErrBadPlot;
        p->xyProjection = xyProjection;
        p->projectionsOnly = projectionsOnly;
        p->contourLabels = contourLabels;
        record("setProjections " + std::to_string(plot));
    }
    changed();
    return kOk;
}

RecordingGraph3D::Plot RecordingGraph3D::plot(int n) const {
    std::lock_guard lock(mutex_);
    // A bad number yields a default Plot instead of an error. at() can't be used here because it
    // is not const.
    if (n < 1 || n > static_cast<int>(plots_.size())) return {};
    return plots_[static_cast<std::size_t>(n - 1)];
}

RecordingGraph3D::Axis RecordingGraph3D::axis(int n) const {
    std::lock_guard lock(mutex_);
    return ValidAxis(n) ? axes_[n - 1] : Axis{};
}

std::vector<std::string> RecordingGraph3D::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// Copies everything under one lock, so plots, axes, view and revision belong to the same moment.
// Separate calls to plot(), axis() and revision() could straddle a change.
RecordingGraph3D::State RecordingGraph3D::state() const {
    std::lock_guard lock(mutex_);
    State s;
    s.plots = plots_;
    for (int a = 0; a < 3; ++a) s.axes[a] = axes_[a];
    s.latitude = latitude_;
    s.longitude = longitude_;
    s.revision = revision_;
    return s;
}

unsigned long long RecordingGraph3D::revision() const {
    std::lock_guard lock(mutex_);
    return revision_;
}

}  // namespace tk
