// The names, files and waits of a spectrometer run.
#include <gtest/gtest.h>

#include "accessories/spectra.h"

namespace {

using accessories::WaitStep;

TEST(SpectraWait, TheCountDownShowsWholeSecondsThenZeroAfterTheRest) {
    struct Case {
        int remainingMs;
        // Each step is the time to wait in ms and the seconds shown meanwhile, which are the whole
        // seconds left once that step is over.
        std::vector<WaitStep> steps;
    };
    const Case cases[] = {
        // 3 cycles, 10 s apart, 1000 ms settling for both LEDs: 10000 - (2000 + 10 + 2000).
        {10000 - (2 * accessories::SettlingMs(1, 500) + 10 + 2 * accessories::SettlingMs(1, 500)),
         {{1000, 4}, {1000, 3}, {1000, 2}, {1000, 1}, {1000, 0}, {990, 0}}},
        {1000, {{1000, 0}}},
        {1001, {{1000, 0}, {1, 0}}},
        {0, {{0, 0}}},
        // A cycle longer than the interval: the next one starts at once.
        {-250, {{0, 0}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(accessories::WaitSteps(c.remainingMs), c.steps) << c.remainingMs;
}

TEST(SpectraFiles, PlotAndFileIndexesCountTwoPerCycle) {
    // The prefix serves twice, as the folder and as the start of each file name.
    const std::string base = accessories::FileBase("/p/DATA", "run");
    EXPECT_EQ(base, "/p/DATA/run/run");
    // The index is LED + 2 * cycle, here 1 + 2 * 2 = 5.
    EXPECT_EQ(accessories::PlotIndex(1, 2), 5);
    EXPECT_EQ(accessories::PlotIndex(0, 0), 0);
    EXPECT_EQ(accessories::SpectrumFileName(base, 7, 1700000000u, 1, 2),
              "/p/DATA/run/run_00007_1700000000_5_1.csv");
    EXPECT_EQ(accessories::SpectrumFileName(base, 7, 1700000000u, 0, 0),
              "/p/DATA/run/run_00007_1700000000_0_0.csv");
    // 4000000000 is beyond a signed 32-bit number, so the time stamp must not pass through one.
    EXPECT_EQ(accessories::ParameterFileName(base, 12, 4000000000u),
              "/p/DATA/run/run_00012_4000000000.txt");
}

TEST(SpectraFiles, ParameterTextHasSixLinesPerLedSettingsThenPower) {
    EXPECT_EQ(accessories::ParameterText({{{1, 2, 0, 50, 3}, {0, 4, 1, 20, 1}}}, {2048, 0}),
              "Dark_0=1\nScanAvg_0=2\nDetect_0=0\nIntegration Time_0=50\nBox Width_0=3\n"
              "POWER_0=2048\n"
              "Dark_1=0\nScanAvg_1=4\nDetect_1=1\nIntegration Time_1=20\nBox Width_1=1\n"
              "POWER_1=0\n");
}

TEST(SpectraFiles, APrefixNamesOneFolderInsideTheDataFolder) {
    struct Case {
        const char* typed;
        const char* clean;
        bool refused;
    };
    const Case cases[] = {
        {"run  ", "run", false}, {"", "", false},        {"   ", "", false},
        {"a..b", "a..b", false}, {"../x", "../x", true}, {"..", "..", true},
        {".", ".", true},        {"a/b", "a/b", true},   {"a\\b", "a\\b", true},
        {"/tmp", "/tmp", true},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of what is expected, so a CleanPrefix that left it unset would
        // fail.
        bool refused = !c.refused;
        // Trailing blanks go first. An empty result is not refused here, and dots are fine inside
        // a name: "a..b" passes, ".." does not.
        EXPECT_EQ(accessories::CleanPrefix(c.typed, refused), c.clean) << c.typed;
        EXPECT_EQ(refused, c.refused) << c.typed;
    }
}

}  // namespace
