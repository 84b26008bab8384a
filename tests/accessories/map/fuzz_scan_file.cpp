// libFuzzer entry: any bytes as a scan file. The reader must not fail, and a
// grid it returns must be whole: nX x nY readings, finite coordinates.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "accessories/map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte chooses the divider, 0 and negative ones included.
    const double divider = static_cast<double>(static_cast<int8_t>(data[0]));
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const accessories::ScanRead read = accessories::ParseScanText(text, divider);
    if (!read.grid) {
        if (read.problem.empty()) std::abort();
        return 0;
    }
    const accessories::ScanGrid& g = *read.grid;
    if (g.nX() < 1 || g.nY() < 1) std::abort();
    if (g.z.size() != static_cast<size_t>(g.nX()) * static_cast<size_t>(g.nY())) std::abort();
    for (const auto* axis : {&g.x, &g.y})
        for (float v : *axis)
            if (!std::isfinite(v)) std::abort();
    return 0;
}
