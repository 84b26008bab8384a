// The four arithmetic buttons pressed on the spectrometer panel, with the
// arithmetic wired to the log module and the spectrum graph as the program
// wires it: files written and read back, series, plots and messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "accessories/spectrum_math.h"
#include "app/program.h"
#include "logging/logging.h"
#include "panels/headless.h"
#include "panels/toolkit.h"
#include "tests/support/program_folder.h"

namespace {

namespace fs = std::filesystem;

// A spectrum from 230 to 720 nm in 5 nm steps: `base` everywhere, plus
// `peak` from 495 to 505 nm.
std::string SpectrumText(double base, double peak) {
    // The peak covers exactly three points, 495, 500 and 505, which is what the expected sums rest
    // on: base 10 and peak 100 give 3 * 110 = 330 in a 500 +- 5 nm window.
    std::ostringstream out;
    // The first line holds the number of points, so it must follow the loop bounds: (720 - 230) /
    // 5 + 1 = 99.
    out << 99 << "\n";
    for (int w = 230; w <= 720; w += 5)
        out << w << ".00," << base + (w >= 495 && w <= 505 ? peak : 0) << "\n";
    return out.str();
}

// Loads the real panel on a headless front end and drives it the way an operator would: a test
// writes spectra to its own folder, queues the answer to a file dialog, sets controls and commits
// buttons, then looks at rows, plots, popups and files. GoogleTest builds a new fixture for each
// test, so rows, chosen files and recorded requests do not carry over between tests, though they
// do add up within one.
class ArithmeticButtonsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The toolkit takes ownership of the front end, so the raw pointer is taken before the
        // move; the tests need it later to queue answers and read popups.
        auto fe = std::make_unique<tk::HeadlessFrontEnd>();
        fe_ = fe.get();
        ASSERT_EQ(tk::Init(std::move(fe), std::string(QNL_BIN_DIR) + "/definitions"), 0);
        app::WireProgram(program_);
        logging::InitLogFile(program_.logFile);
        logging::InitGraph(program_.graph);
        accessories::ClearRows(program_.spectrumArithmetic);
        panel_ = tk::LoadPanel(0, "MAINUISPECTRA.UIR", 1);
        ASSERT_GT(panel_, 0);
        // Each control is offered by its constant name, so the buttons are bound through the panel
        // definition and not by fixed ids. The graph is picked out here by name, and the assertion
        // after the loop catches a definition in which it was not found.
        for (int c : tk::ControlIds(panel_)) {
            const std::string name = tk::GetCtrlConstantName(panel_, c);
            if (name == "GRAPH_SPC") logging::TakeGraph(program_.graph, panel_, c, name);
            accessories::TakeArithmeticButton(program_.spectrumArithmetic, panel_, c, name);
        }
        ASSERT_GT(program_.graph.panel, 0);
        // Records every request that reaches the responder and returns false, leaving the answer
        // to what a test has queued with pushAnswer. The lambda holds this, so the fixture has to
        // outlive the toolkit session that TearDown closes.
        fe_->setResponder([this](const tk::PopupRequest& r, tk::PopupAnswer&) {
            requests_.push_back(r);
            return false;
        });
    }

    void TearDown() override { tk::Close(); }

    std::string Path(const std::string& name) const { return (folder_.path() / name).string(); }
    std::string Spectrum(const std::string& name, double base, double peak) const {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed to a button. Binary mode keeps the line ends as they
        // were built.
        std::ofstream(Path(name), std::ios::binary) << SpectrumText(base, peak);
        return Path(name);
    }
    // Binary mode lets tests compare exact bytes. A file that cannot be opened reads as an empty
    // string, so a missing output shows up as a failed comparison.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The operator picks these files (the graph's "Add File").
    void Choose(const std::vector<std::string>& files) {
        // The answer has to be queued before ChooseFiles opens its dialog. A later call replaces
        // the earlier choice, which the tests use to feed LED 0 and LED 1 from different files.
        fe_->pushAnswer({tk::kExistingFileSelected, "", files});
        ASSERT_GT(logging::ChooseFiles(program_.logFile), 0);
    }
    void Set(const std::string& name, int value) {
        tk::SetCtrlVal(panel_, tk::GetCtrlByName(panel_, name), value);
    }
    void Press(const std::string& name) {
        const int control = tk::GetCtrlByName(panel_, name);
        // An assertion in a helper leaves only the helper: with an unknown name nothing is
        // pressed, the failure is recorded, and the calling test runs on.
        ASSERT_GT(control, 0) << name;
        tk::OperatorCommit(panel_, control);
    }
    // "Calculate" for one LED: window 500 +- 5 nm, from the last run or the chosen files.
    void Calculate(int led, bool lastRun) {
        // The LED number completes the control names, so LED 1 uses SPC_WAVELENGTH_1,
        // SPC_CALCULATE_1 and so on. All three settings are in place before the press because the
        // button reads them from the panel.
        const std::string n = std::to_string(led);
        Set("SPC_WAVELENGTH_" + n, 500);
        Set("SPC_WIDTHW_" + n, 10);
        Set("SPC_WORKON_" + n, lastRun ? 1 : 0);
        Press("SPC_CALCULATE_" + n);
    }

    // Rows 0 and 1 hold the series of the two LEDs and row 2 their ratio. The reference is to the
    // live record, so it shows the effect of later presses.
    const accessories::ArithmeticRow& Row(int i) const {
        return program_.spectrumArithmetic.rows[static_cast<std::size_t>(i)];
    }
    // The points of plot `index` on the spectrum graph; false when none is drawn.
    bool PlotOf(int index, std::vector<double>& x, std::vector<double>& y, int* colour = nullptr) {
        const logging::Graph& g = program_.graph;
        const int handle = g.plotHandles[static_cast<std::size_t>(index)];
        // A negative handle marks an index with no plot; x, y and colour then keep whatever they
        // held before the call.
        if (handle < 0) return false;
        if (colour) {
            tk::AttrValue v;
            tk::GetPlotAttribute(g.panel, g.graph, handle, tk::PlotAttr::Color, v);
            *colour = static_cast<int>(std::get<long long>(v));
        }
        return tk::GetPlotData(g.panel, g.graph, handle, x, y) == tk::kOk;
    }
    std::vector<tk::ShownPopup> Messages() const {
        // Returns a copy holding message popups only, so file dialogs do not upset the counts. A
        // copy taken earlier does not grow; call again after further presses.
        std::vector<tk::ShownPopup> out;
        for (const auto& p : fe_->shown())
            if (p.kind == tk::PopupRequest::Message) out.push_back(p);
        return out;
    }
    // The six spectrum files of a two-LED run of three cycles, as the run
    // names them (plot index n + 2c, LED n); peaks give LED 0 100, 200, 300
    // and LED 1 10, 20, 40.
    std::vector<std::string> RunFiles(bool led0, bool led1) {
        // The base is 0 in these files, so a window sum is three times the peak: LED 0 gives 300,
        // 600, 900 and LED 1 gives 30, 60, 120. Divided by the first sum they become 1, 2, 3 and
        // 1, 2, 4.
        const double peaks[2][3] = {{100, 200, 300}, {10, 20, 40}};
        std::vector<std::string> files;
        for (int c = 0; c < 3; ++c)
            for (int n = 0; n < 2; ++n) {
                // Skipping a dark LED leaves the other LED's indexes as they are: with LED 0 out,
                // the names still carry 1, 3 and 5.
                if ((n == 0 && !led0) || (n == 1 && !led1)) continue;
                const std::string name =
                    "p_00001_77_" + std::to_string(n + 2 * c) + "_" + std::to_string(n) + ".csv";
                files.push_back(Spectrum(name, 0, peaks[n][c]));
            }
        return files;
    }

    testsupport::ProgramFolder folder_{testsupport::TestFolderName("qnl_arith_"),
                                       testsupport::ProgramFolder::Definitions::None};
    // Not owned; the front end belongs to the toolkit from Init on.
    tk::HeadlessFrontEnd* fe_ = nullptr;
    // The test's own program records, wired as main() wires them.
    app::Program program_;
    int panel_ = 0;
    std::vector<tk::PopupRequest> requests_;
};

// The correction puts each BK path in the chosen list in place of the raw file, and this is how
// the next Calculate comes to read corrected data without a new choice.
TEST_F(ArithmeticButtonsTest, FitToZeroWritesBKFilesThatTheNextCalculateUses) {
    const std::string a = Spectrum("a.csv", 10, 100);
    const std::string b = Spectrum("b.csv", 40, 50);
    Choose({a, b});
    Press("SPC_LINE_SUB");

    EXPECT_EQ(logging::FileNames(program_.logFile),
              (std::vector<std::string>{Path("aBK.csv"), Path("bBK.csv")}));
    // 250 .. 700 nm in 5 nm steps, baseline gone.
    const std::string text = Read(Path("aBK.csv"));
    // Four points go at each end, 230 to 245 and 705 to 720, so the count drops from 99 to 91.
    EXPECT_EQ(text.substr(0, text.find('\n')), "91");
    EXPECT_NE(text.find("\n250.00,0.00\n"), std::string::npos);
    EXPECT_NE(text.find("\n500.00,100.00\n"), std::string::npos);
    EXPECT_EQ(text.find("245.00"), std::string::npos);
    std::vector<double> x, y;
    ASSERT_TRUE(PlotOf(1, x, y));
    EXPECT_EQ(x.front(), 250);
    EXPECT_EQ(x.back(), 700);
    EXPECT_EQ(y.front(), 0);

    // Raw files would give (3 * 90) / (3 * 110); the corrected ones 150 / 300.
    Calculate(0, false);
    // Points are numbered from 1 in the order of the chosen files.
    EXPECT_EQ(Row(0).x, (std::vector<double>{1, 2}));
    ASSERT_EQ(Row(0).y.size(), 2u);
    EXPECT_DOUBLE_EQ(Row(0).y[0], 1.0);
    EXPECT_DOUBLE_EQ(Row(0).y[1], 0.5);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ArithmeticButtonsTest, AFileWithoutBaselinePointsIsSkippedWithAMessage) {
    const std::string blue = Path("blue.csv");
    std::ofstream(blue, std::ios::binary) << "3\n400.00,5\n500.00,9\n600.00,5\n";
    const std::string a = Spectrum("a.csv", 10, 100);
    Choose({blue, a});
    Press("SPC_LINE_SUB");

    const auto shown = Messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Fit To 0");
    EXPECT_NE(shown[0].text.find(blue), std::string::npos);
    EXPECT_FALSE(fs::exists(Path("blueBK.csv")));
    // The skipped file keeps its raw path and its place in the list. Plot indexes follow that
    // place too: index 0 stays empty and a.csv is drawn at 1, not moved up.
    EXPECT_EQ(logging::FileNames(program_.logFile),
              (std::vector<std::string>{blue, Path("aBK.csv")}));
    std::vector<double> x, y;
    EXPECT_FALSE(PlotOf(0, x, y));
    EXPECT_TRUE(PlotOf(1, x, y));
}

TEST_F(ArithmeticButtonsTest, CalculateOnTheLastRunDivideAndSave) {
    std::vector<std::string> run = RunFiles(true, true);
    // A file of the run that has gone since: told, and left out of the series.
    run.push_back(Path("p_00001_77_6_0.csv"));
    program_.spectrumArithmetic.services.lastRunFiles = [run] { return run; };

    Calculate(0, true);
    Calculate(1, true);
    const auto shown = Messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Fails open FIle");
    EXPECT_EQ(shown[0].text, run.back() + "\r\ncannot be read");
    EXPECT_EQ(Row(0).x, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(Row(0).y, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(Row(1).y, (std::vector<double>{1, 2, 4}));
    std::vector<double> x, y;
    int colour = 0;
    ASSERT_TRUE(PlotOf(1, x, y, &colour));
    EXPECT_EQ(y, (std::vector<double>{1, 2, 4}));
    EXPECT_EQ(colour, logging::kGraphColours[3]);

    Press("SPC_DEVIDE_0_1");
    // Point by point, row 0 over row 1: 1/1, 2/2 and 3/4.
    EXPECT_EQ(Row(2).y, (std::vector<double>{1, 1, 0.75}));
    ASSERT_TRUE(PlotOf(2, x, y, &colour));
    EXPECT_EQ(x, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(colour, logging::kGraphColours[4]);

    const std::string saved = Path("series.csv");
    fe_->pushAnswer({tk::kNewFileSelected, "", {saved}});
    Press("SPC_WRITE_ARIT");
    ASSERT_FALSE(requests_.empty());
    const tk::PopupRequest& dialog = requests_.back();
    EXPECT_EQ(dialog.kind, tk::PopupRequest::FileSelect);
    EXPECT_EQ(dialog.title, "New log file");
    EXPECT_EQ(dialog.defaultDir, folder_.path().string() + "/DATA/");
    EXPECT_EQ(dialog.defaultName, "*.csv");
    // The first line is the number of points; the columns are the point number, LED 0, LED 1 and
    // the ratio.
    EXPECT_EQ(Read(saved), "3\n 1.00,1.00,1.00,1.00\n 2.00,2.00,2.00,1.00\n 3.00,3.00,4.00,0.75\n");
}

// Bad versions of a chosen spectrum: "Fit To 0" and "Calculate" name the file
// and the fault, and no corrected copy is written over the one the operator
// already has. A byte-order mark is read past, and a cut file gives the
// spectrum up to its last complete line.
TEST_F(ArithmeticButtonsTest, BadSpectrumFilesAreNamedWithTheirFaultAndNothingIsOverwritten) {
    const std::string good = SpectrumText(10, 100);
    std::string utf16 = "\xFF\xFE";
    // The braces build a two-character string, the byte and a zero, which after FF FE is
    // little-endian UTF-16. The text is therefore full of zero bytes as well, and the expected
    // fault requires the encoding to be recognised before zero bytes are reported.
    for (char c : good) utf16 += std::string{c, '\0'};
    const struct {
        const char* name;
        std::string content;
        const char* fault;  // nullptr: read
    } cases[] = {
        {"truncated", good.substr(0, good.find("\n500.00") + 4), nullptr},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + good, nullptr},
        {"oversized", good + std::string(16 * 1024 * 1024, '\n'), "is larger than 16 MB"},
        {"zero bytes", good.substr(0, 20) + std::string(4, '\0') + good.substr(20),
         "holds binary data (zero bytes)"},
        {"UTF-16", utf16, "is UTF-16 text"},
        {"empty", "", "is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fe_->clearShown();
        const std::string bad = Path("bad.csv"), kept = Path("badBK.csv");
        std::ofstream(bad, std::ios::binary | std::ios::trunc) << c.content;
        std::ofstream(kept, std::ios::binary | std::ios::trunc) << "the operator's own\n";
        Choose({bad});
        // Calculate comes before the fit because a successful fit would swap the chosen file for
        // its corrected copy, and the raw file would no longer be the one read.
        Calculate(0, false);
        Press("SPC_LINE_SUB");
        const auto shown = Messages();
        if (!c.fault) {
            EXPECT_TRUE(shown.empty());
            EXPECT_EQ(Row(0).y, std::vector<double>{1});
            EXPECT_NE(Read(kept).find("\n250.00,0.00\n"), std::string::npos);
            continue;
        }
        // The readable cases run first and leave a 1 in this row, so an empty row also shows that
        // a failed Calculate drops the earlier result.
        EXPECT_TRUE(Row(0).y.empty());
        EXPECT_EQ(Read(kept), "the operator's own\n");
        EXPECT_EQ(logging::FileNames(program_.logFile), std::vector<std::string>{bad});
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].title, "Fails open FIle");
        EXPECT_EQ(shown[1].title, "Fit To 0");
        for (const auto& message : shown) EXPECT_EQ(message.text, bad + "\r\n" + c.fault);
    }
}

// LED 1 dark in one file: its relative power there is 0, and the ratio would
// be "inf" on the graph and in the saved series.
TEST_F(ArithmeticButtonsTest, ARatioOverAZeroIsRefusedWithAMessage) {
    // Both LEDs read the same chosen list, so LED 0 has to be calculated before the second choice
    // replaces it. Its row, 1 and 2, stays as it was.
    Choose({Spectrum("a.csv", 0, 10), Spectrum("b.csv", 0, 20)});
    Calculate(0, false);
    Choose({Spectrum("d.csv", 0, 10), Spectrum("e.csv", 0, 0)});
    Calculate(1, false);
    ASSERT_EQ(Row(1).y, (std::vector<double>{1, 0}));

    Press("SPC_DEVIDE_0_1");
    // The first point alone would divide well, 1/1, but one zero refuses the whole ratio: no row
    // and no plot, and the message counts points from 1.
    EXPECT_TRUE(Row(2).y.empty());
    std::vector<double> x, y;
    EXPECT_FALSE(PlotOf(2, x, y));
    const auto shown = Messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "DEVIDE LED 0/LED 1");
    EXPECT_EQ(shown[0].text, "LED 1 is 0 at point 2: no ratio");
}

TEST_F(ArithmeticButtonsTest, AnEmptyWindowInTheFirstFileLeavesTheSumsUnscaled) {
    Choose({Spectrum("dark.csv", 0, 0), Spectrum("lit.csv", 0, 20)});
    Calculate(0, false);
    // The first sum is 0 and cannot serve as divisor, so the raw sums stand: 0 and 3 * 20 = 60.
    EXPECT_EQ(Row(0).y, (std::vector<double>{0, 60}));
}

TEST_F(ArithmeticButtonsTest, RatioOfRowsWithThreeAndTwoPointsHasTwo) {
    Choose({Spectrum("a.csv", 0, 10), Spectrum("b.csv", 0, 20), Spectrum("c.csv", 0, 30)});
    Calculate(0, false);
    Choose({Spectrum("d.csv", 0, 10), Spectrum("e.csv", 0, 40)});
    Calculate(1, false);
    ASSERT_EQ(Row(0).y.size(), 3u);
    ASSERT_EQ(Row(1).y.size(), 2u);

    Press("SPC_DEVIDE_0_1");
    // The rows are 1, 2, 3 and 1, 4. The third point of LED 0 has no partner and is dropped,
    // leaving 1/1 and 2/4.
    EXPECT_EQ(Row(2).y, (std::vector<double>{1, 0.5}));
    std::vector<double> x, y;
    ASSERT_TRUE(PlotOf(2, x, y));
    EXPECT_EQ(x, (std::vector<double>{1, 2}));
    EXPECT_EQ(y, (std::vector<double>{1, 0.5}));
}

TEST_F(ArithmeticButtonsTest, SavingBeforeTheRatioMakesNothingAndACancelWritesNothing) {
    // The capture calls RunFiles once, when the lambda is made, so the files exist before
    // Calculate and are not written again on each call.
    program_.spectrumArithmetic.services.lastRunFiles = [files = RunFiles(true, true)] { return files; };
    Calculate(0, true);
    Calculate(1, true);
    Press("SPC_WRITE_ARIT");
    const auto shown = Messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Save to File");
    EXPECT_EQ(shown[0].text, "Missing Data . Make nothing");
    // The message is the only request so far: the missing ratio is noticed before any file dialog
    // opens.
    EXPECT_TRUE(requests_.size() == 1 && requests_[0].kind == tk::PopupRequest::Message);

    // With the ratio made, the next save gets as far as the dialog, and the cancel is what stops
    // it. The unchanged entry count shows that no file was made, the unchanged message count that
    // a cancel is silent.
    Press("SPC_DEVIDE_0_1");
    const auto before = std::distance(fs::directory_iterator(folder_.path()), {});
    fe_->pushAnswer({tk::kNoFileSelected, "", {}});
    Press("SPC_WRITE_ARIT");
    EXPECT_EQ(requests_.back().kind, tk::PopupRequest::FileSelect);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_.path()), {}), before);
    EXPECT_EQ(Messages().size(), 1u);
}

// A run with one LED at power 0 saves only the other LED's spectra.
TEST_F(ArithmeticButtonsTest, ARunWithOneLedAtPowerZeroGivesThatLedNoSeries) {
    for (int dark = 0; dark < 2; ++dark) {
        SCOPED_TRACE(dark == 0 ? "P0 = 0" : "P1 = 0");
        // Both passes share one fixture, so rows, plots and shown popups are cleared by hand. The
        // first pass's files stay on disk, but the new list does not name them.
        accessories::ClearRows(program_.spectrumArithmetic);
        logging::ClearGraph(program_.graph);
        fe_->clearShown();
        program_.spectrumArithmetic.services.lastRunFiles = [files = RunFiles(dark != 0, dark != 1)] {
            return files;
        };
        Calculate(0, true);
        Calculate(1, true);
        const int lit = 1 - dark;
        EXPECT_TRUE(Row(dark).y.empty());
        EXPECT_EQ(Row(lit).y.size(), 3u);
        std::vector<double> x, y;
        EXPECT_FALSE(PlotOf(dark, x, y));
        EXPECT_TRUE(PlotOf(lit, x, y));

        Press("SPC_DEVIDE_0_1");
        EXPECT_TRUE(Row(2).y.empty());
        EXPECT_FALSE(PlotOf(2, x, y));
        Press("SPC_WRITE_ARIT");
        const auto shown = Messages();
        // The single message comes from the save. Calculating an LED with no files and dividing by
        // or into an empty row both pass without a popup.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "Missing Data . Make nothing");
    }
}

}  // namespace
