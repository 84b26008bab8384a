// The light field the scan stage moves the sensor through: an elliptical
// spot whose axes are turned against the stage's, and whose irradiance falls
// off across it, as from a source tilted over the stage plane.
#pragma once

namespace devsim {

struct BeamSpot {
    double centreX = 0.0, centreY = 0.0;        // mm from the stage centre
    double sigmaMajor = 1.0, sigmaMinor = 1.0;  // mm
    double angleDegrees = 0.0;                  // of the major axis against the stage's X
    // Relative change of irradiance per mm along the major axis (the tilt).
    double slopePerMm = 0.0;
    double stray = 0.0;  // share of light spread evenly over the field
};

// The visible spot: 3.5 x 2.5 mm, turned 30 degrees, 6 % brighter per mm
// towards +X+Y, with 2 % stray light.
inline constexpr BeamSpot kVisibleSpot{0.6, -0.4, 3.5, 2.5, 30.0, 0.06, 0.02};
// The UV spot: narrower, round, beside the visible one, without tilt.
inline constexpr BeamSpot kUvSpot{-0.3, 0.2, 1.5, 1.5, 0.0, 0.0, 0.0};

// Irradiance at (x, y) mm relative to the spot's peak without tilt, >= 0.
double SpotShape(const BeamSpot& spot, double xMm, double yMm);

}  // namespace devsim
