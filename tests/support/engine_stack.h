// The engine's records over one port, connected as the program object connects
// them, for tests and benchmarks that run the engine without a whole program.
#pragma once

#include "engine/behaviours/behaviours.h"
#include "engine/engine.h"
#include "link/link.h"

namespace testsupport {

inline void InitEngineStack(serial::ReceiveRing& ring, serial::Port& port,
                            engine::Context& context, engine::DynamicControls& ledRows) {
    serial::InitReceiveRing(ring);
    serial::InitPort(port);
    port.ring = &ring;
    engine::InitContext(context);
    context.port = &port;
    engine::InitDynamicControls(ledRows);
    ledRows.owner = &context;
    context.ledRows = &ledRows;
}

}  // namespace testsupport
