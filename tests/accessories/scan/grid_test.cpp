// The scan's grid, path, radius mode and file text, without a device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accessories/scan.h"
#include "accessories/scan_grid.h"

namespace {

using accessories::MakeAxis;
using accessories::MakeGrid;

// A requested size and step in millimetres, and the axis expected from them.
struct AxisCase {
    const char* name;
    double size, step;
    // Steps on one side of the centre, not positions: 10 steps mean 21 positions.
    int count;
    // The size used is the one asked for, not the span covered: 5 mm at a step of 2 stays 5
    // although the positions run from -4 to 4. With no usable step both are 0.
    double usedStep, usedSize;
};

class Axis : public ::testing::TestWithParam<AxisCase> {};

// Half the size is divided by the step and rounded, then raised by one if the steps fall short of
// that half.
TEST_P(Axis, CoversHalfTheSizeWithWholeSteps) {
    const AxisCase& c = GetParam();
    const auto axis = MakeAxis(c.size, c.step);
    EXPECT_EQ(axis.count, c.count);
    // Both sides have the same number of steps around one centre position, so the count is odd and
    // 0 is on the axis.
    EXPECT_EQ(axis.positions(), 2 * c.count + 1);
    EXPECT_DOUBLE_EQ(axis.step, c.usedStep);
    EXPECT_DOUBLE_EQ(axis.size, c.usedSize);
}

INSTANTIATE_TEST_SUITE_P(Cases, Axis,
                         ::testing::Values(
                             // 21 lines from -10 to 10 mm.
                             AxisCase{"Size20Step1", 20, 1, 10, 1, 20},
                             // round(2.5 / 2) = 1 falls short of 2.5: one step more, -4 .. 4 mm.
                             AxisCase{"Size5Step2", 5, 2, 2, 2, 5},
                             // round(1.5) = 2 (halves away from zero) already covers it.
                             AxisCase{"Size3Step1", 3, 1, 2, 1, 3},
                             AxisCase{"Size5Step1", 5, 1, 3, 1, 5},
                             AxisCase{"StepEqualToHalf", 5, 2.5, 1, 2.5, 5},
                             // One position at 0, and the size counts as 0.
                             AxisCase{"StepZero", 20, 0, 0, 0, 0},
                             AxisCase{"SizeZero", 0, 1, 0, 0, 0},
                             AxisCase{"NegativeStep", 20, -1, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A size of 6 at step 1 gives 3 steps each way, the least that allows radius mode; a size of 4
// gives 2. Asking for the mode is not enough, so code must read the grid's own flag.
TEST(Grid, RadiusModeNeedsThreeStepsEachWayOnBothAxes) {
    EXPECT_TRUE(MakeGrid(6, 6, 1, 1, true).radius);
    EXPECT_FALSE(MakeGrid(6, 6, 1, 1, false).radius);
    EXPECT_FALSE(MakeGrid(4, 20, 1, 1, true).radius) << "nX = 2";
    EXPECT_FALSE(MakeGrid(20, 4, 1, 1, true).radius) << "nY = 2";
    EXPECT_FALSE(MakeGrid(20, 20, 0, 1, true).radius) << "one line";
}

// Header fields are four digits wide. 99.9 mm at 0.01 gives 4995 steps each way, so 9991 points
// fit, while 19981 need five digits. Sizes are in tenths: 999.9 mm is 9999, but 1000 mm is 10000.
TEST(Grid, OnlyPlansThatTheHeaderHoldsFit) {
    struct Case {
        const char* what;
        double sizeX, sizeY, stepX, stepY;
        bool fits;
    } cases[] = {
        {"9991 points a line", 2, 99.9, 1, 0.01, true},
        {"19981 points a line", 2, 199.8, 1, 0.01, false},
        {"19981 lines", 199.8, 2, 0.01, 1, false},
        {"999.9 mm", 999.9, 2, 1, 1, true},
        {"1000 mm", 1000, 2, 1, 1, false},
        // Once past an int's range, now held at a count that still is one.
        {"a stage's worth of nanometre steps", 2e9, 2, 1e-6, 1, false},
    };
    for (const Case& c : cases) {
        const auto grid = MakeGrid(c.sizeX, c.sizeY, c.stepX, c.stepY, false);
        EXPECT_EQ(accessories::FitsScanHeader(grid), c.fits) << c.what;
        // The last case asks for 1e15 steps each way. Doubling a count that is too large would
        // overflow, so the position count must stay positive even for a plan that is refused.
        EXPECT_GT(grid.x.positions(), 0) << c.what;
    }
}

TEST(Grid, LinesRunBackAndForth) {
    const auto grid = MakeGrid(4, 4, 1, 1, false);  // 5 x 5
    EXPECT_EQ(accessories::PathOfLine(grid, 0), (std::vector<int>{-2, -1, 0, 1, 2}));
    EXPECT_EQ(accessories::PathOfLine(grid, 1), (std::vector<int>{2, 1, 0, -1, -2}));
    EXPECT_EQ(accessories::PathOfLine(grid, 2), (std::vector<int>{-2, -1, 0, 1, 2}));
}

// Distance beyond 3 mm alone does not skip a point: (3, 1) is about 3.16 mm out and is kept, while
// (3, 2) at about 3.61 mm is skipped.
TEST(Grid, RadiusModeSkipsCornersButNeverTheCentreCross) {
    const auto grid = MakeGrid(6, 6, 1, 1, true);  // 7 x 7, radius 3 mm
    std::vector<std::string> rows;
    for (int ix = -3; ix <= 3; ++ix) {
        std::string row;
        for (int iy = -3; iy <= 3; ++iy)
            row += accessories::OutsideRadius(grid, ix, iy) ? '.' : '#';
        // One string for each line makes a failed comparison print as a picture of the scanned
        // area.
        rows.push_back(row);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"..###..", ".#####.", "#######", "#######", "#######",
                                              ".#####.", "..###.."}));
    // Without radius mode nothing is skipped.
    EXPECT_FALSE(accessories::OutsideRadius(MakeGrid(6, 6, 1, 1, false), 3, 3));
}

struct FillCase {
    const char* name;
    std::vector<int> values;
    // Runs parallel to values: false marks a point that was skipped and holds a placeholder.
    std::vector<bool> measured;
    // 0 copies the nearest measured value outwards, 1 writes zero, and a negative number leaves
    // the placeholders.
    int edgeFill;
    std::vector<int> expected;
};

class Fill : public ::testing::TestWithParam<FillCase> {};

TEST_P(Fill, SkippedEndsOfALine) {
    const FillCase& c = GetParam();
    // FillEdges works in place and the parameter is const, so it gets a copy.
    std::vector<int> values = c.values;
    accessories::FillEdges(values, c.measured, c.edgeFill);
    EXPECT_EQ(values, c.expected);
}

// Two points are skipped at the start and one at the end, with different readings beside them (7
// and 9), so filling from the wrong side would show.
const std::vector<bool> kMiddle = {false, false, true, true, true, false};

// With nothing measured there is no nearest value to copy, so the placeholders stay even with a
// fill of 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Fill,
    ::testing::Values(
        FillCase{"AsNearest", {-100, -100, 7, 8, 9, -100}, kMiddle, 0, {7, 7, 7, 8, 9, 9}},
        FillCase{"SetZero", {-100, -100, 7, 8, 9, -100}, kMiddle, 1, {0, 0, 7, 8, 9, 0}},
        FillCase{"NegativeFillsNothing",
                 {-100, -100, 7, 8, 9, -100},
                 kMiddle,
                 -1,
                 {-100, -100, 7, 8, 9, -100}},
        FillCase{"AllMeasured", {1, 2, 3}, {true, true, true}, 0, {1, 2, 3}},
        FillCase{"NothingMeasured", {-100, -100}, {false, false}, 0, {-100, -100}}),
    [](const auto& info) { return std::string(info.param.name); });

// HeaderText takes sizes already in tenths of a millimetre, while RecordText takes millimetres and
// converts them: -10 becomes -1000. Swapping these units would shift the file by powers of ten.
TEST(FileText, HeaderAndRecordsAsTheMapReadsThem) {
    EXPECT_EQ(accessories::HeaderText(21, 5, 200, 50), "0021,0005,0200,0050,3\r\n");
    EXPECT_EQ(accessories::HeaderText(0, 0, 50, 0), "0000,0000,0050,0000,3\r\n");
    EXPECT_EQ(accessories::RecordText(-10, -4, 77), "-1000,-400,77\r\n");
    // Hundredths of a millimetre, halves away from zero.
    EXPECT_EQ(accessories::RecordText(0.005, -0.005, -10), "1,-1,-10\r\n");
}

// About 57.14 motor steps make a millimetre, rounded to the nearest. Rounded moves must not be
// added up: two of 0.5 mm would give 58 steps where 1 mm is 57.
TEST(Stage, PositionsAreWholeMotorStepsOfTheStage) {
    EXPECT_EQ(accessories::StepsOf(1.0), 57);  // 57.14
    EXPECT_EQ(accessories::StepsOf(-1.0), -57);
    EXPECT_EQ(accessories::StepsOf(-3.0), -171);  // 171.43
    EXPECT_EQ(accessories::StepsOf(0.5), 29);     // 28.57
}

TEST(Replies, ALongReplyIsCutToTheBuffer) {
    accessories::ReplySlot slot;
    // Arm comes before Deliver: it returns the mark that WaitFor uses to tell a new reply from an
    // older one.
    const auto since = slot.Arm("W,-10");
    slot.Deliver("W," + std::string(60, '7'));
    std::string text;
    std::atomic<bool> stop{false};
    // The deadline is already now, so this succeeds because the reply has arrived, without
    // waiting.
    ASSERT_TRUE(slot.WaitFor(since, "W", std::chrono::steady_clock::now(), stop, &text));
    // The two leading characters and the sevens make kReplyBufferSize - 1 characters, leaving one
    // place for a terminating zero.
    EXPECT_EQ(text, "W," + std::string(accessories::kReplyBufferSize - 3, '7'));
}

TEST(Replies, OnlyTheAwaitedLettersEndAWait) {
    accessories::ReplySlot slot;
    std::atomic<bool> stop{false};
    const auto since = slot.Arm("W,-10");
    slot.Deliver("D1,2,3");  // not kept at all
    EXPECT_EQ(slot.Text(), "W,-10");
    slot.Deliver("H57,0");  // a move's answer does not end a reading's wait
    EXPECT_FALSE(slot.WaitFor(since, "W", std::chrono::steady_clock::now(), stop));
    // The letters are a set of accepted first characters. The same H reply ends this wait with the
    // same mark, so the failed wait before it did not use the reply up.
    EXPECT_TRUE(slot.WaitFor(since, "HW", std::chrono::steady_clock::now(), stop));
    stop.store(true);  // the program closes: no wait succeeds
    // The stop flag wins even though a matching reply is present, so callers must treat false as
    // either no reply or closing.
    EXPECT_FALSE(slot.WaitFor(since, "HW", std::chrono::steady_clock::now(), stop));
}

}  // namespace
