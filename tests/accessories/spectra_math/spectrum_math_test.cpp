// The arithmetic over arrays and names: baseline, window sums, file names.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "accessories/spectrum_math.h"

namespace {

using accessories::Baseline;
using accessories::BaselineFileName;
using accessories::RunFilesOfLed;
using accessories::WindowSum;

// Checks the arithmetic against inputs small enough to work out by hand, handing plain vectors and
// strings to the functions, so no data file or panel is needed. In the baseline table an empty
// mean stands for a spectrum without a baseline, and the text of a row is printed when that row
// fails.
struct BaselineCase {
    const char* what;
    std::vector<double> x, y;
    std::optional<double> mean;
};

TEST(SpectrumMath, BaselineIsTheMeanBetween225And325UpToTheFirstPointAbove) {
    // The first row gives (2 + 4 + 6) / 3 = 4, because 400 lies outside the window. In the third,
    // 300 is inside the window but comes after 330, which has already ended the scan, so its 1000
    // must not reach the mean.
    const std::vector<BaselineCase> cases = {
        {"both ends count", {225, 275, 325, 400}, {2, 4, 6, 100}, 4.0},
        {"points below the window are left out", {200, 250, 300}, {50, 1, 3}, 2.0},
        {"the scan stops at the first point above 325", {250, 330, 300}, {10, 99, 1000}, 10.0},
        {"no point in the window: no baseline", {400, 500, 600}, {1, 2, 3}, std::nullopt},
        {"an empty file: no baseline", {}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<double> got = Baseline(c.x, c.y);
        // Presence is asserted first, so the value is compared only when both sides hold one.
        ASSERT_EQ(got.has_value(), c.mean.has_value()) << c.what;
        if (c.mean) EXPECT_DOUBLE_EQ(*got, *c.mean) << c.what;
    }
}

TEST(SpectrumMath, CorrectedFileGetsBKBeforeTheLastFourCharactersOfItsName) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/data/a.csv", "/data/aBK.csv"},
        {"run_00001_5_1.csv", "run_00001_5_1BK.csv"},
        {"/data/x.ab/abcd", "/data/x.ab/BKabcd"},
        // A name shorter than four characters never pushes "BK" into the folder.
        {"/data/ab", "/data/BKab"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(BaselineFileName(in), out) << in;
}

TEST(SpectrumMath, WindowSumTakesHalfTheWidthRoundedDownOnEachSide) {
    const std::vector<double> x = {494, 495, 498, 500, 502, 503, 505, 506, 499};
    const std::vector<double> y = {1000, 1, 2, 4, 8, 16, 32, 64, 1000};
    // 495 .. 505; the scan ends at 506, so the late 499 is not counted.
    EXPECT_DOUBLE_EQ(WindowSum(x, y, 500, 10), 1 + 2 + 4 + 8 + 16 + 32);
    // Width 5: 5 / 2 = 2, so 498 .. 502.
    EXPECT_DOUBLE_EQ(WindowSum(x, y, 500, 5), 2 + 4 + 8);
    // No point lies within 595 .. 605, and an empty window sums to 0.
    EXPECT_DOUBLE_EQ(WindowSum(x, y, 600, 10), 0);
}

TEST(SpectrumMath, RunFilesOfALedLeaveOutTheOtherLedsFiles) {
    const std::vector<std::string> run = {"p_00001_7_0_0.csv", "p_00001_7_1_1.csv",
                                          "p_00001_7_2_0.csv", "p_00001_7_3_1.csv"};
    // Both answers keep the order of the input list.
    EXPECT_EQ(RunFilesOfLed(run, 0),
              (std::vector<std::string>{"p_00001_7_0_0.csv", "p_00001_7_2_0.csv"}));
    EXPECT_EQ(RunFilesOfLed(run, 1),
              (std::vector<std::string>{"p_00001_7_1_1.csv", "p_00001_7_3_1.csv"}));
}

}  // namespace
