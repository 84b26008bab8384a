// Number formats of axis labels, shared by the 2D graphs and the 3D views: as
// many digits as the range needs, and an exponent where fixed decimals would
// run long.
#pragma once

#include <QString>

namespace tk::qtfe {

// A label format with an exponent and the significant digits that tell apart
// values `ratio` times their spacing: `extra` more than its power of ten, at
// least `least`, at most what a double holds.
QString ExponentFormat(double ratio, int extra, int least);

// A tick step of 1, 2 or 5 times a power of ten, about five ticks per span.
double NiceStep(double span);

// The labels of an axis cut into `segments` equal parts from `lo` to `hi`
// (the 3D views label every cut): fixed decimals enough to tell neighbours
// apart, up to two more where they make the labels exact, or an exponent for
// very large or very small values.
QString SegmentLabelFormat(double lo, double hi, int segments);

}  // namespace tk::qtfe
