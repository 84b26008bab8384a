// libFuzzer entry: any bytes as a two-column or multi-column data file. The
// readers must not fail, must keep their bounds and must agree on counts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "logging/file_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose bounds and the column count.
    const int lower = data[0] % 4 == 0 ? 0 : data[0] - 128;
    const int upper = data[1] % 4 == 0 ? 0 : data[1] * 4;
    const int columns = data[1] % 5;
    const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);

    std::vector<double> x, y;
    int count = -1;
    const int r = logging::logfmt::ParseTwoColumn(text, x, y, count, lower, upper);
    if (r != 1 && r != -1) std::abort();
    if (count < 0 || x.size() != static_cast<size_t>(count) || y.size() != x.size()) std::abort();
    if (r == -1 && count != 0) std::abort();
    for (double v : x) {
        if ((lower > 0 && v < lower) || (upper > 0 && v > upper)) std::abort();
    }

    for (int kind : {0, 1}) {
        std::vector<std::vector<float>> table;
        const int m =
            logging::logfmt::ParseMultiColumn(text, table, columns, count, lower, upper, kind);
        if (m != 1 && m != -1) std::abort();
        if (table.size() != static_cast<size_t>(columns) || count < 0) std::abort();
        for (const auto& column : table) {
            if (column.size() != static_cast<size_t>(count)) std::abort();
        }
        if (!table.empty()) {
            for (float v : table[0]) {
                if ((lower > 0 && v < lower) || (upper > 0 && v > upper)) std::abort();
            }
        }
    }
    return 0;
}
