// The graph record: binding, channel list and names, and the points that
// "D" lines add while the graph runs.
#include <algorithm>

#include "core/config.h"
#include "core/helpers.h"
#include "logging/graph_internal.h"
#include "logging/logging.h"
#include "panels/toolkit.h"

namespace logging {

namespace graphint {

Graph* FromData(void* data) {
    return static_cast<Graph*>(data);
}

double Now(const Graph& record) {
    return record.clock ? record.clock() : tk::CurrentDateTime();
}

std::string LegendText(const Graph& record, int j) {
    const auto& names = record.names;
    const auto k = static_cast<std::size_t>(j);
    return k < names.size() && !names[k].empty() ? names[k] : "No_Name";
}

}  // namespace graphint

namespace {

using graphint::LegendText;

struct Layout {
    int plotCount = 0;
    int multiPlot = 0;
    std::vector<int> channels;
    std::vector<std::string> names;
};

void NameByChannel(Layout& layout, std::string_view name, int channel) {
    for (std::size_t j = 0; j < layout.channels.size(); ++j) {
        if (layout.channels[j] == channel) {
            layout.names[j] = std::string(name);
            return;
        }
    }
}

// Channel list from GRAPH/NUM or the placeholder's name; names from GRAPH/NAME.
void ParseName(Layout& layout, std::string_view controlName) {
    core::SplitResult split;
    const std::string configured = core::ReadIniValue("GRAPH", "NUM", "");
    if (configured.size() >= 2) {
        core::SplitNumbers(split, configured, ',', core::kSplitNumbers);
    } else {
        core::SplitNumbers(split, controlName, '_', core::kSplitNumbers);
    }
    layout.channels.assign(split.list.begin(), split.list.begin() + split.count);
    layout.plotCount = split.count;
    layout.names.assign(static_cast<std::size_t>(layout.plotCount) + 2, {});

    const std::string names = core::ReadIniLongValue("GRAPH", "NAME", "");
    if (names.size() < 2) return;
    // Each name ends at its comma; a last name without one loses its last
    // character, as the value's positions fall.
    core::SplitNumbers(split, names, ',', core::kSplitPositions);
    for (int k = 0; k + 1 < split.count && k < layout.plotCount; ++k) {
        const int from = split.list[static_cast<std::size_t>(k)];
        const int to = split.list[static_cast<std::size_t>(k) + 1] - 1;
        const std::string_view text(names);
        NameByChannel(layout,
                      text.substr(static_cast<std::size_t>(from),
                                  static_cast<std::size_t>(std::max(to - from, 0))),
                      layout.channels[static_cast<std::size_t>(k)]);
    }
}

void SetNameLocked(Graph& r, int j) {
    const auto k = static_cast<std::size_t>(j);
    if (k >= r.plotHandles.size() || r.plotHandles[k] < 0) return;
    const std::string text = LegendText(r, j);
    const int colour = r.colours[k % r.colours.size()];
    tk::SetPlotAttribute(r.panel, r.graph, r.plotHandles[k], tk::PlotAttr::Name, text);
    tk::SetPlotAttribute(r.panel, r.graph, r.plotHandles[k], tk::PlotAttr::Color,
                         static_cast<long long>(colour));
    if (k < r.legendShown.size()) r.legendShown[k] = text;
}

// The X axis: fixed on the first window until the data is older than the
// window or the buffers are nearly full, then following the data. Only
// changed when it differs, so an idle axis costs no redraw.
void ScaleTimeAxis(Graph& r, bool fixed) {
    int mode = tk::kAutoScale;
    double min = 0, max = 0;
    tk::GetAxisScalingMode(r.panel, r.graph, tk::Axis::X, mode, min, max);
    if (fixed) {
        const double window = r.timeWindow;
        if (mode != tk::kManual || min != 0 || max != window)
            tk::SetAxisScalingMode(r.panel, r.graph, tk::Axis::X, tk::kManual, 0, window);
    } else if (mode != tk::kAutoScale) {
        tk::SetAxisScalingMode(r.panel, r.graph, tk::Axis::X, tk::kAutoScale, 0, 0);
    }
}

// Plot j shows points i..p; a plot the operator hid keeps its old points.
void DrawPlot(Graph& r, int j, std::span<const double> x, std::size_t i, std::size_t p) {
    const auto k = static_cast<std::size_t>(j);
    int& handle = r.plotHandles[k];
    if (handle >= 0) {
        tk::AttrValue visible = 1LL;
        if (tk::GetPlotAttribute(r.panel, r.graph, handle, tk::PlotAttr::Visible, visible) >= 0 &&
            std::get<long long>(visible) == 0) {
            return;
        }
    }
    const std::span<const double> y(r.buffers[k + 1].data() + i, p - i + 1);
    // Replaced in place: the plot keeps its handle, legend entry and colour.
    if (handle >= 0 && tk::SetPlotData(r.panel, r.graph, handle, x, y) >= 0) {
        if (r.legendShown[k] != LegendText(r, j)) SetNameLocked(r, j);
        return;
    }
    handle = tk::PlotXY(r.panel, r.graph, x, y, r.colours[k % r.colours.size()]);
    if (handle < 0) {
        handle = -1;
        return;
    }
    SetNameLocked(r, j);
}

void ShiftLeft(std::vector<double>& buffer, std::size_t points) {
    std::copy(buffer.begin() + 1, buffer.begin() + static_cast<std::ptrdiff_t>(points) + 1,
              buffer.begin());
}

// Thinning frees at least one point from this many on.
constexpr std::size_t kThinFrom = 4;

// A full buffer whose oldest points are still in the window keeps every other
// point of its older half, so the buffer spans the whole window at any rate at
// the price of detail in its older part. Returns the new point count.
std::size_t ThinOlderHalf(Graph& r, std::size_t count) {
    const std::size_t half = count / 2;
    for (std::vector<double>& b : r.buffers) {
        std::size_t to = 0;
        for (std::size_t k = 0; k < half; k += 2) b[to++] = b[k];
        for (std::size_t k = half; k < count; ++k) b[to++] = b[k];
    }
    return count - half / 2;
}

}  // namespace

void InitGraph(Graph& r) {
    std::lock_guard lock(r.lock);
    r.panel = r.graph = 0;
    r.initialised = false;
    r.running = false;
    r.multiPlot = 0;
    r.timeWindow = 0;
    r.placeholderPanel = r.placeholderControl = 0;
    r.startTime = 0;
    r.plotCount = r.capacity = r.pointCount = 0;
    r.plotHandles.clear();
    r.channels.clear();
    r.names.clear();
    r.colours = kGraphColours;
    r.buffers.clear();
    r.legendShown.clear();
}

int BindGraph(Graph& r, int panel, int graph, int plotCount, int capacity, int,
              std::string_view name) {
    Layout layout;
    if (name.find("GRAPH_SPC") != std::string_view::npos) {
        layout.plotCount = 80;
        layout.multiPlot = 1;
        for (int k = 0; k < layout.plotCount + 2; ++k)
            layout.names.push_back(k < layout.plotCount ? "Spectrum " + std::to_string(k + 1) : "");
    } else if (name.find("GRAPH_N") != std::string_view::npos) {
        layout.plotCount = std::max(plotCount, 0);
        layout.multiPlot = 1;
        layout.names.assign(static_cast<std::size_t>(layout.plotCount) + 2, {});
    } else {
        ParseName(layout, name);
    }
    const auto plots = static_cast<std::size_t>(layout.plotCount);
    // At least one point, so the shift at capacity always has room.
    const int points = std::max(capacity, 1);
    {
        std::lock_guard lock(r.lock);
        r.panel = panel;
        r.graph = graph;
        r.plotCount = layout.plotCount;
        r.capacity = points;
        r.pointCount = 0;
        r.startTime = 0;
        r.multiPlot = layout.multiPlot;
        r.channels = std::move(layout.channels);
        r.names = std::move(layout.names);
        r.plotHandles.assign(plots + 2, -1);
        r.legendShown.assign(plots + 2, {});
        r.colours = kGraphColours;
        r.buffers.assign(plots + 1, std::vector<double>(static_cast<std::size_t>(points) + 4, 0.0));
        r.initialised = true;
    }
    // A dark plot area like an instrument's, where every colour of the table
    // but the last stands out; a colour given by the panel's definition stays.
    if (tk::GetCtrlAttrInt(panel, graph, tk::Attr::BackColor) < 0) {
        tk::SetCtrlAttribute(panel, graph, tk::Attr::BackColor, 0x101010LL);
        tk::SetCtrlAttribute(panel, graph, tk::Attr::TextColor, 0xE0E0E0LL);
    }
    tk::SetCtrlAttribute(panel, graph, tk::Attr::LegendVisible, 1LL);
    return 1;
}

void NamePlot(Graph& r, std::string_view name, int channel) {
    std::lock_guard lock(r.lock);
    for (std::size_t j = 0; j < r.channels.size() && j < r.names.size(); ++j) {
        if (r.channels[j] == channel) {
            r.names[j] = std::string(name);
            return;
        }
    }
}

void AddReplyPoints(Graph& r, std::string_view line) {
    AddReplyPoints(r, engine::Reply(line));
}

void AddReplyPoints(Graph& r, const engine::Reply& reply) {
    if (!reply.isData() || !r.initialised || !r.running) return;
    std::lock_guard lock(r.lock);
    if (r.panel <= 0 || r.graph <= 0 || r.buffers.empty()) return;
    const double now = graphint::Now(r);
    if (r.startTime == 0) {
        // The axis reads the time elapsed since this first point.
        r.startTime = now;
        r.pointCount = 0;
        tk::SetCtrlAttribute(r.panel, r.graph, tk::Attr::XName, std::string("Time (s)"));
    }
    const auto p = static_cast<std::size_t>(r.pointCount);
    const auto capacity = static_cast<std::size_t>(r.capacity);
    std::vector<double>& t = r.buffers[0];
    t[p] = now;

    // The plotted range starts one point before the window.
    std::size_t first = p;
    for (std::size_t k = 0; k <= p; ++k) {
        if (now - t[k] <= r.timeWindow) {
            first = k;
            break;
        }
    }
    const std::size_t i = first > 0 ? first - 1 : 0;
    ScaleTimeAxis(r, now - t[i] < r.timeWindow);

    thread_local std::vector<double> x;
    x.resize(p - i + 1);
    for (std::size_t k = i; k <= p; ++k) x[k - i] = t[k] - r.startTime;

    for (std::size_t j = 0; j < r.channels.size(); ++j) {
        const int channel = r.channels[j];
        if (channel < 0) continue;
        // A time has a point on every plot: a field without a number is drawn at 0.
        r.buffers[j + 1][p] = reply.field(static_cast<std::size_t>(channel)).number.value_or(0);
        DrawPlot(r, static_cast<int>(j), x, i, p);
    }
    if (p < capacity) {
        r.pointCount = static_cast<int>(p) + 1;
    } else if (p >= kThinFrom && now - t[1] <= r.timeWindow) {
        r.pointCount = static_cast<int>(ThinOlderHalf(r, p + 1));
    } else {
        // Without its oldest point the buffer still reaches back past the window.
        for (std::size_t j = 0; j < r.channels.size(); ++j)
            if (r.channels[j] >= 0) ShiftLeft(r.buffers[j + 1], capacity);
        ShiftLeft(t, capacity);
    }
}

}  // namespace logging
