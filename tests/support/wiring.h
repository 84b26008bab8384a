// Undoes what the composition root connected, so the next test starts from
// modules that reach nothing.
#pragma once

#include "app/menu.h"
#include "engine/engine.h"
#include "link/link.h"
#include "ports/port_combo.h"
#include "ports/port_ring.h"

namespace testsupport {

inline void UnwireProgram() {
    MainWork.neighbours = EngineNeighbours{};
    MainWork.reloadPauseMs.store(400);
    MainWork.deferredPauseMs.store(200);
    PortComboWork.services = LinkServices{};
    PortRingServices = LinkServices{};
    MenuWorking.graph3DHandler.fn = nullptr;
    SetErrorSink(nullptr);
}

}  // namespace testsupport
