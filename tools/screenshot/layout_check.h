// Finds layout faults in a shown panel: controls outside the panel, controls
// or captions covering each other, texts that do not fit their widgets.
#pragma once

#include <string>
#include <vector>

namespace screenshot {

// One line per fault: "<control>: <fault>". The panel must be shown and flushed.
std::vector<std::string> CheckLayout(int panel);

}  // namespace screenshot
