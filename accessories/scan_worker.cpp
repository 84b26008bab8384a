// The scan on its worker thread: the file, the grid, the serpentine path over
// it, a reading at every point, the file written line by line, and the end.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "accessories/scan_grid.h"
#include "accessories/scan_internal.h"
#include "core/helpers.h"

namespace accessories {

namespace {

using detail::ControlOf;
using detail::ScanRun;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using ScanFile = std::unique_ptr<std::FILE, FileCloser>;

int ChooseScanFile(Scan& record, std::string& path) {
    if (record.services.chooseFile) return record.services.chooseFile(path);
    const int chosen =
        tk::FileSelectPopup("", "*.csv", "*.csv", "New log file", tk::FileDialog::Save, path);
    return chosen > 0 ? 1 : 0;
}

void WriteAt(std::FILE* file, long offset, const std::string& text) {
    if (offset >= 0) std::fseek(file, offset, SEEK_SET);
    std::fwrite(text.data(), 1, text.size(), file);
    // Line by line on the disk: a scan cut short by a crash keeps what it measured.
    std::fflush(file);
}

int IntValue(int panel, std::string_view name, int fallback) {
    const int id = ControlOf(panel, name);
    int value = fallback;
    if (id > 0) tk::GetCtrlVal(panel, id, value);
    return value;
}

double RealValue(int panel, std::string_view name) {
    const int id = ControlOf(panel, name);
    double value = 0.0;
    if (id > 0) tk::GetCtrlVal(panel, id, value);
    return value;
}

void SetIntValue(int panel, std::string_view name, int value) {
    if (const int id = ControlOf(panel, name)) tk::SetCtrlVal(panel, id, value);
}

void ShowStatus(const ScanRun& run, const std::string& text) {
    const int id = ControlOf(run.panel, "SCN_X_Y");
    if (id > 0) tk::SetCtrlVal(run.panel, id, text);
}

void DimExit(const ScanRun& run, bool dim) {
    if (const int id = ControlOf(run.panel, "EXIT_PAGE"))
        tk::SetCtrlAttribute(run.panel, id, tk::Attr::Dimmed, dim ? 1LL : 0LL);
}

// Elapsed seconds as hours:minutes:seconds.hundredths.
std::string ElapsedText(double seconds) {
    const long hundredths = std::lround(std::max(seconds, 0.0) * 100.0);
    char text[48];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld.%02ld", hundredths / 360000,
                  hundredths / 6000 % 60, hundredths / 100 % 60, hundredths % 100);
    return text;
}

// The parameters as the panel shows them now; they are kept for the next bind.
ScanParameters ReadParameters(Scan& record, int panel) {
    ScanParameters p;
    p.sizeX = static_cast<unsigned>(std::max(IntValue(panel, "SCN_SIZEX", 0), 0));
    p.sizeY = static_cast<unsigned>(std::max(IntValue(panel, "SCN_SIZEY", 0), 0));
    p.measureTime = IntValue(panel, "E_D_INQ_3", 0);
    p.integrationTime = IntValue(panel, "E_D_INQ_1", 1);
    p.stepX = RealValue(panel, "SCN_STEPX");
    p.stepY = RealValue(panel, "SCN_STEPY");
    p.radiusMode = IntValue(panel, "SCN_MAKERADUS", 0);
    p.edgeFill = IntValue(panel, "SCN_SETRADUIS", 0);
    std::lock_guard guard(record.lock);
    record.parameters = p;
    return p;
}

void Finish(Scan& record, const ScanOutcome& outcome) {
    {
        std::lock_guard guard(record.lock);
        record.outcome = outcome;
    }
    record.running.store(0);
}

void Beeps(Scan& record) {
    const int count = record.beepCount.load();
    for (int i = 0; i < count && !record.closing.load(); ++i) {
        tk::Beep();
        detail::Pause(record, record.beepPauseMs.load());
    }
}

// One line ix of the grid: measured along the serpentine path, stored in
// ascending Y. False when the go-on flag fell while the stage was out.
bool MeasureLine(ScanRun& run, const ScanPlan& grid, int ix, int line, std::vector<int>& values) {
    const int n = grid.y.count;
    values.assign(static_cast<std::size_t>(grid.y.positions()), kSkippedValue);
    std::vector<bool> measured(values.size(), false);
    const double x = grid.x.at(ix);
    for (int iy : PathOfLine(grid, line)) {
        const auto k = static_cast<std::size_t>(iy + n);
        const double y = grid.y.at(iy);
        if (!OutsideRadius(grid, ix, iy)) {
            if (detail::MoveToPlace(run, x, y) == 0) ++run.moveFailures;
            if (!detail::GoOn(run)) return false;
            values[k] = detail::ReadSensor(run);
            measured[k] = true;
        }
        ShowStatus(run, RecordText(x, y, values[k]));
    }
    if (grid.radius) FillEdges(values, measured, IntValue(run.panel, "SCN_SETRADUIS", 0));
    return true;
}

// Parameters and grid; a plan the file cannot hold is refused before a file is
// chosen, so no file of the operator's is emptied for it. Null when there is
// no file to scan into; `path` is then left as it was.
ScanFile OpenScanFile(Scan& record, const ScanPlan& grid, std::string& path) {
    if (!FitsScanHeader(grid)) {
        tk::MessagePopup("Scan",
                         "The grid has more than 9999 points or 999.9 mm a side, more than a scan "
                         "file holds: make the steps larger or the size smaller.");
        return nullptr;
    }
    std::string chosen;
    if (ChooseScanFile(record, chosen) <= 0) return nullptr;
    ScanFile file(std::fopen(chosen.c_str(), "wb"));
    if (file) path = chosen;
    return file;
}

// The go-on flag up, the sensor poll off, the replies routed here.
void BeginRun(Scan& record, ScanRun& run, int worker) {
    detail::SetGoOnFactor(record, 1.0);
    SetIntValue(run.panel, "1_R_D_AL1", 0);
    detail::Pause(record, record.settleMs.load());
    record.replies.Arm("");
    detail::StartRouting(record, worker);
    DimExit(run, true);
}

struct Header {
    double start = 0.0;  // when the scan began, seconds since 1900
    int sizeXTenths = 0, sizeYTenths = 0;
};

// The header of a scan not finished yet.
Header BeginFile(ScanRun& run, std::FILE* file, const ScanPlan& grid, const ScanParameters& p) {
    Scan& record = run.record;
    run.valueIndex = IntValue(run.panel, "SCN_GETUV", 0) != 0 ? 1 : 0;
    Header header;
    header.start = core::NowSince1900();
    header.sizeXTenths = core::RoundToInt(grid.x.size * 10.0);
    header.sizeYTenths = core::RoundToInt(grid.y.size * 10.0);
    WriteAt(file, 0, HeaderText(0, 0, header.sizeXTenths, header.sizeYTenths));
    if (IntValue(run.panel, "Z_D_INQ", 0) != 0) run.readCommand = "W:100";
    if (!grid.radius && p.radiusMode != 0) {
        std::lock_guard guard(record.lock);
        record.parameters.radiusMode = 0;
    }
    return header;
}

// The lines, each written once it is measured.
void ScanLines(ScanRun& run, const ScanPlan& grid, std::FILE* file, ScanOutcome& outcome) {
    std::vector<int> values;
    for (int ix = -grid.x.count, line = 0; ix <= grid.x.count && detail::GoOn(run); ++ix, ++line) {
        if (!MeasureLine(run, grid, ix, line, values)) break;
        if (!detail::GoOn(run)) break;
        const double x = grid.x.at(ix);
        bool whole = true;
        for (int iy = -grid.y.count; iy <= grid.y.count; ++iy) {
            WriteAt(file, -1,
                    RecordText(x, grid.y.at(iy), values[static_cast<std::size_t>(iy + grid.y.count)]));
            if (!detail::GoOn(run)) {
                whole = false;
                break;
            }
        }
        if (whole) ++outcome.lines;
    }
}

// The end: a finished scan says how long it took and what it holds. True when
// it finished.
bool EndFile(const ScanRun& run, std::FILE* file, const ScanPlan& grid, const Header& header) {
    const bool completed = detail::GoOn(run);
    if (completed) {
        ShowStatus(run, ElapsedText(core::NowSince1900() - header.start));
        WriteAt(file, 0,
                HeaderText(grid.x.positions(), grid.y.positions(), header.sizeXTenths,
                           header.sizeYTenths));
    }
    return completed;
}

// Back to the centre, whatever happened.
void ReturnToCentre(ScanRun& run) {
    run.portFailed = false;
    detail::MoveToPlace(run, 0.0, 0.0);
    detail::StopRouting(run.record);
    DimExit(run, false);
}

// A finished scan goes to the map.
void HandOverFinishedScan(const ScanRun& run, const std::string& path) {
    Scan& record = run.record;
    SetIntValue(run.panel, "1_R_D_AL1", 1);
    if (record.services.closeDialog) record.services.closeDialog();
    if (record.services.rememberFile) record.services.rememberFile(path);
    if (record.services.loadIntoMap) {
        auto load = record.services.loadIntoMap;
        tk::PostDeferredCall([load, path] { load(path); });
    }
}

// Idle again; what went wrong is told, and the operator is called back.
void TellOutcome(ScanRun& run, ScanOutcome& outcome, bool completed) {
    Scan& record = run.record;
    const bool portFailed = !run.failedLine.empty();
    outcome.end = completed    ? ScanOutcome::End::Completed
                  : portFailed ? ScanOutcome::End::PortFailed
                               : ScanOutcome::End::Stopped;
    outcome.readFailures = run.readFailures;
    outcome.moveFailures = run.moveFailures;
    Finish(record, outcome);
    if (record.closing.load()) return;
    if (portFailed)
        tk::MessagePopup("Scan",
                         "The device does not take \"" + run.failedLine + "\": the scan has ended.");
    if (run.readFailures > 0 || run.moveFailures > 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Not W=%d,Move=%d", run.readFailures, run.moveFailures);
        tk::MessagePopup("NotOk", text);
    }
    Beeps(record);
}

}  // namespace

void RunScan(Scan& record, int worker) {
    ScanRun run{record};
    run.worker = worker;
    run.panel = record.panel.load();
    ScanOutcome outcome;

    const ScanParameters p = ReadParameters(record, run.panel);
    const ScanPlan grid = MakeGrid(p.sizeX, p.sizeY, p.stepX, p.stepY, p.radiusMode != 0);
    ScanFile file = OpenScanFile(record, grid, outcome.path);
    if (!file) {
        detail::StopRouting(record);
        outcome.end = ScanOutcome::End::Cancelled;
        Finish(record, outcome);
        record.finished.fetch_add(1);
        return;
    }

    BeginRun(record, run, worker);
    const Header header = BeginFile(run, file.get(), grid, p);
    ScanLines(run, grid, file.get(), outcome);
    const bool completed = EndFile(run, file.get(), grid, header);
    file.reset();
    ReturnToCentre(run);
    if (completed) HandOverFinishedScan(run, outcome.path);
    TellOutcome(run, outcome, completed);
    record.finished.fetch_add(1);
}

ScanOutcome LastOutcome(const Scan& record) {
    std::lock_guard guard(record.lock);
    return record.outcome;
}

ScanParameters LastParameters(const Scan& record) {
    std::lock_guard guard(record.lock);
    return record.parameters;
}

}  // namespace accessories
