// A spectrometer run on the real spectrometer panel, bound by the engine, with
// a fake spectrometer that answers from the last "P" line that went out on the
// wire: a spectrum taken before the engine sent the LED powers shows it. The
// run's pauses are recorded instead of slept; a stand-in for the input thread
// runs the engine's send pass whenever the run waits for one.
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "accessories/spectra.h"
#include "logging/logging.h"
#include "tests/engine/engine_fixture.h"

namespace {

using accessories::Spectrometer;

// ---- the fake spectrometer -----------------------------------------------------

struct Acquisition {
    bool led0 = false, led1 = false;  // lit on the wire when it was taken
};

std::mutex g_lock;
std::shared_ptr<testsupport::FakeWire> g_wire;
std::vector<Acquisition> g_acquisitions;
std::vector<int> g_integrationUs;
std::size_t g_darkPoints = 5;
std::vector<double> g_w, g_v;

constexpr std::array<double, 5> kNm = {240, 300, 400, 500, 710};
constexpr double kDark = 7, kLed0 = 100, kLed1 = 200;

int Ok() {
    return 1;
}
int FakeConfigure(int, int, int, int us, int) {
    std::lock_guard lock(g_lock);
    g_integrationUs.push_back(us);
    return 1;
}

// Lit LEDs from the last "P:" line: its comma fields in index order.
Acquisition LastPowers() {
    Acquisition a;
    const auto lines = g_wire->Lines();
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (it->rfind("P:", 0) != 0) continue;
        std::stringstream fields(it->substr(2));
        std::string f0, f1;
        std::getline(fields, f0, ',');
        std::getline(fields, f1, ',');
        a.led0 = !f0.empty() && std::stod(f0) != 0;
        a.led1 = !f1.empty() && std::stod(f1) != 0;
        break;
    }
    return a;
}

int FakeAcquire() {
    const Acquisition a = LastPowers();
    std::lock_guard lock(g_lock);
    g_acquisitions.push_back(a);
    const bool dark = !a.led0 && !a.led1;
    const std::size_t n = dark ? g_darkPoints : kNm.size();
    g_w.assign(kNm.begin(), kNm.begin() + static_cast<long>(n));
    g_v.clear();
    for (std::size_t i = 0; i < n; ++i)
        g_v.push_back(kDark + static_cast<double>(i) + (a.led0 ? kLed0 : 0) + (a.led1 ? kLed1 : 0));
    return 1;
}

int FakeGraph(double** w, double** v, int* count) {
    std::lock_guard lock(g_lock);
    *w = g_w.data();
    *v = g_v.data();
    *count = static_cast<int>(g_v.size());
    return 1;
}

// ---- the fixture -----------------------------------------------------------------

struct Pause {
    int ms;
    int shown;  // SPC_TIME_WAIT_NEXT when the pause began
};

class SpectraRun : public enginetest::EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        {
            std::lock_guard lock(g_lock);
            g_wire = wire_;
            g_acquisitions.clear();
            g_integrationUs.clear();
            g_darkPoints = kNm.size();
        }
        logging::InitLogFile(log_);
        logging::InitGraph(graph_);
        accessories::InitSpectrometer(spectra_);
        spectra_.library = {nullptr, Ok, Ok, Ok, FakeConfigure, FakeAcquire, FakeGraph, Ok};
        spectra_.pause = [this](int ms) {
            std::lock_guard lock(pausesLock_);
            pauses_.push_back({ms, Number("SPC_TIME_WAIT_NEXT")});
            if (onPause_) onPause_();
        };
        spectra_.outputs.clearGraph = [this] { logging::ClearGraph(graph_); };
        spectra_.outputs.plot = [this](std::span<const double> x, std::span<const double> y,
                                       int index) {
            logging::PlotCurve(graph_, x, y, index, -1, accessories::kSpectrumFrom,
                               accessories::kSpectrumTo);
        };
        spectra_.outputs.writeSpectrum =
            [this](std::span<const double> x, std::span<const double> y, const std::string& path) {
                return logging::WriteTwoColumnFile(log_, x, y, path, accessories::kSpectrumFrom,
                                                   accessories::kSpectrumTo);
            };

        auto& around = context_.neighbours;
        using Match = engine::ControlOwners::Match;
        around.owners.Register("GRAPH", Match::Anywhere,
                               [this](engine::Binding&, int p, int c, const std::string& name) {
                                   return logging::TakeGraph(graph_, p, c, name);
                               });
        around.owners.Register("SPC_", Match::Prefix,
                               [this](engine::Binding& b, int p, int c, const std::string& name) {
                                   return accessories::TakeSpectrometerControl(spectra_, b, p, c,
                                                                               name);
                               });
        around.accessories.commandSent = [this] { accessories::SpectraCommandSent(spectra_); };
        panel_ = Bind("MAINUISPECTRA.UIR");
        ASSERT_EQ(spectra_.state.load(), accessories::kIdle);
        ASSERT_EQ(spectra_.workerStarted.load(), 1);
    }

    void TearDown() override {
        StopSender();
        accessories::StopSpectra(spectra_);
        EXPECT_TRUE(testsupport::WaitFor([&] { return spectra_.workerStarted.load() == 0; }));
        EngineTest::TearDown();
    }

    // What the input thread does for the run: a send pass when it asks for one.
    void StartSender() {
        sender_ = std::thread([this] {
            while (!stopSender_.load()) {
                if (spectra_.state.load() == accessories::kWaitingForSend)
                    engine::SendInCommands(context_);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void StopSender() {
        stopSender_.store(true);
        if (sender_.joinable()) sender_.join();
    }

    int Ctrl(const std::string& name) { return Id(panel_, name); }
    int Number(const std::string& name) {
        int v = 0;
        tk::GetCtrlVal(panel_, tk::GetCtrlByName(panel_, name), v);
        return v;
    }
    void Set(const std::string& name, int value) { tk::SetCtrlVal(panel_, Ctrl(name), value); }

    // Both LEDs lit, settling 1000 ms each, `cycles` cycles 10 s apart.
    void Configure(int cycles, const std::string& prefix = "run") {
        tk::SetCtrlVal(panel_, Ctrl("SPC_PREF"), prefix);
        Set("SPC_SYCL", cycles);
        Set("SPC_TIMEBT", 10);
        for (const char* led : {"0", "1"}) {
            Set(std::string("SPC_SCN_AVRG") + led, 1);
            Set(std::string("SPC_INT_TIM") + led, 500);
        }
        Set("P_D_INQ_0", 60);
        Set("P_D_INQ_1", 30);
    }

    // Presses a start control ("Start Experiment") and lets the run go to its end.
    void RunToEnd(const std::string& start = "SPC_1") {
        StartSender();
        tk::OperatorCommit(panel_, Ctrl(start));
        // The press asked for the run at once; idle again is its end.
        ASSERT_TRUE(
            fe_->runUntil([&] { return spectra_.state.load() == accessories::kIdle; }, 8000));
    }

    // Console lines are the run's own report of its steps.
    std::string Shown(const std::string& start) {
        std::lock_guard lock(consoleLock_);
        for (const auto& line : console_)
            if (line.rfind(start, 0) == 0) return line;
        return {};
    }
    void RecordConsole() {
        spectra_.outputs.console = [this](const std::string& text) {
            std::lock_guard lock(consoleLock_);
            console_.push_back(text);
        };
    }

    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path RunFolder(const std::string& prefix = "run") const {
        return dir_ / "DATA" / prefix;
    }

    Spectrometer spectra_;
    logging::LogFile log_;
    logging::Graph graph_;
    int panel_ = 0;
    std::mutex pausesLock_;
    std::vector<Pause> pauses_;
    std::function<void()> onPause_;
    std::mutex consoleLock_;
    std::vector<std::string> console_;
    std::thread sender_;
    std::atomic<bool> stopSender_{false};
};

TEST_F(SpectraRun, ThreeCyclesOfTwoLedsWaitTheIntervalLessTheSettlingAndSaveSixSpectra) {
    RecordConsole();
    Configure(3);
    RunToEnd();

    // Each cycle: LED 0 background and spectrum, the 10 ms gap, LED 1's two;
    // before cycles 1 and 2 the rest of the 10 s, counted down on the panel.
    const std::vector<int> cycle = {1000, 1000, 10, 1000, 1000};
    const std::vector<int> countDown = {1000, 1000, 1000, 1000, 1000, 990};
    std::vector<int> ms, shown;
    for (const Pause& p : pauses_) {
        ms.push_back(p.ms);
        shown.push_back(p.shown);
    }
    std::vector<int> expected = cycle;
    for (int c = 1; c < 3; ++c) {
        expected.insert(expected.end(), countDown.begin(), countDown.end());
        expected.insert(expected.end(), cycle.begin(), cycle.end());
    }
    EXPECT_EQ(ms, expected);
    const std::vector<int> shownInCycle = {0, 0, 0, 0, 0};
    const std::vector<int> shownInCountDown = {0, 4, 3, 2, 1, 0};
    std::vector<int> expectedShown = shownInCycle;
    for (int c = 1; c < 3; ++c) {
        expectedShown.insert(expectedShown.end(), shownInCountDown.begin(), shownInCountDown.end());
        expectedShown.insert(expectedShown.end(), shownInCycle.begin(), shownInCycle.end());
    }
    EXPECT_EQ(shown, expectedShown);
    EXPECT_EQ(Number("SPC_TIME_WAIT_NEXT"), 0);

    // Every spectrum was taken with the LEDs the wire had last been told.
    {
        std::lock_guard lock(g_lock);
        ASSERT_EQ(g_acquisitions.size(), 12u);
        for (std::size_t i = 0; i < 12; i += 4) {
            EXPECT_FALSE(g_acquisitions[i].led0 || g_acquisitions[i].led1) << i;
            EXPECT_TRUE(g_acquisitions[i + 1].led0 && !g_acquisitions[i + 1].led1) << i;
            EXPECT_FALSE(g_acquisitions[i + 2].led0 || g_acquisitions[i + 2].led1) << i;
            EXPECT_TRUE(!g_acquisitions[i + 3].led0 && g_acquisitions[i + 3].led1) << i;
        }
        EXPECT_EQ(g_integrationUs, std::vector<int>(6, 500000));
    }
    // The run ends with the LEDs dark on the wire and the operator's powers
    // back in their controls, the start buttons awake again.
    EXPECT_FALSE(LastPowers().led0 || LastPowers().led1);
    EXPECT_EQ(Number("P_D_INQ_0"), 60);
    EXPECT_EQ(Number("P_D_INQ_1"), 30);
    EXPECT_EQ(tk::GetCtrlAttrInt(panel_, Ctrl("SPC_1"), tk::Attr::Dimmed), 0);

    // Files: LED n of cycle c is plot n + 2c and names its file so.
    const auto files = accessories::RunFiles(spectra_);
    ASSERT_EQ(files.size(), 6u);
    const std::string stamp = "_00001_" + std::to_string(spectra_.rawtime);
    const std::string base = (RunFolder() / "run").string() + stamp;
    for (int c = 0; c < 3; ++c) {
        for (int n = 0; n < 2; ++n) {
            const std::string name =
                base + "_" + std::to_string(n + 2 * c) + "_" + std::to_string(n) + ".csv";
            EXPECT_EQ(files[static_cast<std::size_t>(2 * c + n)], name);
            // Background taken off; only 250 .. 700 nm kept; the count is the whole spectrum's.
            const char* value = n == 0 ? "100.00" : "200.00";
            EXPECT_EQ(Read(name), std::string("5\n300.00,") + value + "\n400.00," + value +
                                      "\n500.00," + value + "\n");
            const int plot = graph_.plotHandles[static_cast<std::size_t>(n + 2 * c)];
            ASSERT_GE(plot, 0);
            std::vector<double> x, y;
            tk::GetPlotData(graph_.panel, graph_.graph, plot, x, y);
            EXPECT_EQ(x, (std::vector<double>{300, 400, 500}));
        }
    }
    EXPECT_EQ(Shown("nmPixels=5,NmLoop=2,LedNum=1,File="),
              "nmPixels=5,NmLoop=2,LedNum=1,File=" + files[5]);
    EXPECT_EQ(Read(base + ".txt"),
              "Dark_0=1\nScanAvg_0=1\nDetect_0=1\nIntegration Time_0=500\nBox Width_0=1\n"
              "POWER_0=60\n"
              "Dark_1=1\nScanAvg_1=1\nDetect_1=1\nIntegration Time_1=500\nBox Width_1=1\n"
              "POWER_1=30\n");
}

TEST_F(SpectraRun, ABackgroundShorterThanTheSpectrumCorrectsOnlyItsOwnLength) {
    g_darkPoints = 3;  // 240, 300, 400 nm
    Configure(1);
    Set("P_D_INQ_1", 0);
    RunToEnd();
    const auto files = accessories::RunFiles(spectra_);
    ASSERT_EQ(files.size(), 1u);
    // 500 nm had no background point: it keeps the dark level under the light.
    EXPECT_EQ(Read(files[0]), "5\n300.00,100.00\n400.00,100.00\n500.00,110.00\n");
}

TEST_F(SpectraRun, EachStartControlStartsTheSameRunWhileIdle) {
    // "Start Experiment", "Take BackGround" and the "Save to File" check box.
    const char* starts[] = {"SPC_1", "SPC_2", "SPC_1SAVE_FILE"};
    for (int i = 0; i < 3; ++i) {
        Configure(1, "start" + std::to_string(i));
        RunToEnd(starts[i]);
        StopSender();
        stopSender_.store(false);
        EXPECT_EQ(accessories::RunFiles(spectra_).size(), 2u) << starts[i];
        EXPECT_EQ(spectra_.runCounter, i + 1);
    }
}

TEST_F(SpectraRun, StartPressedDuringARunDoesNothing) {
    Configure(1);
    std::vector<int> statesAfterPress;
    onPause_ = [&] {
        if (!statesAfterPress.empty()) return;
        tk::RunOnUiThreadAndWait([&] {
            for (const char* start : {"SPC_1", "SPC_2", "SPC_1SAVE_FILE"}) {
                tk::CallCtrlCallback(panel_, Ctrl(start), tk::EVENT_COMMIT, 0, 0);
                statesAfterPress.push_back(spectra_.state.load());
            }
        });
    };
    RunToEnd();
    for (const int state : statesAfterPress) EXPECT_GE(state, accessories::kRunning);
    EXPECT_EQ(statesAfterPress.size(), 3u);
    // One run: its parameter file and its two spectra, nothing more.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(RunFolder()),
                            std::filesystem::directory_iterator{}),
              3);
}

TEST_F(SpectraRun, APrefixThatIsEmptyOrLeavesTheDataFolderIsRefused) {
    struct Case {
        const char* prefix;
        const char* message;
    };
    const Case cases[] = {
        {"  ", "You must give PrefixFileName "},
        {"../x", "The prefix names a folder inside DATA"},
        {"a/b", "The prefix names a folder inside DATA"},
    };
    for (const Case& c : cases) {
        fe_->clearShown();
        Configure(1, c.prefix);
        RunToEnd();
        const auto shown = fe_->shown();
        ASSERT_EQ(shown.size(), 1u) << c.prefix;
        EXPECT_EQ(shown[0].title, "Spectrum");
        EXPECT_EQ(shown[0].text.rfind(c.message, 0), 0u) << shown[0].text;
        EXPECT_EQ(tk::GetCtrlAttrInt(panel_, Ctrl("SPC_1"), tk::Attr::Dimmed), 0);
        StopSender();
        stopSender_.store(false);
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "x"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "DATA" / "a"));
    EXPECT_TRUE(accessories::RunFiles(spectra_).empty());
    std::lock_guard lock(g_lock);
    EXPECT_TRUE(g_acquisitions.empty());
}

TEST_F(SpectraRun, QuitEndsAWorkerThatWaitsForASendPassThatWillNotCome) {
    Configure(1);
    tk::OperatorCommit(panel_, Ctrl("SPC_1"));  // no sender: the exchange is gone
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return spectra_.state.load() == accessories::kWaitingForSend; }));
    accessories::StopSpectra(spectra_);
    EXPECT_TRUE(testsupport::WaitFor([&] { return spectra_.workerStarted.load() == 0; }));
    EXPECT_EQ(spectra_.state.load(), accessories::kIdle);
    std::lock_guard lock(g_lock);
    EXPECT_TRUE(g_acquisitions.empty());
}

}  // namespace
