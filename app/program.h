// The composition root: the program's module records in one object, and the
// one place where they are connected to each other.
#pragma once

#include "accessories/filter_wheel.h"
#include "accessories/map.h"
#include "accessories/scan.h"
#include "accessories/spectra.h"
#include "accessories/spectrum_math.h"
#include "app/app.h"
#include "app/menu.h"
#include "app/popup.h"
#include "automation/automation.h"
#include "engine/behaviours/behaviours.h"
#include "engine/context.h"
#include "link/port.h"
#include "link/receive_ring.h"
#include "logging/logging.h"
#include "ports/debug_console.h"
#include "ports/port_chooser.h"
#include "ports/port_ring.h"

namespace app {

// Every module record of one running program. Nothing reaches a record but
// through a reference it was given: the constructor gives each record the
// records of its own kind it works on (the port its ring, the engine its port,
// the pop-up its engine ...), WireProgram makes the connections across modules.
// Lives as long as the program runs: main keeps it in its frame, so it is still
// there when the process is ended under the event loop (exit() from a platform
// whose display went away runs the abrupt closing before main's frame goes).
// Tests make their own. Not copyable, not movable: records hold each other's
// addresses.
struct Program {
    Program();
    // Takes back the process-wide problem sinks WireProgram pointed at this program.
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Made in this order and destroyed in the reverse one: the engine goes
    // first, so its threads are joined while the port and the ring they use
    // (and every record its neighbours reach) still exist.
    serial::ReceiveRing receiveRing;
    serial::Port port;
    logging::LogFile logFile;
    logging::Graph graph;
    accessories::FilterWheel filterWheel;
    accessories::SpectrumArithmetic spectrumArithmetic;
    accessories::Spectrometer spectrometer;
    accessories::Scan scan;
    accessories::Map map;
    ports::PortChooser portChooser;
    ports::PortRing portRing;
    ports::DebugConsole debugConsole;
    Menu menu;
    Popup popup;
    MessageList messageList;
    engine::DynamicControls dynamicControls;
    engine::Context context;
    // Last, so it goes first: its thread ends before any record its services reach.
    automation::Automation scripts;
};

// Connects every module of the program (engine, log file and graph, port
// chooser and ring, debug console, menus, pop-ups and message list) and returns
// what start-up and shutdown need of them. Call once, before RunProgram; the
// program must outlive what it returns.
ShellModules WireProgram(Program& program);

}  // namespace app
