// The XY scan's grid and file text, as pure functions: how many lines and
// points a size and a step give, the serpentine path, which points the
// radius mode leaves out and what they are filled with, and the lines of the
// scan file.
#pragma once

#include <string>
#include <vector>

namespace accessories {

// Value of a point the radius mode left out, before its line is filled.
inline constexpr int kSkippedValue = -100;
// What a reading holds when the device never answered.
inline constexpr int kNoReplyValue = -10;
// Radius mode needs this many positions on each side of the centre.
inline constexpr int kRadiusMinimumCount = 3;

// One axis: positions i * step for i = -count .. count.
struct ScanAxis {
    int count = 0;
    double step = 0.0;  // mm; 0 when the axis has one position
    double size = 0.0;  // mm as the header and the ellipse use it; 0 with one position
    int positions() const { return 2 * count + 1; }
    double at(int i) const { return i * step; }
};

// Half the size, covered by the smallest count of whole steps. A size or a
// step of 0 (or a step that is no positive number) leaves one position at 0.
ScanAxis MakeAxis(double size, double step);

struct ScanPlan {
    ScanAxis x;  // lines
    ScanAxis y;  // points of a line
    bool radius = false;
};

// Radius mode stays on only when both axes have kRadiusMinimumCount
// positions or more on each side.
ScanPlan MakeGrid(double sizeX, double sizeY, double stepX, double stepY, bool radius);
// Whether the scan file's header, four digits a field, holds the plan's
// positions and sizes (in tenths of a millimetre); a longer field would run
// into the first record when the header is written again at the end.
bool FitsScanHeader(const ScanPlan& grid);

// Line `line` (0 for the first) runs +Y when 1, -Y when -1.
inline int LineDirection(int line) {
    return line % 2 == 0 ? 1 : -1;
}

// The Y indexes of line `line` in the order the stage visits them.
std::vector<int> PathOfLine(const ScanPlan& grid, int line);

// True when radius mode leaves the point out: outside the ellipse of the two
// sizes, and not on the centre cross (|ix| <= 1 or |iy| <= 1).
bool OutsideRadius(const ScanPlan& grid, int ix, int iy);

// Fills the points of one line (ascending Y) that were left out: those
// before the first measured point take its value, those after the last one
// its value; a positive `edgeFill` puts 0 there instead, a negative one
// leaves them as they are.
void FillEdges(std::vector<int>& values, const std::vector<bool>& measured, int edgeFill);

// "%04d,%04d,%04d,%04d,%1d\r\n": lines, points of the last line, the sizes
// in tenths of a millimetre, and the header kind 3.
std::string HeaderText(int lines, int points, int sizeXTenths, int sizeYTenths);
// "%d,%d,%d\r\n": the position in hundredths of a millimetre and the value.
std::string RecordText(double xMm, double yMm, int value);

// The motor steps of a position: halves round away from zero.
int StepsOf(double mm);

}  // namespace accessories
