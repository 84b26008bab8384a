// The controls binding hands to the log file and the time graph: the walk
// finds them by the marks in their constant names, these functions take them.
#include "engine/engine.h"
#include "logging/logging.h"

namespace {

bool Contains(const std::string& name, const char* mark) {
    return name.find(mark) != std::string::npos;
}

// A graph control's plots are counted from the replies; 50 points a plot.
constexpr int kPlotsFromReplies = -1;
constexpr int kGraphCapacity = 50;

}  // namespace

Handover LogFile_TakeSwitch(LogFileRecord& record, int panel, int control,
                            const std::string& name) {
    // "LGFILE" logs the fields alone; the time columns are the default.
    if (Contains(name, "LGFILE")) record.withTime.store(0);
    LogFile_Init(record, panel, 0, name);
    tk::InstallCtrlCallback(panel, control, MainWorking_BrowseCB, &record);
    return Handover::Stop;
}

Handover LogFile_TakeHeaderButton(LogFileRecord& record, int panel, int control) {
    tk::InstallCtrlCallback(panel, control, LogFile_SaveCtrlsHd, &record);
    return Handover::Stop;
}

Handover GraphWorking_TakeGraph(GraphRecord& record, int panel, int control,
                                const std::string& name) {
    if (record.initialised.load() != 0) return Handover::Continue;
    if (Contains(name, "GRAPH_SPC")) {
        GraphWorking_InitAndUI(record, panel, control, kPlotsFromReplies, kGraphCapacity,
                               kGraphCapacity, name);
        return Handover::Continue;
    }
    if (Contains(name, "GRAPHUI")) {
        GraphWorking_InitAndUI(record, panel, control, kPlotsFromReplies, kGraphCapacity,
                               kGraphCapacity, name);
        return Handover::Stop;
    }
    GraphWorking_Init(record, panel, control, kPlotsFromReplies, kGraphCapacity, kGraphCapacity,
                      name);
    return Handover::Stop;
}
