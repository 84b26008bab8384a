/*
 * Turns a size and a step per axis into a symmetric index grid, orders its points and formats the
 * results as text. MakeGrid comes first, since the path, the ellipse test and the header check all
 * read the ScanPlan it returns. The scan worker walks PathOfLine, asks OutsideRadius before each
 * move, then lets FillEdges replace the skipped values. Nothing here keeps state, so calls depend
 * on their arguments alone.
 */
#include "accessories/scan_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "accessories/scan.h"
#include "core/helpers.h"

namespace accessories {

ScanAxis MakeAxis(double size, double step) {
    ScanAxis axis;
    const double half = size / 2.0;
    // The negated comparisons also catch NaN, which leaves the default axis: one position, size 0.
    if (!(half > 0.0) || !(step > 0.0) || !std::isfinite(half) || !std::isfinite(step)) return axis;
    double n = std::trunc(half / step + 0.5);
    // Rounding can fall short of the edge: size 10 and step 4 give 1.25, rounded to 1, and 4 < 5
    // makes it 2.
    if (n * step < half) n += 1.0;
    // Far past what a scan file holds (FitsScanHeader refuses it), and still an int.
    constexpr double kLargestCount = 1e6;
    axis.count = static_cast<int>(std::min(n, kLargestCount));
    axis.step = step;
    axis.size = size;
    return axis;
}

ScanPlan MakeGrid(double sizeX, double sizeY, double stepX, double stepY, bool radius) {
    ScanPlan grid;
    grid.x = MakeAxis(sizeX, stepX);
    grid.y = MakeAxis(sizeY, stepY);
    grid.radius =
        radius && grid.x.count >= kRadiusMinimumCount && grid.y.count >= kRadiusMinimumCount;
    return grid;
}

bool FitsScanHeader(const ScanPlan& grid) {
    constexpr int kLargestField = 9999;
    for (const ScanAxis& axis : {grid.x, grid.y}) {
        if (axis.positions() > kLargestField) return false;
        // Tenths must still round to four digits: 999.9 mm passes, 1000 mm does not.
        if (!(axis.size * 10.0 < kLargestField + 0.5)) return false;
    }
    return true;
}

std::vector<int> PathOfLine(const ScanPlan& grid, int line) {
    const int d = LineDirection(line);
    std::vector<int> path;
    path.reserve(static_cast<std::size_t>(grid.y.positions()));
    for (int iy = -grid.y.count; iy <= grid.y.count; ++iy) path.push_back(d * iy);
    return path;
}

bool OutsideRadius(const ScanPlan& grid, int ix, int iy) {
    if (!grid.radius) return false;
    if (std::abs(ix) <= 1 || std::abs(iy) <= 1) return false;
    // MakeGrid sets radius only with counts of 3 or more, so neither size is 0 here.
    const double u = grid.x.at(ix) / (grid.x.size / 2.0);
    const double v = grid.y.at(iy) / (grid.y.size / 2.0);
    return u * u + v * v > 1.0;
}

void FillEdges(std::vector<int>& values, const std::vector<bool>& measured, int edgeFill) {
    if (edgeFill < 0) return;
    const int n = static_cast<int>(std::min(values.size(), measured.size()));
    int first = 0;
    while (first < n && !measured[static_cast<std::size_t>(first)]) ++first;
    if (first == n) return;  // nothing measured: nothing to take a value from
    int last = n - 1;
    while (!measured[static_cast<std::size_t>(last)]) --last;
    const int before = edgeFill != 0 ? 0 : values[static_cast<std::size_t>(first)];
    const int after = edgeFill != 0 ? 0 : values[static_cast<std::size_t>(last)];
    // With edgeFill 0, -100, 7, 8, -100 becomes 7, 7, 8, 8; with 1 it becomes 0, 7, 8, 0.
    for (int i = 0; i < first; ++i) values[static_cast<std::size_t>(i)] = before;
    for (int i = last + 1; i < n; ++i) values[static_cast<std::size_t>(i)] = after;
}

std::string HeaderText(int lines, int points, int sizeXTenths, int sizeYTenths) {
    char text[96];
    // Zero padding keeps the length constant, so the final header exactly covers the provisional
    // one.
    std::snprintf(text, sizeof text, "%04d,%04d,%04d,%04d,%1d\r\n", lines, points, sizeXTenths,
                  sizeYTenths, kScanHeaderKind);
    return text;
}

std::string RecordText(double xMm, double yMm, int value) {
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d,%d\r\n", core::RoundToInt(xMm * 100.0),
                  core::RoundToInt(yMm * 100.0), value);
    return text;
}

int StepsOf(double mm) {
    return core::RoundToInt(mm / kMmPerStep);
}

}  // namespace accessories
