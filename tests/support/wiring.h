// What the composition root connects, for tests that start the modules
// themselves, and its undoing, so the next test starts from modules that reach
// nothing.
#pragma once

#include <functional>
#include <utility>

#include "app/menu.h"
#include "engine/engine.h"
#include "link/link.h"
#include "panels/toolkit.h"
#include "ports/port_chooser.h"
#include "ports/port_ring.h"

namespace testsupport {

// The port's announcements and its hang-up's closing run on the toolkit's
// user-interface thread, as the composition root has it.
inline void PostToToolkit(serial::Port& port) {
    port.postToUi = [](std::function<void()> call) { tk::PostDeferredCall(std::move(call)); };
}

// As above, and a hang-up reaches the port selectors as in the program.
inline void WirePort(serial::Port& port, ports::PortChooser& chooser) {
    PostToToolkit(port);
    serial::SetHangUpHandler(port, [&chooser](int number) { ports::PortHungUp(chooser, number); });
}

inline void UnwireProgram() {
    engine::MainContext.neighbours = engine::Neighbours{};
    engine::MainContext.reloadPauseMs.store(400);
    engine::MainContext.deferredPauseMs.store(200);
    ports::MainPortChooser.services = ports::LinkServices{};
    ports::PortRingServices = ports::LinkServices{};
    app::MainMenu.graph3DHandler.fn = nullptr;
    serial::SetErrorSink(nullptr);
    serial::MainPort.postToUi = nullptr;
    serial::SetHangUpHandler(serial::MainPort, nullptr);
}

}  // namespace testsupport
