/*
 * Gives the relative light level at one point of a spot, as a turned Gaussian scaled by a linear
 * tilt and lifted by an even share of stray light.
 */
#include "tools/devsim/beam.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace devsim {

double SpotShape(const BeamSpot& spot, double xMm, double yMm) {
    const double a = spot.angleDegrees * std::numbers::pi / 180.0;
    const double dx = xMm - spot.centreX;
    const double dy = yMm - spot.centreY;
    // Coordinates along the spot's own axes.
    const double u = dx * std::cos(a) + dy * std::sin(a);
    const double v = -dx * std::sin(a) + dy * std::cos(a);
    const double gauss = std::exp(-(u * u / (2 * spot.sigmaMajor * spot.sigmaMajor) +
                                    v * v / (2 * spot.sigmaMinor * spot.sigmaMinor)));
    // Held at zero, since the straight line would go negative far out on the dim side: with a
    // slope of 0.06, below about -16.7 mm.
    const double tilt = std::max(0.0, 1.0 + spot.slopePerMm * u);
    return (1.0 - spot.stray) * gauss * tilt + spot.stray;
}

}  // namespace devsim
