// The composition root: the one place where the program's modules are
// connected to each other.
#pragma once

#include "app/app.h"

namespace app {

// Connects every module of the real program (engine, log file and graph, port
// chooser and ring, debug console, menus, pop-ups and message list) and returns
// what start-up and shutdown need of them. Call once, before RunProgram.
ShellModules WireProgram();

}  // namespace app
