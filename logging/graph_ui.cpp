// The graph sub-panels laid over a product panel's placeholder, and the
// handlers of their buttons.
#include <algorithm>

#include "logging/graph_internal.h"
#include "logging/logging.h"
#include "panels/toolkit.h"

namespace logging {

namespace {

// Loads the sub-panel that holds a graph and its buttons, lays it over a placeholder on the
// product panel, and answers those buttons. PlaceGraph recognises each button by its constant
// name, installs the matching handler with the graph record as callback data, then binds the
// record to the graph control. The handlers get the record back from that data and act on a commit
// event alone. The time window, the buffers and the axis scales are changed under the record's
// lock, because the output thread adds points meanwhile.
bool StartsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// An entry of 5000 comes back as 1440. When the control cannot be read, the result stays 0.
int Minutes(int panel, int control) {
    int minutes = 0;
    tk::GetCtrlVal(panel, control, minutes);
    return std::min(minutes, graphint::kMaxMinutes);
}

// The sub-panel is inset to leave the placeholder's edge visible: left 100 and width 300 become
// 102 and 296, two pixels free on each side.
void PlaceOver(int subPanel, int panel, int placeholder) {
    using tk::Attr;
    const long long top = tk::GetCtrlAttrInt(panel, placeholder, Attr::Top);
    const long long left = tk::GetCtrlAttrInt(panel, placeholder, Attr::Left);
    const long long width = tk::GetCtrlAttrInt(panel, placeholder, Attr::Width);
    const long long height = tk::GetCtrlAttrInt(panel, placeholder, Attr::Height);
    tk::SetPanelAttribute(subPanel, Attr::Top, top);
    tk::SetPanelAttribute(subPanel, Attr::Left, left + 2);
    tk::SetPanelAttribute(subPanel, Attr::Width, width - 4);
    tk::SetPanelAttribute(subPanel, Attr::Height, height - 4);
}

}  // namespace

int PlaceGraph(Graph& r, int productPanel, int placeholder, int, int, int, std::string_view name) {
    const bool spectrum = name.find("GRAPH_SPC") != std::string_view::npos;
    const int sub = spectrum ? tk::LoadPanel(productPanel, "GraphSpectrum.uir", 1)
                             : tk::LoadPanel(productPanel, "GraphUI.uir", 2);
    // Nothing in the record has been touched yet, so a failed load leaves it as it was.
    if (sub < 0) return sub;
    {
        std::lock_guard lock(r.lock);
        r.placeholderPanel = productPanel;
        r.placeholderControl = placeholder;
    }
    int graph = 0;
    // Used when the sub-panel has no time window control.
    int capacity = 500;
    for (int control : tk::ControlIds(sub)) {
        const std::string constant = tk::GetCtrlConstantName(sub, control);
        if (constant == "GRAPH1") {
            graph = control;
            PlaceOver(sub, productPanel, placeholder);
        } else if (StartsWith(constant, "GRAPH_ADD_FILE")) {
            tk::InstallCtrlCallback(sub, control, AddFileHandler, &r);
        } else if (StartsWith(constant, "AUTO_SCAL")) {
            tk::InstallCtrlCallback(sub, control, AutoScaleHandler, &r);
        } else if (StartsWith(constant, "CLEAR_GRAPH")) {
            tk::InstallCtrlCallback(sub, control, ClearGraphHandler, &r);
        } else if (StartsWith(constant, "RUN_STOP_GRAPH")) {
            tk::InstallCtrlCallback(sub, control, RunGraphHandler, &r);
        } else if (StartsWith(constant, "TIME_GRAPH")) {
            tk::InstallCtrlCallback(sub, control, TimeWindowHandler, &r);
            const int minutes = Minutes(sub, control);
            std::lock_guard lock(r.lock);
            // Two points per second of window: 10 minutes give 600 seconds and 1200 points.
            r.timeWindow = minutes * 60;
            capacity = minutes * 120;
        }
    }
    tk::DisplayPanel(sub);
    // Binding comes after the loop because the graph control and the capacity are found there.
    BindGraph(r, sub, graph, -1, capacity, capacity, name);
    return 1;
}

int TimeWindowHandler(int panel, int control, int event, void* data, int, int) {
    if (event != tk::EVENT_COMMIT || !data) return 0;
    Graph& r = *graphint::FromData(data);
    const int minutes = Minutes(panel, control);
    // Under the lock: the output thread must never write into a buffer that
    // is being moved to a larger one.
    std::lock_guard lock(r.lock);
    r.timeWindow = minutes * 60;
    // Buffers only grow: going from 10 minutes to 5 keeps the 1200 points of room and changes the
    // window alone.
    if (minutes * 120 > r.capacity) {
        r.capacity = minutes * 120;
        for (auto& buffer : r.buffers) buffer.resize(static_cast<std::size_t>(r.capacity) + 4, 0.0);
    }
    return 0;
}

int RunGraphHandler(int, int, int event, void* data, int, int) {
    if (event != tk::EVENT_COMMIT || !data) return 0;
    std::atomic<bool>& running = graphint::FromData(data)->running;
    bool was = running.load();
    // A failed exchange reloads `was`, so the loop flips the value that is really there, even if
    // another thread changed it in between.
    while (!running.compare_exchange_weak(was, !was)) {
    }
    return 0;
}

int ClearGraphHandler(int, int, int event, void* data, int, int) {
    if (event == tk::EVENT_COMMIT && data) ClearGraph(*graphint::FromData(data));
    return 0;
}

int AutoScaleHandler(int panel, int control, int event, void* data, int, int) {
    if (event != tk::EVENT_COMMIT || !data) return 0;
    Graph& r = *graphint::FromData(data);
    int automatic = 0;
    tk::GetCtrlVal(panel, control, automatic);
    std::lock_guard lock(r.lock);
    // An unbound record has no axes to scale.
    if (r.panel <= 0) return 0;
    auto scale = [&](tk::Axis axis, bool fromZero) {
        int mode = 0;
        double min = 0, max = 0;
        tk::GetAxisScalingMode(r.panel, r.graph, axis, mode, min, max);
        // The Y axis keeps zero in view: a range of 3 to 10 is handed back as 0 to 10. A negative
        // minimum stays.
        if (fromZero && min > 0) min = 0;
        tk::SetAxisScalingMode(r.panel, r.graph, axis, automatic ? tk::kAutoScale : tk::kManual,
                               min, max);
    };
    scale(tk::Axis::Y, true);
    // Time graphs keep their X axis out of this, as it follows the time window.
    if (r.multiPlot) scale(tk::Axis::X, false);
    return 0;
}

int AddFileHandler(int, int, int event, void* data, int, int) {
    Graph* r = graphint::FromData(data);
    if (event != tk::EVENT_COMMIT || !r || !r->files) return 0;
    // The list is emptied before the dialog opens, so after a cancel there is no file left to
    // plot.
    ChooseFiles(*r->files);
    PlotChosenFiles(*r);
    return 0;
}

}  // namespace logging
