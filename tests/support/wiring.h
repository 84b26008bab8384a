// Undoes what the composition root connected, so the next test starts from
// modules that reach nothing.
#pragma once

#include "app/menu.h"
#include "engine/engine.h"
#include "link/link.h"
#include "ports/port_chooser.h"
#include "ports/port_ring.h"

namespace testsupport {

inline void UnwireProgram() {
    engine::MainContext.neighbours = engine::Neighbours{};
    engine::MainContext.reloadPauseMs.store(400);
    engine::MainContext.deferredPauseMs.store(200);
    ports::MainPortChooser.services = ports::LinkServices{};
    ports::PortRingServices = ports::LinkServices{};
    app::MainMenu.graph3DHandler.fn = nullptr;
    app::MainMenu.scriptsHandler.fn = nullptr;
    app::MainMenu.scriptsAllowed = nullptr;
    tk::SetChangeObserver(nullptr);
    serial::SetErrorSink(nullptr);
}

}  // namespace testsupport
