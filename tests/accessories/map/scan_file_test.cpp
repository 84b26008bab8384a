// Scan files read into a grid, and the colour scale: pure functions.
#include <gtest/gtest.h>

#include "accessories/map.h"
#include "tests/accessories/map/scan_text.h"

namespace {

using accessories::ParseScanText;

// Each reading is ix * 10 + iy with iy below 10, so its value tells which line and point it came
// from, and a swapped axis would show.
TEST(ScanFile, TheExampleGivesMillimetreListsAndTheReadingsInOrder) {
    const auto read =
        ParseScanText(maptest::ExampleScan([](int ix, int iy) { return ix * 10 + iy; }), 100);
    ASSERT_TRUE(read.grid) << read.problem;
    const auto& g = *read.grid;
    ASSERT_EQ(g.nX(), 21);
    ASSERT_EQ(g.nY(), 5);
    // The divider of 100 turns the file's hundredths into millimetres: -1000 / 100 = -10.
    EXPECT_FLOAT_EQ(g.x.front(), -10);
    EXPECT_FLOAT_EQ(g.x[1], -9);
    EXPECT_FLOAT_EQ(g.x.back(), 10);
    EXPECT_FLOAT_EQ(g.y.front(), -4);
    EXPECT_FLOAT_EQ(g.y[1], -2);
    EXPECT_FLOAT_EQ(g.y.back(), 4);
    ASSERT_EQ(g.z.size(), 105u);
    EXPECT_FLOAT_EQ(g.z[7 * 5 + 3], 73);  // z[ix * nY + iy]
}

// Counts and steps differ between the axes, so mixing them up fails. The header holds tenths of a
// millimetre: (7 - 1) * 120 / 10 = 72 is read as 7.2 mm. The step comes from neighbouring
// positions, 120 / 100 = 1.2 mm.
TEST(ScanFile, TheHeaderGivesTheSizesAndTheGridTheSteps) {
    const auto read =
        ParseScanText(maptest::ScanText(7, 5, 120, 70, [](int, int) { return 1; }), 100);
    ASSERT_TRUE(read.grid) << read.problem;
    const accessories::ScanSizes sizes = accessories::SizesOf(*read.grid);
    EXPECT_DOUBLE_EQ(sizes.sizeX, 7.2);
    EXPECT_DOUBLE_EQ(sizes.sizeY, 2.8);
    EXPECT_DOUBLE_EQ(sizes.stepX, 1.2);
    EXPECT_DOUBLE_EQ(sizes.stepY, 0.7);
    // A header of the counts alone is read; it gives no sizes.
    const auto bare = ParseScanText("2,1\n0,0,5\n100,0,6\n", 100);
    ASSERT_TRUE(bare.grid) << bare.problem;
    EXPECT_EQ(accessories::SizesOf(*bare.grid).sizeX, 0);
    EXPECT_DOUBLE_EQ(accessories::SizesOf(*bare.grid).stepX, 1);
    // A single Y position has no neighbour to measure a step from, so the step is 0.
    EXPECT_EQ(accessories::SizesOf(*bare.grid).stepY, 0);
}

// Readings of -10 and -100 count as markers, while -9 is still a measurement although it is
// negative.
TEST(ScanFile, MarkersAreKnownFromMeasurements) {
    const auto read = ParseScanText("1,4,0,30,3\n0,-100,-10\n0,0,-100\n0,100,-9\n0,200,0\n", 100);
    ASSERT_TRUE(read.grid) << read.problem;
    EXPECT_EQ(read.grid->marker, (std::vector<bool>{true, true, false, false}));
    // The floor is the lowest measured reading; the markers at -10 and -100 lie below it and are
    // left out.
    EXPECT_FLOAT_EQ(accessories::FloorOf(*read.grid), -9);
    // PutMarkersOnFloor changes the grid in place, so it works on a copy.
    accessories::ScanGrid grid = *read.grid;
    accessories::PutMarkersOnFloor(grid);
    EXPECT_EQ(grid.z, (std::vector<float>{-9, -9, -9, 0}));
    // Markers alone: nothing measured, the floor is 0.
    grid.marker.assign(4, true);
    // The readings are still -9, -9, -9 and 0 here, so a result of 0 shows that marked points are
    // ignored rather than that 0 is the lowest.
    EXPECT_FLOAT_EQ(accessories::FloorOf(grid), 0);
}

TEST(ScanFile, TheDividerScalesBothAxes) {
    const auto read = ParseScanText(maptest::ExampleScan([](int, int) { return 1; }), 10);
    ASSERT_TRUE(read.grid);
    EXPECT_FLOAT_EQ(read.grid->x.back(), 100);
    EXPECT_FLOAT_EQ(read.grid->y.front(), -40);
}

// An axis with a single position spans nothing, and its size in the header is 0, yet the grid is
// accepted as long as both counts are at least 1.
TEST(ScanFile, OneLineAndOnePointGrids) {
    auto oneLine =
        ParseScanText(maptest::ScanText(1, 4, 100, 100, [](int, int iy) { return iy; }), 100);
    ASSERT_TRUE(oneLine.grid) << oneLine.problem;
    EXPECT_EQ(oneLine.grid->nX(), 1);
    EXPECT_EQ(oneLine.grid->nY(), 4);
    auto onePoint =
        ParseScanText(maptest::ScanText(3, 1, 100, 100, [](int ix, int) { return ix; }), 100);
    ASSERT_TRUE(onePoint.grid) << onePoint.problem;
    EXPECT_EQ(onePoint.grid->nX(), 3);
    EXPECT_EQ(onePoint.grid->nY(), 1);
}

struct BadScan {
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    std::string text;
    double divider;
};

class BadScanFiles : public ::testing::TestWithParam<BadScan> {};

// A refusal has two halves: the grid is absent and the problem text is filled, since callers print
// that text.
TEST_P(BadScanFiles, GiveNoGridAndSayWhy) {
    const auto read = ParseScanText(GetParam().text, GetParam().divider);
    EXPECT_FALSE(read.grid);
    EXPECT_FALSE(read.problem.empty());
}

// Well-formed text, so a case built on it fails because of the one thing it changes: the divider,
// or the records cut off halfway.
std::string Example() {
    return maptest::ExampleScan([](int, int) { return 5; });
}

// The counts must be checked before they are used for sizes: the two in HugeHeader overflow 64
// bits when multiplied. NotAGrid has the promised four records, but its X values 0, 0, 1, 2 are
// three different lines instead of two.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadScanFiles,
    ::testing::Values(
        BadScan{"StoppedScan", "0000,0000,0200,0080,3\r\n-1000,-400,5\r\n", 100},
        BadScan{"NoPoints", "0021,0000,0200,0080,3\r\n", 100},
        BadScan{"NoLines", "0000,0005,0200,0080,3\r\n", 100}, BadScan{"DividerZero", Example(), 0},
        BadScan{"Truncated", Example().substr(0, Example().size() / 2), 100},
        BadScan{"HeaderPromisesTooMuch", "9999,9999,0200,0080,3\r\n1,2,3\r\n", 100},
        BadScan{"HugeHeader", "9223372036854775807,9223372036854775807,0,0,3\r\n", 100},
        BadScan{"NotNumbers", "0002,0002,0,0,3\r\na,b,c\r\n1,2,3\r\n1,2,3\r\n1,2,3\r\n", 100},
        BadScan{"Empty", "", 100},
        // Four records that do not make a 2 x 2 grid.
        BadScan{"NotAGrid", "0002,0002,0,0,3\r\n0,0,1\r\n0,1,1\r\n1,2,1\r\n2,3,1\r\n", 100}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that cannot be opened is reported in the same form as bad text, so callers need one check
// for both.
TEST(ScanFile, AMissingFileCannotBeRead) {
    const auto read = accessories::ReadScanFile("/nonexistent/scan.txt", 100);
    EXPECT_FALSE(read.grid);
    EXPECT_FALSE(read.problem.empty());
}

TEST(ColourScale, LevelsFromTheSetting) {
    // Settings 3 to 7 give one level more than their number. The others here, negative or past the
    // end included, fall back to 8.
    const std::pair<int, int> cases[] = {{0, 8}, {2, 8}, {3, 4}, {4, 5}, {5, 6},
                                         {6, 7}, {7, 8}, {8, 8}, {-1, 8}};
    for (auto [setting, levels] : cases)
        EXPECT_EQ(accessories::LevelCount(setting), levels) << setting;
}

TEST(ColourScale, SettingThreeGivesFourColoursOverTheRange) {
    // The values include both ends of the range, so four levels lie 30 / 3 = 10 apart. Their
    // colours are the two coldest and the two hottest of the eight.
    const auto scale = accessories::MakeColourScale(3, 0, 30);
    EXPECT_EQ(scale.values, (std::vector<double>{0, 10, 20, 30}));
    EXPECT_EQ(scale.rgb, (std::vector<int>{0x23009B, 0x3349E3, 0xE34933, 0x9B0023}));
}

TEST(ColourScale, EightLevelsRunColdToHot) {
    const auto scale = accessories::MakeColourScale(0, 10, 80);
    ASSERT_EQ(scale.values.size(), 8u);
    // Eight levels leave seven gaps: (80 - 10) / 7 = 10, so the second value is 20.
    EXPECT_DOUBLE_EQ(scale.values[1], 20);
    EXPECT_EQ(scale.rgb, (std::vector<int>{0x23009B, 0x3349E3, 0x5DA5FC, 0x9FEAFE, 0xFEEA9F,
                                           0xFCA55D, 0xE34933, 0x9B0023}));
}

// The outer bytes change places and green stays. Since the scale is symmetric, a missed swap would
// still give valid colours, but with cold and hot exchanged.
TEST(ColourScale, TheGraphTakesBlueGreenRed) {
    EXPECT_EQ(accessories::RgbToBgr(0x23009B), 0x9B0023);
    EXPECT_EQ(accessories::RgbToBgr(0x3349E3), 0xE34933);
}

}  // namespace
