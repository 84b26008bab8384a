// What the composition root connects of the link, for tests that start the port
// and the port selectors themselves rather than a whole program.
#pragma once

#include <functional>
#include <utility>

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
inline void WirePort(serial::Port& port, ports::PortChooser& chooser, ports::PortRing& ring) {
    PostToToolkit(port);
    serial::SetHangUpHandler(port, [&chooser, &ring](int number) {
        ports::PortHungUp(chooser, ring, number);
    });
}

}  // namespace testsupport
