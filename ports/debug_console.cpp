// The debug console's record: messages onto its traffic display, and the
// "M:" test sweep.
#include "ports/debug_console.h"

#include <cstdio>
#include <string>

#include "panels/toolkit.h"

namespace ports {

namespace {

constexpr char kTrafficLetter = '3';
constexpr int kSweepStep = 20;
constexpr int kSweepMax = 1023;

// The binding's traffic display entry; the caller holds the binding's lock.
const engine::ReplyEntry* TrafficEntry(const engine::Binding& b, int ctrl) {
    for (const engine::ReplyEntry& e : b.outTable) {
        if (e.letter == kTrafficLetter && (ctrl == 0 || e.ctrl == ctrl)) return &e;
    }
    return nullptr;
}

struct Display {
    int panel = 0;
    int ctrl = 0;
    bool keepView = false;
};

// Step 1 of an append: the cached display while it belongs to the open
// console, else the console's first traffic entry; none clears the cache.
Display FindDisplay(DebugConsole& record, engine::Context& engine) {
    engine::Binding& other = engine.otherBinding;
    const int otherPanel = other.panel.load();
    std::lock_guard tables(other.tablesLock);
    std::lock_guard lock(record.lock);
    if (record.consolePanel != 0 && record.consolePanel == otherPanel && record.trafficCtrl > 0) {
        const engine::ReplyEntry* e = TrafficEntry(other, record.trafficCtrl);
        return {record.consolePanel, record.trafficCtrl, e && e->flags != 0};
    }
    const engine::ReplyEntry* e = !engine.exchangeStopped.load() ? TrafficEntry(other, 0) : nullptr;
    if (!e || otherPanel == 0) {
        record.consolePanel = 0;
        record.trafficCtrl = 0;
        return {};
    }
    record.consolePanel = otherPanel;
    record.trafficCtrl = e->ctrl;
    return {otherPanel, e->ctrl, e->flags != 0};
}

}  // namespace

void ForgetConsole(DebugConsole& record) {
    std::lock_guard lock(record.lock);
    record.consolePanel = 0;
}

void AppendToConsole(DebugConsole& record, engine::Context& engine, std::string_view message,
                     int withTime, int newLine) {
    const Display d = FindDisplay(record, engine);
    if (d.panel == 0) return;
    const long long firstLine =
        d.keepView ? tk::GetCtrlAttrInt(d.panel, d.ctrl, tk::Attr::FirstVisibleLine) : 0;
    std::string text;
    if (withTime == 1) {
        char stamp[64];
        const double seconds = tk::CurrentDateTime() - engine.connectTime.load();
        std::snprintf(stamp, sizeof stamp, newLine != 0 ? "\n%f  ,    " : "%f  ,    ", seconds);
        text = stamp;
    }
    text += message;
    // One append, so a reply the output thread shows meanwhile cannot split
    // the time from its message.
    tk::SetCtrlVal(d.panel, d.ctrl, text);
    if (d.keepView) tk::SetCtrlAttribute(d.panel, d.ctrl, tk::Attr::FirstVisibleLine, firstLine);
}

void SetConsoleMode(DebugConsole& record, int mode, int panel, int trafficCtrl) {
    std::lock_guard lock(record.lock);
    record.sweepMode = mode;
    record.consolePanel = panel;
    record.trafficCtrl = trafficCtrl;
}

void RunSweep(DebugConsole& record, serial::Port& port) {
    int panel = 0, ctrl = 0;
    {
        std::lock_guard lock(record.lock);
        panel = record.consolePanel;
        ctrl = record.trafficCtrl;
    }
    const double t0 = tk::CurrentDateTime();
    int v = 0, step = kSweepStep;
    while (true) {
        const std::string command = "M:" + std::to_string(v);
        serial::WriteLine(port, command, serial::Pacing::AtOnce);
        if (ctrl > 0) {
            char shown[96];
            std::snprintf(shown, sizeof shown, "%f  , %s \r\n   ", tk::CurrentDateTime() - t0,
                          command.c_str());
            tk::SetCtrlVal(panel, ctrl, shown);
        }
        const int next = v + step;
        if (next >= 0 && next <= kSweepMax) {
            v = next;
            continue;
        }
        // Turn round at the top; at the bottom the sweep is done.
        v -= step;
        step = -step;
        if (next < 0) break;
    }
}

int DebugOption(DebugConsole& record, engine::Binding& binding, int panel, int control, int event) {
    if (event != tk::EVENT_COMMIT) return 0;
    int traffic = 0;
    {
        std::lock_guard tables(binding.tablesLock);
        if (const engine::ReplyEntry* e = TrafficEntry(binding, 0)) traffic = e->ctrl;
    }
    int mode = 0;
    tk::GetCtrlVal(panel, control, mode);
    SetConsoleMode(record, mode, panel, traffic);
    if (binding.owner && binding.owner->port) RunSweep(record, *binding.owner->port);
    return 0;
}

}  // namespace ports
