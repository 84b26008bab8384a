// The controls binding hands to the log file and the time graph: the walk
// finds them by the marks in their constant names, these functions take them.
#include "engine/engine.h"
#include "logging/logging.h"

namespace logging {

namespace {

bool Contains(const std::string& name, const char* mark) {
    return name.find(mark) != std::string::npos;
}

// A graph control's plots are counted from the replies; 50 points a plot.
constexpr int kPlotsFromReplies = -1;
constexpr int kGraphCapacity = 50;

}  // namespace

engine::Handover TakeLogSwitch(LogFile& record, engine::Binding&, int panel, int control,
                               const std::string& name) {
    // "LGFILE" logs the fields alone; the time columns are the default.
    if (Contains(name, "LGFILE")) record.withTime.store(false);
    SetLoggedFields(record, panel, 0, name);
    tk::InstallCtrlCallback(panel, control, LogSwitchHandler, &record);
    return engine::Handover::Stop;
}

engine::Handover TakeHeaderButton(LogFile& record, int panel, int control) {
    tk::InstallCtrlCallback(panel, control, SaveControlsHandler, &record);
    return engine::Handover::Stop;
}

engine::Handover TakeGraph(Graph& record, int panel, int control, const std::string& name) {
    if (record.initialised.load()) return engine::Handover::Continue;
    if (Contains(name, "GRAPH_SPC")) {
        PlaceGraph(record, panel, control, kPlotsFromReplies, kGraphCapacity, kGraphCapacity, name);
        return engine::Handover::Continue;
    }
    if (Contains(name, "GRAPHUI")) {
        PlaceGraph(record, panel, control, kPlotsFromReplies, kGraphCapacity, kGraphCapacity, name);
        return engine::Handover::Stop;
    }
    BindGraph(record, panel, control, kPlotsFromReplies, kGraphCapacity, kGraphCapacity, name);
    return engine::Handover::Stop;
}

}  // namespace logging
