// The scan panel's controls: what binding hands over, the SCAN button, the
// arrow buttons, and the record's start and close.
#include <cstdio>

#include "accessories/scan_internal.h"
#include "engine/engine.h"

namespace accessories {

namespace {

// Numbers the workers, so the port's routing names the one that listens.
std::atomic<int> g_lastWorker{0};

bool Is(const std::string& name, const char* exact) {
    return name == exact;
}

// Searching backwards from position 0 can match only at the very start, so the rest of the name is
// never scanned.
bool Begins(const std::string& name, const char* prefix) {
    return name.rfind(prefix, 0) == 0;
}

// A panel without the named control is passed over silently.
void PutValue(int panel, std::string_view name, int value) {
    if (const int id = detail::ControlOf(panel, name)) tk::SetCtrlVal(panel, id, value);
}

}  // namespace

// The port, the services and the pause settings are left as they are; only the state of a scan and
// its panel goes back to the start.
void InitScan(Scan& record) {
    record.panel.store(0);
    record.statusCtrl.store(0);
    record.binding.store(nullptr);
    record.running.store(0);
    record.closing.store(false);
    std::lock_guard guard(record.lock);
    record.parameters = ScanParameters{};
    record.outcome = ScanOutcome{};
}

// Called once per control, in whatever order binding meets them, so each call stores the panel and
// binding anew and fills just the control it was given.
engine::Handover TakeScanControl(Scan& record, engine::Binding& binding, int panel, int control,
                                 const std::string& name) {
    record.panel.store(panel);
    record.binding.store(&binding);
    ScanParameters p;
    {
        std::lock_guard guard(record.lock);
        // Copied so that the lock is not held during the toolkit calls below.
        p = record.parameters;
    }
    if (Is(name, "SCN_SCN")) {
        // A scan still running keeps its replies; it ends by itself once it
        // finds its panel gone.
        if (record.running.load() == 0) serial::StopLineListener(*record.port);
        tk::InstallCtrlCallback(panel, control, StartScanHandler, &record);
        // These two settings are filled along with the SCAN button, since their names match none
        // of the branches here.
        PutValue(panel, "E_D_INQ_3", p.measureTime);
        PutValue(panel, "E_D_INQ_1", p.integrationTime);
    } else if (Is(name, "SCN_SIZEX")) {
        tk::SetCtrlVal(panel, control, static_cast<long long>(p.sizeX));
    } else if (Is(name, "SCN_SIZEY")) {
        tk::SetCtrlVal(panel, control, static_cast<long long>(p.sizeY));
    } else if (Is(name, "SCN_STEPX")) {
        tk::SetCtrlVal(panel, control, p.stepX);
    } else if (Is(name, "SCN_STEPY")) {
        tk::SetCtrlVal(panel, control, p.stepY);
    } else if (Is(name, "SCN_MAKERADUS")) {
        tk::SetCtrlVal(panel, control, p.radiusMode);
    } else if (Is(name, "SCN_SETRADUIS")) {
        tk::SetCtrlVal(panel, control, p.edgeFill);
    } else if (Is(name, "SCN_X_Y")) {
        record.statusCtrl.store(control);
    } else if (Begins(name, "SCN_RIGHT") || Begins(name, "SCN_LEFT") || Begins(name, "SCN_UP") ||
               Begins(name, "SCN_DOWN")) {
        tk::InstallCtrlCallback(panel, control, JogHandler, &record);
    }
    return engine::Handover::Continue;
}

int StartScanHandler(int, int, int event, void* data, int, int) {
    if (event != tk::EVENT_COMMIT || !data) return 0;
    Scan& record = *static_cast<Scan*>(data);
    // Counting starts at 1 because 0 in `running` means idle. A refused press still uses up a
    // number: with worker 1 running, a second press takes 2 and the next scan gets 3.
    const int worker = g_lastWorker.fetch_add(1) + 1;
    int idle = 0;
    // Test and claim are one atomic step, made before the task is queued, so two presses cannot
    // both start a scan.
    if (!record.running.compare_exchange_strong(idle, worker)) return 0;  // one scan at a time
    record.closing.store(false);
    // The task holds a reference, so the record must outlive it. The handler returns without
    // waiting for the scan.
    tk::ScheduleOnPool([&record, worker] { RunScan(record, worker); });
    return 0;
}

int JogHandler(int panel, int control, int event, void* data, int, int) {
    if (event != tk::EVENT_COMMIT || !data) return 0;
    Scan& record = *static_cast<Scan*>(data);
    const std::string name = tk::GetCtrlConstantName(panel, control);
    int dx = 0, dy = 0;
    // One axis moves per button: right sends "G:10,0" and down sends "G:0,-10", a jog of 10 *
    // 0.0175 = 0.175 mm.
    if (Begins(name, "SCN_RIGHT")) dx = kJogSteps;
    if (Begins(name, "SCN_LEFT")) dx = -kJogSteps;
    if (Begins(name, "SCN_UP")) dy = kJogSteps;
    if (Begins(name, "SCN_DOWN")) dy = -kJogSteps;
    char line[32];
    std::snprintf(line, sizeof line, "G:%d,%d", dx, dy);
    // A nudge: nothing waits for it, and a jog is not a grid move.
    serial::WriteLine(*record.port, line, serial::Pacing::AtOnce);
    return 0;
}

// Only signals the end and returns; it does not wait for the worker.
void CloseScan(Scan& record) {
    {
        std::lock_guard guard(record.lock);
        // Set under the lock so that a pause testing the flag under the same lock cannot miss the
        // notification between its test and its sleep.
        record.closing.store(true);
    }
    record.closed.notify_all();
    // A wait for a reply sleeps on the slot's own condition variable, which the notification above
    // does not reach. The flag is already set when it wakes.
    record.replies.Wake();
}

}  // namespace accessories
