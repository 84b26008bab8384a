// The debug console ("DebugFile.uir", opened with F10 on the port ring): its
// traffic display is the first "3" reply entry of the engine's secondary
// binding. Other modules append their messages to it here; the "M:" test
// sweep runs from here too.
#pragma once

#include <mutex>
#include <string_view>

#include "engine/context.h"
#include "link/port.h"

namespace ports {

struct DebugConsole {
    int sweepMode = 0;  // value of "DEBUG_OPT" at the last sweep
    // The console panel whose traffic display was last found (0: none) and
    // that display's control (0: not found): filled by the first message
    // after the console opens, cleared when it closes.
    int consolePanel = 0;
    int trafficCtrl = 0;
    // Messages come from worker threads while the console's handlers run on
    // the user-interface thread.
    mutable std::mutex lock;
};

// The console is gone: forget its display.
void ForgetConsole(DebugConsole& record);
// Appends a message to the traffic display of the open console; with withTime
// 1 it is preceded by the seconds since the engine's connectTime, on a new line
// when newLine is non-zero. Dropped when no console with a display is open.
void AppendToConsole(DebugConsole& record, engine::Context& engine, std::string_view message,
                     int withTime, int newLine);
void SetConsoleMode(DebugConsole& record, int mode, int panel, int trafficCtrl);
// The "M:" sweep: M:0, M:20 ... M:1020, M:1000 ... M:0, 103 lines sent without
// pacing, each shown on the traffic display with the seconds since the start.
void RunSweep(DebugConsole& record, serial::Port& port);
// The "DEBUG_OPT" handler's work: a commit runs the sweep with the control's
// value as its mode, shown on the binding's traffic display.
int DebugOption(DebugConsole& record, engine::Binding& binding, int panel, int control, int event);

}  // namespace ports
