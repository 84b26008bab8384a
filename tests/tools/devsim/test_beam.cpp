// The light field under the scan stage: a spot turned against the stage axes
// and brighter on one side, as a map of a tilted source shows it.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/devsim/beam.h"

namespace {

using devsim::kUvSpot;
using devsim::kVisibleSpot;
using devsim::SpotShape;

// A point `mm` from the spot's centre in the direction `degrees` from X.
double At(const devsim::BeamSpot& spot, double mm, double degrees) {
    const double a = degrees * 3.14159265358979 / 180.0;
    return SpotShape(spot, spot.centreX + mm * std::cos(a), spot.centreY + mm * std::sin(a));
}

TEST(Beam, thePeakIsAtTheCentre) {
    EXPECT_NEAR(At(kVisibleSpot, 0.0, 0.0), 1.0, 1e-12);
    EXPECT_NEAR(At(kUvSpot, 0.0, 0.0), 1.0, 1e-12);
}

TEST(Beam, theTiltMakesOneSideBrighterThanTheOther) {
    // Along the long axis, 3 mm each way: the tilt shows as +-18 %.
    const double up = At(kVisibleSpot, 3.0, kVisibleSpot.angleDegrees);
    const double down = At(kVisibleSpot, 3.0, kVisibleSpot.angleDegrees + 180.0);
    EXPECT_GT(up, down * 1.3);
    // The UV spot has no tilt: the same both ways.
    EXPECT_NEAR(At(kUvSpot, 1.0, 0.0), At(kUvSpot, 1.0, 180.0), 1e-12);
}

TEST(Beam, theSpotIsTurnedAgainstTheStageAxes) {
    // The long axis lies at 30 degrees: wider there than across it, and not
    // along X or Y, so the map's straight cuts differ from the angled ones.
    const double along = At(kVisibleSpot, 2.5, kVisibleSpot.angleDegrees);
    const double across = At(kVisibleSpot, 2.5, kVisibleSpot.angleDegrees + 90.0);
    EXPECT_GT(along, across);
    EXPECT_NE(At(kVisibleSpot, 2.5, 0.0), At(kVisibleSpot, 2.5, 90.0));
}

TEST(Beam, strayLightKeepsTheFieldAboveZeroFarAway) {
    EXPECT_NEAR(At(kVisibleSpot, 40.0, 210.0), kVisibleSpot.stray, 1e-9);
    EXPECT_GT(At(kVisibleSpot, 40.0, 30.0), 0.0);
}

}  // namespace
