// The whole program on the spectrometer panel against qnl-devsim playing the
// two-LED source, with the stand-in spectrometer that sees the simulator's
// LEDs: a run as the operator starts it, down to the files and the graph.
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "accessories/spectra.h"
#include "accessories/spectrum_math.h"
#include "logging/logging.h"
#include "tests/program/whole_program.h"

namespace {

using programtest::WaitFor;

class SpectraProgram : public programtest::WholeProgramTest {
  protected:
    void SetUp() override {
        // Read by both the simulator (a child, so set first) and the stand-in.
        ::setenv("QNL_LED_STATE_FILE", leds_.c_str(), 1);
        StartSimulator("spectra");
        WriteConfig("[Section]\nKey=MAINUISPECTRA.UIR\nCOM_Port=9");
    }
    void TearDown() override {
        WholeProgramTest::TearDown();
        ::unsetenv("QNL_LED_STATE_FILE");
        std::filesystem::remove(leds_);
    }

    void Set(const std::string& name, int value) {
        tk::SetCtrlVal(program_->panel(), Ctrl(name), value);
    }

    // The wavelength of a spectrum file's highest point, and that point's value.
    static std::pair<double, double> Peak(const std::string& path) {
        std::ifstream in(path);
        std::string line;
        std::getline(in, line);  // the point count
        std::pair<double, double> peak{0, -1e9};
        double x = 0, y = 0;
        char comma = 0;
        while (in >> x >> comma >> y)
            if (y > peak.second) peak = {x, y};
        return peak;
    }

    std::string leds_ = (std::filesystem::temp_directory_path() /
                         ("qnl_spectra_leds_" + std::to_string(::getpid()) + ".txt"))
                            .string();
};

TEST_F(SpectraProgram, ATwoLedRunOfThreeCyclesSavesAndDrawsSixSpectra) {
    Start();
    auto& spectra = P().spectrometer;
    ASSERT_TRUE(
        WaitFor([&] { return sim_->Got("V:1") && spectra.state.load() == accessories::kIdle; }));
    const int panel = program_->panel();
    tk::SetCtrlVal(panel, Ctrl("SPC_PREF"), std::string("e2e"));
    Set("SPC_SYCL", 3);
    Set("SPC_TIMEBT", 1);
    // 200 ms for the simulator, a process of its own on a busy machine, to
    // switch its LEDs before each spectrum: the settling time of a slow source.
    for (const char* led : {"0", "1"}) {
        Set(std::string("SPC_INT_TIM") + led, 40);
        Set(std::string("SPC_SCN_AVRG") + led, 4);
    }
    Set("P_D_INQ_0", 80);
    Set("P_D_INQ_1", 50);

    tk::OperatorCommit(panel, Ctrl("SPC_1"));
    ASSERT_TRUE(WaitFor(
        [&] {
            return spectra.state.load() == accessories::kIdle &&
                   accessories::RunFiles(spectra).size() == 6;
        },
        std::chrono::seconds(20)));

    // The parameter file and six spectra in the prefix's folder.
    const auto folder = dir_ / "DATA" / "e2e";
    int parameters = 0, spectraFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        parameters += entry.path().extension() == ".txt";
        spectraFiles += entry.path().extension() == ".csv";
    }
    EXPECT_EQ(parameters, 1);
    EXPECT_EQ(spectraFiles, 6);

    // LED 0 (405 nm) alone in its spectra, LED 1 (530 nm) alone in its own:
    // the simulator had been told before each acquisition.
    const auto files = accessories::RunFiles(spectra);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto [nm, counts] = Peak(files[i]);
        EXPECT_NEAR(nm, i % 2 == 0 ? 405 : 530, 3) << files[i];
        EXPECT_GT(counts, 300) << files[i];
        EXPECT_TRUE(
            files[i].ends_with("_" + std::to_string(i) + "_" + std::to_string(i % 2) + ".csv"));
    }

    // The spectrum graph shows the six, within 250 .. 700 nm.
    for (int plot = 0; plot < 6; ++plot) {
        const int handle = P().graph.plotHandles[static_cast<std::size_t>(plot)];
        ASSERT_GE(handle, 0) << plot;
        std::vector<double> x, y;
        tk::GetPlotData(P().graph.panel, P().graph.graph, handle, x, y);
        ASSERT_FALSE(x.empty());
        EXPECT_GE(x.front(), 250);
        EXPECT_LE(x.back(), 700);
    }

    // "Calculate" on LED 0's part of the run: its three spectra's window
    // sums relative to the first, (1, 1), (2, p2/p1), (3, p3/p1).
    Set("SPC_WAVELENGTH_0", 405);
    Set("SPC_WIDTHW_0", 20);
    Set("SPC_WORKON_0", 1);
    std::vector<double> expected;
    for (std::size_t i = 0; i < files.size(); i += 2) {
        std::vector<double> x, y;
        int count = 0;
        ASSERT_EQ(
            logging::ReadTwoColumnFile(P().logFile, files[i], x, y, count,
                                       accessories::kSpectrumLowest, accessories::kSpectrumHighest),
            1);
        expected.push_back(accessories::WindowSum(x, y, 405, 20));
    }
    ASSERT_EQ(expected.size(), 3u);
    ASSERT_GT(expected[0], 0);
    tk::OperatorCommit(panel, Ctrl("SPC_CALCULATE_0"));
    accessories::ArithmeticRow row;
    ASSERT_TRUE(WaitFor([&] {
        tk::RunOnUiThreadAndWait([&] { row = P().spectrumArithmetic.rows[0]; });
        return row.y.size() == 3;
    }));
    EXPECT_EQ(row.x, (std::vector<double>{1, 2, 3}));
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(row.y[k], expected[k] / expected[0], 1e-9) << k;

    // The device was told both LEDs in turn and dark at the end.
    const auto powers = ReceivedStartingWith("P:");
    ASSERT_FALSE(powers.empty());
    EXPECT_EQ(powers.back(), "P:0,0");
}

}  // namespace
