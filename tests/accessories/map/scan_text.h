// Scan files as the XY scan writes them, for the map's tests.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace maptest {

// lines x points records on a grid centred on 0 with steps in hundredths of
// mm, X ascending line after line and Y ascending within a line.
inline std::string ScanText(int lines, int points, int stepX, int stepY,
                            const std::function<int(int ix, int iy)>& reading) {
    char text[96];
    const int x0 = -(lines / 2) * stepX, y0 = -(points / 2) * stepY;
    std::snprintf(text, sizeof text, "%04d,%04d,%04d,%04d,%1d\r\n", lines, points,
                  (lines - 1) * stepX / 10, (points - 1) * stepY / 10, 3);
    std::string out = text;
    for (int ix = 0; ix < lines; ++ix)
        for (int iy = 0; iy < points; ++iy) {
            std::snprintf(text, sizeof text, "%d,%d,%d\r\n", x0 + ix * stepX, y0 + iy * stepY,
                          reading(ix, iy));
            out += text;
        }
    return out;
}

// The example: 21 lines of 5 points, X -1000 ... 1000, Y -400 ... 400.
inline std::string ExampleScan(const std::function<int(int ix, int iy)>& reading) {
    return ScanText(21, 5, 100, 200, reading);
}

}  // namespace maptest
