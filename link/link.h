// The device link: serial facility, COM-number map, transport with its reader
// thread, write pacing and the receive ring buffer.
#pragma once

#include <functional>
#include <string>

#include "link/port.h"
#include "link/port_map.h"
#include "link/receive_ring.h"
#include "link/serial_port.h"
#include "link/write_pacing.h"

namespace serial {

// Where receive-buffer problems are reported (the firmware message list). Until
// one is set, nothing is reported.
void SetErrorSink(std::function<void(const std::string&)> sink);
// Hands a problem to that sink.
void ReportLinkProblem(const std::string& text);

}  // namespace serial
