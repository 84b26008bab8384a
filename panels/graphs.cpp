// x-y graphs: plots, axes, cursors, and the 3D graph objects.
#include <algorithm>

#include "panels/internal.h"

namespace tk {
using namespace detail;

namespace {

// Runs f on a control's graph with the toolkit mutex held, then reports the change once the mutex
// is released. A result of 0 or more counts as success, so f may return a plot handle as well as
// kOk. A negative error skips both the revision and the notification, so f has to fail before it
// alters anything.
template <typename F>
int MutateGraph(int panel, int control, F f) {
    int r;
    {
        std::lock_guard lock(M().mutex);
        ControlState* c = FindControl(panel, control);
        if (!c) return FindPanel(panel) ? kErrBadControl : kErrBadPanel;
        if (!c->graph) return kErrBadType;
        r = f(*c->graph);
        if (r >= 0) ++c->graph->revision;
    }
    if (r >= 0) Notify({Change::GraphChanged, panel, control});
    return r;
}

// The counterpart for reads: same lookup and errors, but no revision and no notification. The
// graph is protected just while f runs, so f must copy its results out.
template <typename F>
int ReadGraph(int panel, int control, F f) {
    std::lock_guard lock(M().mutex);
    ControlState* c = FindControl(panel, control);
    if (!c) return FindPanel(panel) ? kErrBadControl : kErrBadPanel;
    if (!c->graph) return kErrBadType;
    return f(*c->graph);
}

// Matches by handle, not by position, as deletions shift the positions. The pointer is good until
// plots are added or removed.
PlotState* FindPlot(GraphState& g, int plot) {
    for (auto& p : g.plots)
        if (p.handle == plot) return &p;
    return nullptr;
}

// Widens the samples to double in an immutable shared vector. New data replaces the pointer and
// never edits the vector, so a holder of the old one sees unchanged samples.
template <typename T>
std::shared_ptr<const std::vector<double>> Copy(std::span<const T> v) {
    return std::make_shared<const std::vector<double>>(v.begin(), v.end());
}

template <typename T>
int Plot(int panel, int control, std::span<const T> x, std::span<const T> y, int color,
         const std::string& name) {
    if (x.size() != y.size()) return kErrBadIndex;
    // Copied before the mutex is taken, so a long series doesn't hold up other threads.
    auto xs = Copy(x), ys = Copy(y);
    return MutateGraph(panel, control, [&](GraphState& g) {
        PlotState p;
        // Handles come from a counter that deletion doesn't rewind: if plots 4 and 5 exist and 5
        // is deleted, the next plot is 6.
        p.handle = g.nextPlot++;
        p.x = std::move(xs);
        p.y = std::move(ys);
        p.color = color;
        p.name = name;
        g.plots.push_back(std::move(p));
        return g.plots.back().handle;
    });
}

// Cursors run from 1 to 16 and are made on demand: asking for 3 in an empty list creates 1, 2 and
// 3 with default settings and returns the third. Growing the list can invalidate pointers from
// earlier calls.
CursorState* Cursor(GraphState& g, int cursor) {
    if (cursor < 1 || cursor > 16) return nullptr;
    if (g.cursors.size() < static_cast<std::size_t>(cursor))
        g.cursors.resize(static_cast<std::size_t>(cursor));
    return &g.cursors[static_cast<std::size_t>(cursor - 1)];
}

}  // namespace

int PlotXY(int panel, int control, std::span<const double> x, std::span<const double> y,
           int color, const std::string& name) {
    return Plot(panel, control, x, y, color, name);
}

int PlotXY(int panel, int control, std::span<const float> x, std::span<const float> y, int color,
           const std::string& name) {
    return Plot(panel, control, x, y, color, name);
}

int SetPlotData(int panel, int control, int plot, std::span<const double> x,
                std::span<const double> y) {
    if (x.size() != y.size()) return kErrBadIndex;
    auto xs = Copy(x), ys = Copy(y);
    return MutateGraph(panel, control, [&](GraphState& g) -> int {
        PlotState* p = FindPlot(g, plot);
        if (!p) return kErrBadPlot;
        p->x = std::move(xs);
        p->y = std::move(ys);
        return kOk;
    });
}

int DeleteGraphPlot(int panel, int control, int plot) {
    return MutateGraph(panel, control, [&](GraphState& g) -> int {
        // -1 stands for every plot and succeeds even on an empty graph, whereas an unknown handle
        // is an error, recognised by the size staying the same.
        if (plot == -1) {
            g.plots.clear();
            return kOk;
        }
        const auto before = g.plots.size();
        std::erase_if(g.plots, [&](const PlotState& p) { return p.handle == plot; });
        return g.plots.size() == before ? static_cast<int>(kErrBadPlot) : kOk;
    });
}

// Changes no data; it goes through MutateGraph for the side effects, a new revision and a
// GraphChanged notification.
int RefreshGraph(int panel, int control) {
    return MutateGraph(panel, control, [](GraphState&) { return kOk; });
}

std::vector<int> GraphPlots(int panel, int control) {
    std::vector<int> out;
    // The error code is dropped, so a missing control or one without a graph yields an empty list,
    // just like a graph with no plots.
    ReadGraph(panel, control, [&](GraphState& g) {
        for (const auto& p : g.plots) out.push_back(p.handle);
        return kOk;
    });
    return out;
}

int SetPlotAttribute(int panel, int control, int plot, PlotAttr attr, const AttrValue& value) {
    return MutateGraph(panel, control, [&](GraphState& g) -> int {
        PlotState* p = FindPlot(g, plot);
        if (!p) return kErrBadPlot;
        switch (attr) {
            case PlotAttr::Name: p->name = ValueToText(value); break;
            case PlotAttr::Color: p->color = static_cast<int>(ValueToInt(value)); break;
            case PlotAttr::LineWidth: p->lineWidth = static_cast<int>(ValueToInt(value)); break;
            case PlotAttr::Visible: p->visible = ValueToInt(value) != 0; break;
        }
        return kOk;
    });
}

int GetPlotAttribute(int panel, int control, int plot, PlotAttr attr, AttrValue& value) {
    return ReadGraph(panel, control, [&](GraphState& g) -> int {
        PlotState* p = FindPlot(g, plot);
        if (!p) return kErrBadPlot;
        switch (attr) {
            case PlotAttr::Name: value = p->name; break;
            case PlotAttr::Color: value = static_cast<long long>(p->color); break;
            case PlotAttr::LineWidth: value = static_cast<long long>(p->lineWidth); break;
            case PlotAttr::Visible: value = static_cast<long long>(p->visible); break;
        }
        return kOk;
    });
}

int GetPlotData(int panel, int control, int plot, std::vector<double>& x, std::vector<double>& y) {
    return ReadGraph(panel, control, [&](GraphState& g) -> int {
        PlotState* p = FindPlot(g, plot);
        if (!p) return kErrBadPlot;
        x = *p->x;
        y = *p->y;
        return kOk;
    });
}

int SetAxisScalingMode(int panel, int control, Axis axis, int mode, double min, double max) {
    return MutateGraph(panel, control, [&](GraphState& g) -> int {
        // Written as !(min < max) so that NaN limits are refused along with equal or reversed
        // ones.
        if (mode == kManual && !(min < max)) return kErrBadAttribute;
        AxisState& a = axis == Axis::X ? g.xAxis : g.yAxis;
        // Any mode but kManual is stored as kAutoScale, and the manual limits stay behind: after
        // manual 0 to 10, switching to automatic keeps 0 and 10, which GetAxisScalingMode reports
        // while there is no data.
        a.mode = mode == kManual ? kManual : kAutoScale;
        if (mode == kManual) {
            a.min = min;
            a.max = max;
        }
        return kOk;
    });
}

int GetAxisScalingMode(int panel, int control, Axis axis, int& mode, double& min, double& max) {
    return ReadGraph(panel, control, [&](GraphState& g) -> int {
        const AxisState& a = axis == Axis::X ? g.xAxis : g.yAxis;
        mode = a.mode;
        if (a.mode == kManual) {
            min = a.min;
            max = a.max;
            return kOk;
        }
        // Automatic: report the range the data spans, as the graph shows it.
        bool any = false;
        double lo = 0, hi = 0;
        for (const auto& p : g.plots) {
            const auto& v = axis == Axis::X ? *p.x : *p.y;
            for (double d : v) {
                // The first sample seeds both bounds. Starting from the initial 0 instead, data
                // from 5 to 8 would be reported as 0 to 8.
                if (!any) lo = hi = d, any = true;
                lo = std::min(lo, d);
                hi = std::max(hi, d);
            }
        }
        min = any ? lo : a.min;
        max = any ? hi : a.max;
        return kOk;
    });
}

int SetCursorAttribute(int panel, int control, int cursor, CursorAttr attr,
                       const AttrValue& value) {
    return MutateGraph(panel, control, [&](GraphState& g) -> int {
        CursorState* c = Cursor(g, cursor);
        if (!c) return kErrBadIndex;
        switch (attr) {
            case CursorAttr::Mode: c->mode = static_cast<int>(ValueToInt(value)); break;
            case CursorAttr::Color: c->color = static_cast<int>(ValueToInt(value)); break;
            case CursorAttr::X: c->x = ValueToDouble(value); break;
            case CursorAttr::Y: c->y = ValueToDouble(value); break;
            case CursorAttr::Visible: c->visible = ValueToInt(value) != 0; break;
        }
        return kOk;
    });
}

int GetCursorAttribute(int panel, int control, int cursor, CursorAttr attr, AttrValue& value) {
    // Cursor() may grow the list even on this read, so an untouched cursor reports its defaults;
    // no revision is counted for that.
    return ReadGraph(panel, control, [&](GraphState& g) -> int {
        CursorState* c = Cursor(g, cursor);
        if (!c) return kErrBadIndex;
        switch (attr) {
            case CursorAttr::Mode: value = static_cast<long long>(c->mode); break;
            case CursorAttr::Color: value = static_cast<long long>(c->color); break;
            case CursorAttr::X: value = c->x; break;
            case CursorAttr::Y: value = c->y; break;
            case CursorAttr::Visible: value = static_cast<long long>(c->visible); break;
        }
        return kOk;
    });
}

// Returns the 3D object of an ActiveX control, building it on first use. The mutex is taken twice,
// for the lookup and for the insertion, so what the first block learned has to be checked again in
// the second.
std::shared_ptr<Graph3D> Get3DGraph(int panel, int control) {
    {
        std::lock_guard lock(M().mutex);
        ControlState* c = FindControl(panel, control);
        if (!c || c->kind != Kind::ActiveX) return nullptr;
        auto it = M().graphs3d.find({panel, control});
        if (it != M().graphs3d.end()) return it->second;
    }
    // Created outside the lock: the Qt front end builds its view on the GUI thread.
    FrontEnd* fe = GetFrontEnd();
    std::shared_ptr<Graph3D> g = fe ? fe->create3DGraph(panel, control) : nullptr;
    // Covers both having no front end and having one that returns null.
    if (!g) g = std::make_shared<RecordingGraph3D>();
    // The front end redraws the control from the object's state after each change.
    if (auto* recording = dynamic_cast<RecordingGraph3D*>(g.get()))
        recording->setChangeListener(
            [panel, control] { Notify({Change::GraphChanged, panel, control}); });
    std::lock_guard lock(M().mutex);
    // The control may have gone while the mutex was free; storing the object would leave an entry
    // without a control.
    if (!FindControl(panel, control)) return nullptr;
    // emplace keeps an existing entry, so if two threads both built an object, the first one
    // stored wins and both callers get it.
    auto [it, inserted] = M().graphs3d.emplace(std::make_pair(panel, control), g);
    return it->second;
}

}  // namespace tk
