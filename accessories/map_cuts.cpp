// The two profiles through the map: along X at constant Y and along Y at
// constant X, each drawn on its 2D graph and as a curve on both 3D graphs.
#include <algorithm>
#include <cmath>

#include "accessories/map.h"
#include "accessories/map_internal.h"
#include "core/helpers.h"
#include "panels/toolkit.h"

namespace accessories {

using namespace mapint;

namespace {

// Draws two profiles through the scanned map, one running along X and one along Y, each as a 2D
// graph and as a curve on both 3D graphs. DrawCuts picks the source of the lines: the grid point
// with the highest reading, or the positions and angles set on the panel. Either way the points
// are gathered into a Cut, which passes through DrawConstantY or DrawConstantX to Draw. Straight
// cuts copy readings from the grid lines, while tilted ones interpolate between neighbouring
// lines.
constexpr double kSteepestYAngle = 85;
// With fewer points than this left inside the map, the operator gets a message and the curve drawn
// before stays.
constexpr std::size_t kFewestYCutPoints = 3;

// Parallel arrays: index i in all three is one point of the curve, so they must be appended to
// together.
struct Cut {
    std::vector<float> x, y, z;
};

// The value at `v` on an ascending axis, linear between the grid lines around
// it; false outside the axis. `hint` is where the last search ended.
template <typename ValueAt>
bool Interpolate(std::span<const float> axis, float v, int& hint, ValueAt valueAt, double& out) {
    if (axis.empty() || v < axis.front() || v > axis.back()) return false;
    if (axis.size() == 1) {
        out = valueAt(0);
        return true;
    }
    int k = core::SearchAscending(axis, v, hint);
    if (k < 0) return false;
    // A value on the first grid line may be found at index 0, which has no lower neighbour;
    // raising it to 1 uses the first pair. On axis 0, 10, 20 the value 0 is then taken between 0
    // and 10.
    k = std::max(k, 1);
    hint = k;
    const auto lo = static_cast<std::size_t>(k - 1), hi = static_cast<std::size_t>(k);
    // Two equal grid lines would give a division by zero in the slope, so the upper one's reading
    // is taken as it is.
    if (axis[hi] == axis[lo]) {
        out = valueAt(k);
        return true;
    }
    core::InterpolateLinear(axis[lo], valueAt(k - 1), axis[hi], valueAt(k), v, out);
    return true;
}

std::string Label(const char* constant, double position, double angle) {
    return std::string("Constant ") + constant + "=" + TwoDecimals(position) +
           "(mm) Angle=" + TwoDecimals(angle);
}

// On the profile graph against `along`, and as 3D curve `plot` on both graphs.
void Draw(Map& map, Profile& profile, int plot, const Cut& cut, const std::vector<float>& along,
          const std::string& label) {
    // An unbound profile skips only its 2D graph; the 3D curves are still drawn.
    if (Bound(profile)) {
        DrawProfile(profile, along, cut.z);
        tk::SetCtrlAttribute(profile.panel, profile.graph, tk::Attr::LabelText, label);
    }
    for (tk::Graph3D* g : {map.mainGraph.get(), map.secondGraph.get()}) {
        if (!g) continue;
        // The plot's old curve is cleared first. A failure on the main graph leaves the second one
        // untouched.
        if (!GraphOk(g->clearPlot(plot)) || !GraphOk(g->plotCurve(plot, cut.x, cut.y, cut.z)))
            return;
    }
}

// Readings are stored X line by X line: with 4 Y values, ix 2 and iy 1 give index 2 * 4 + 1 = 9.
float At(const ScanGrid& grid, int ix, int iy) {
    return grid.z[static_cast<std::size_t>(ix) * grid.y.size() + static_cast<std::size_t>(iy)];
}

void DrawConstantY(Map& map, const Cut& cut, double y0, double angle) {
    Draw(map, map.constantYProfile, kConstantYCutPlot, cut, cut.x, Label("Y", y0, angle));
}

void DrawConstantX(Map& map, const Cut& cut, double x0, double angle) {
    Draw(map, map.constantXProfile, kConstantXCutPlot, cut, cut.y, Label("X", x0, angle));
}

int ThroughMaximum(Map& map) {
    const ScanGrid& g = map.grid;
    float max = 0, min = 0;
    int ixm = 0, iym = 0, ixMin = 0, iyMin = 0;
    if (core::FindMaxMin2D(g.z, g.nX(), g.nY(), max, ixm, iym, min, ixMin, iyMin) == 0) return -1;
    const float y0 = g.y[static_cast<std::size_t>(iym)];
    const float x0 = g.x[static_cast<std::size_t>(ixm)];
    // The panel takes over the maximum's position, so a later cut at angles starts from there
    // unless the operator changes it.
    SetControlDouble(map, "GR3D_CONSTY", y0);
    SetControlDouble(map, "GR3D_CONSTX", x0);
    Cut alongX;
    for (int ix = 0; ix < g.nX(); ++ix) {
        alongX.x.push_back(g.x[static_cast<std::size_t>(ix)]);
        alongX.y.push_back(y0);
        alongX.z.push_back(At(g, ix, iym));
    }
    DrawConstantY(map, alongX, y0, 0);
    Cut alongY;
    for (int iy = 0; iy < g.nY(); ++iy) {
        alongY.x.push_back(x0);
        alongY.y.push_back(g.y[static_cast<std::size_t>(iy)]);
        alongY.z.push_back(At(g, ixm, iy));
    }
    DrawConstantX(map, alongY, x0, 0);
    return 1;
}

int AtAngles(Map& map) {
    const ScanGrid& g = map.grid;
    const double y0 = ControlDouble(map, "GR3D_CONSTY", 0);
    // Returning here skips the constant X cut as well, even if its own position is valid.
    if (y0 < g.y.front() || y0 > g.y.back()) return -1;
    const double a = ControlDouble(map, "GR3D_ANGLEY", 0);
    if (a > kSteepestYAngle) return -1;
    std::vector<float> ys(g.x.size());
    core::LineAtAngle(a, g.x, ys, y0);
    Cut alongX;
    int hint = 0;
    for (int ix = 0; ix < g.nX(); ++ix) {
        const float y = ys[static_cast<std::size_t>(ix)];
        double value = 0;
        // Points where the tilted line leaves the map are dropped, so the cut can be shorter than
        // the X axis.
        if (!Interpolate(
                g.y, y, hint, [&](int iy) { return At(g, ix, iy); }, value))
            continue;
        alongX.x.push_back(g.x[static_cast<std::size_t>(ix)]);
        alongX.y.push_back(y);
        alongX.z.push_back(static_cast<float>(value));
    }
    if (alongX.x.size() < kFewestYCutPoints)
        tk::MessagePopup("Incorrect angle", "Angle to big");
    else
        DrawConstantY(map, alongX, y0, a);

    const double x0 = ControlDouble(map, "GR3D_CONSTX", 0);
    // The constant Y cut may already be drawn by now, so -1 does not mean that nothing changed.
    if (x0 < g.x.front() || x0 > g.x.back()) return -1;
    const double b = ControlDouble(map, "GR3D_ANGLEX", 0);
    std::vector<float> xs(g.y.size());
    core::LineAtAngle(b, g.y, xs, x0);
    Cut alongY;
    // The hint is an index into the Y axis so far; the searches below run on the X axis, which may
    // be shorter.
    hint = 0;
    for (int iy = 0; iy < g.nY(); ++iy) {
        const float x = xs[static_cast<std::size_t>(iy)];
        double value = 0;
        if (!Interpolate(
                g.x, x, hint, [&](int ix) { return At(g, ix, iy); }, value))
            continue;
        alongY.x.push_back(x);
        alongY.y.push_back(g.y[static_cast<std::size_t>(iy)]);
        alongY.z.push_back(static_cast<float>(value));
    }
    DrawConstantX(map, alongY, x0, b);
    return 1;
}

}  // namespace

// An empty grid is turned away here because AtAngles reads the front and back of both axes
// unchecked. A failed 3D plot does not change the result.
int DrawCuts(Map& map, Cuts where) {
    if (map.grid.z.empty()) return -1;
    return where == Cuts::ThroughMaximum ? ThroughMaximum(map) : AtAngles(map);
}

}  // namespace accessories
