// Shared between the graph's files; not for other modules.
#pragma once

#include <string>

#include "logging/logging.h"

namespace logging {

namespace graphint {

// The record passed as callback data; null when there is none.
Graph* FromData(void* data);
// Seconds, from the record's clock or the toolkit's.
double Now(const Graph& record);
// The legend text of plot j: its name, or "No_Name". Record locked.
std::string LegendText(const Graph& record, int j);
// Longest time window in minutes: TIME_GRAPH sizes the buffers, and a
// mistyped value must not ask for gigabytes.
inline constexpr int kMaxMinutes = 24 * 60;

}  // namespace graphint

}  // namespace logging
