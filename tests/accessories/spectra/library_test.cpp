// Loading the spectrometer library, and the stand-in library the build ships.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "accessories/spectrometer_library.h"

namespace {

namespace fs = std::filesystem;
using accessories::LoadSpectrometerLibrary;
using accessories::SpectrometerLibrary;

TEST(SpectrometerLibrary, ALibraryWithoutOneEntryPointIsNotTaken) {
    // Without this check a missing file would also make the load fail, and the test would pass for
    // the wrong reason.
    ASSERT_TRUE(fs::exists(fs::path(QNL_MISSING_ENTRY_DIR) / "SpectrumDll.so"));
    SpectrometerLibrary library;
    EXPECT_FALSE(LoadSpectrometerLibrary(library, QNL_MISSING_ENTRY_DIR));
    EXPECT_FALSE(library.Complete());
    // A refused library leaves no handle behind, so the object can be used for another attempt.
    EXPECT_EQ(library.library, nullptr);
}

TEST(SpectrometerLibrary, OnlyAnAbsoluteFolderIsLookedIn) {
    SpectrometerLibrary library;
    EXPECT_FALSE(LoadSpectrometerLibrary(library, ""));
    // The working folder holds the library, and is still not searched.
    const fs::path before = fs::current_path();
    // The working folder belongs to the whole process. The check that follows is an EXPECT, so the
    // old folder is put back even when it fails.
    fs::current_path(QNL_BIN_DIR);
    EXPECT_FALSE(LoadSpectrometerLibrary(library, "."));
    fs::current_path(before);
    EXPECT_FALSE(LoadSpectrometerLibrary(library, "/nonexistent-folder"));
    EXPECT_TRUE(LoadSpectrometerLibrary(library, QNL_BIN_DIR));
    EXPECT_TRUE(library.Complete());
}

TEST(SpectrometerLibrary, TheProgramFolderIsTheExecutablesOwn) {
    // Both sides are made canonical, so that a symbolic link in either path makes no difference.
    EXPECT_EQ(fs::canonical(accessories::ExecutableFolderOnly()), fs::canonical(QNL_BIN_DIR));
    EXPECT_EQ(accessories::SpectrometerLibraryFile(), "SpectrumDll.so");
}

// The stand-in draws the simulator's lit LEDs as peaks at their wavelengths.
class StandIn : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(LoadSpectrometerLibrary(lib_, QNL_BIN_DIR));
        ::setenv("QNL_LED_STATE_FILE", state_.c_str(), 1);
        ASSERT_EQ(lib_.init(), 1);
        ASSERT_EQ(lib_.open(), 1);
    }
    void TearDown() override {
        lib_.close();
        ::unsetenv("QNL_LED_STATE_FILE");
        // Removing a file that was never written is no error, so a test need not call Leds.
        fs::remove(state_);
    }

    // Replaces the whole file with lines of wavelength and power. The temporary stream closes at
    // the end of the statement, so the text is on disk before the next acquisition.
    void Leds(const std::string& text) { std::ofstream(state_) << text; }

    // Counts at `nm` of one acquisition (dark corrected, no averaging).
    double At(double nm, int integrationMs, int boxWidth = 0) {
        // The library takes microseconds: 20 ms is passed as 20000.
        lib_.configure(1, 1, 1, integrationMs * 1000, boxWidth);
        EXPECT_EQ(lib_.acquire(), 1);
        double* w = nullptr;
        double* v = nullptr;
        int m = 0;
        EXPECT_EQ(lib_.scannedGraph(&w, &v, &m), 1);
        EXPECT_GT(m, 500);
        EXPECT_LE(w[0], 250.0);
        EXPECT_GE(w[m - 1], 700.0);
        // Finds the first point at or above nm, which needs ascending wavelengths. The range
        // checked above, up to at least 700, keeps the index inside the array for the wavelengths
        // used here.
        const auto i = std::lower_bound(w, w + m, nm) - w;
        // Copied before freeGraph, since the arrays belong to the library and must not be read
        // after it.
        const double value = v[i];
        lib_.freeGraph();
        return value;
    }

    SpectrometerLibrary lib_;
    // The process id keeps test programs that run at the same time off each other's file.
    std::string state_ =
        (fs::temp_directory_path() / ("qnl_standin_" + std::to_string(::getpid()) + ".txt"))
            .string();
};

TEST_F(StandIn, PeaksFollowTheLedPowersAndTheIntegrationTime) {
    Leds("405 4095\n530 0\n");
    // Reference for the ratios below: full power, 4095, at 20 ms.
    const double full = At(405, 20);
    EXPECT_GT(full, 3000);
    EXPECT_LT(std::abs(At(530, 20)), 100);  // dark: only noise around 0
    // Twice the integration time gives twice the counts at the same power.
    EXPECT_NEAR(At(405, 40) / full, 2.0, 0.1);

    Leds("405 2048\n530 4095\n");
    // 2048 of 4095 is half the power, and so half the counts.
    EXPECT_NEAR(At(405, 20) / full, 0.5, 0.05);
    EXPECT_GT(At(530, 20), 3000);
}

TEST_F(StandIn, WithoutTheSimulatorEveryLedIsDark) {
    ::unsetenv("QNL_LED_STATE_FILE");
    EXPECT_LT(std::abs(At(405, 20)), 100);
}

}  // namespace
