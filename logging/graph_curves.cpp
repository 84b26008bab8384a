// Finished curves on the graph record, clearing and deleting plots, and
// curves loaded from the chosen data files.
#include <algorithm>
#include <string>

#include "logging/graph_internal.h"
#include "logging/logging.h"
#include "panels/toolkit.h"

namespace logging {

namespace {

// Draws finished curves into a graph's plot slots and removes them again. Each slot keeps its
// toolkit handle in r.plotHandles, guarded by r.lock, with -1 for a slot without a plot. Curves in
// double and single precision share AddCurve, which takes the lock itself; PlotChosenFiles reads
// the chosen files one by one and sends each through the same path.
template <typename T>
int AddCurve(Graph& r, std::span<const T> x, std::span<const T> y, int index, int colourIndex,
             double from, double to) {
    std::lock_guard lock(r.lock);
    if (r.panel <= 0 || r.plotCount <= 0) return -1;
    // Wraps any index into the slots, negative ones included: with 4 plots, 5 gives slot 1 and -1
    // gives slot 3.
    const int slot = ((index % r.plotCount) + r.plotCount) % r.plotCount;
    int& handle = r.plotHandles[static_cast<std::size_t>(slot)];
    if (handle >= 0) tk::DeleteGraphPlot(r.panel, r.graph, handle);
    // The old curve is gone before the range is known, so a range without points leaves the slot
    // empty.
    handle = -1;

    // Only the ends are trimmed, which relies on ascending x. For x = 1 to 5, from 2 and to 4
    // leave begin 1 and end 4, three points.
    std::size_t begin = 0, end = std::min(x.size(), y.size());
    if (from > 0) {
        while (begin < end && x[begin] < from) ++begin;
    }
    if (to > 0 && to > from) {
        while (end > begin && x[end - 1] > to) --end;
    }
    if (begin == end) return -1;
    // A negative colourIndex takes the slot's own colour; 12 wraps to entry 2.
    const int colour =
        r.colours[static_cast<std::size_t>(colourIndex >= 0 ? colourIndex : slot) % 10];
    const int plot = tk::PlotXY(r.panel, r.graph, x.subspan(begin, end - begin),
                                y.subspan(begin, end - begin), colour);
    if (plot >= 0) handle = plot;
    return plot;
}

}  // namespace

int PlotCurve(Graph& r, std::span<const double> x, std::span<const double> y, int index,
              int colourIndex, double from, double to) {
    return AddCurve(r, x, y, index, colourIndex, from, to);
}

int PlotCurveFloat(Graph& r, std::span<const float> x, std::span<const float> y, int index,
                   int colourIndex, double from, double to) {
    return AddCurve(r, x, y, index, colourIndex, from, to);
}

// The index goes to the toolkit as a plot handle, not as a slot number; values below 1 become -1.
void DeletePlots(Graph& r, int index) {
    std::lock_guard lock(r.lock);
    if (r.panel <= 0) return;
    // The handles stay: drawing a deleted plot fails, and the next point
    // creates it anew.
    tk::DeleteGraphPlot(r.panel, r.graph, index >= 1 ? index : -1);
}

int ClearGraph(Graph& r) {
    std::lock_guard lock(r.lock);
    // A start time of 0 makes the next point from AddReplyPoints the new origin of the time axis.
    r.startTime = 0;
    r.pointCount = 0;
    if (r.panel <= 0) return 1;
    for (int& handle : r.plotHandles) {
        if (handle >= 0) tk::DeleteGraphPlot(r.panel, r.graph, handle);
        handle = -1;
    }
    std::fill(r.legendShown.begin(), r.legendShown.end(), std::string());
    tk::DeleteGraphPlot(r.panel, r.graph, -1);
    tk::RefreshGraph(r.panel, r.graph);
    return 1;
}

int PlotChosenFiles(Graph& r) {
    if (!r.files) return 1;
    LogFile& list = *r.files;
    const std::vector<std::string> files = FileNames(list);
    int plots = 0;
    {
        // Held just for this copy, so the lock is free while files are read.
        std::lock_guard lock(r.lock);
        plots = r.plotCount;
    }
    std::vector<double> x, y;
    std::string unread;
    for (int i = 0; i < static_cast<int>(files.size()) && i < plots; ++i) {
        const std::string& file = files[static_cast<std::size_t>(i)];
        int count = 0;
        std::string problem;
        if (ReadTwoColumnFile(list, file, x, y, count, 0, 0, &problem) != 1) {
            unread += file + "\n" + problem + "\n";
            continue;
        }
        // Negative limits switch the trimming off.
        PlotCurve(r, x, y, i, i, -1, -1);
    }
    // One message for all of them: the operator may have picked many files.
    if (!unread.empty()) {
        // Drops the final line break.
        unread.pop_back();
        tk::MessagePopup("Add File", unread);
    }
    return 1;
}

}  // namespace logging
