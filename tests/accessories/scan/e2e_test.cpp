// The whole program against qnl-devsim's stage: the operator opens the scan
// from the map panel's menu, sets a 5 x 5 mm grid at 1 mm and presses SCAN;
// the file is written as the map reads it and handed to the map.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "accessories/map.h"
#include "accessories/scan.h"
#include "logging/logging.h"
#include "panels/model.h"
#include "tests/program/whole_program.h"

namespace {

using programtest::WaitFor;

class ScanProgram : public programtest::WholeProgramTest {
  protected:
    void SetUp() override {
        // A fast stage, so that 49 points take a few seconds.
        StartSimulator("scan", {"--stage-speed", "100000"});
        WriteConfig("[Section]\nKey=GRAPH3DUI.uir\nMenu=ScanFile.uir\nCOM_Port=9\n");
    }

    int OpenScanDialog() {
        tk::OperatorMenuItem(tk::GetPanelMenuBar(program_->panel()), MenuItem("LOAD2_ScanFile"));
        int dialog = 0;
        WaitFor([&] {
            for (int p : tk::ChildPanels(program_->panel())) {
                const auto state = tk::SnapshotPanel(p);
                if (state && state->definition == "SCANFILE.UIR") dialog = p;
            }
            return dialog > 0;
        });
        return dialog;
    }
};

TEST_F(ScanProgram, AFiveByFiveScanAtOneMillimetreIsWrittenAndGoesToTheMap) {
    Start();
    ASSERT_TRUE(WaitFor([&] { return program_->Status() == "Connected"; }));
    P().scan.beepCount.store(0);
    const int finishedBefore = P().scan.finished.load();
    // The map's loader runs on the user-interface thread.
    std::mutex mappedLock;
    std::vector<std::string> mapped;
    auto mappedNow = [&] {
        std::lock_guard guard(mappedLock);
        return mapped;
    };
    // The program's own loader, watched: the map must show what the scan wrote.
    const auto toMap = P().scan.services.loadIntoMap;
    ASSERT_TRUE(toMap) << "the composition root hands finished scans to the map";
    P().scan.services.loadIntoMap = [&, toMap](const std::string& path) {
        {
            std::lock_guard guard(mappedLock);
            mapped.push_back(path);
        }
        toMap(path);
    };
    const std::string path = (dir_ / "beam.csv").string();
    tk::PopupAnswer file;
    file.result = tk::kNewFileSelected;
    file.files = {path};
    program_->frontEnd().setDefault(tk::PopupRequest::FileSelect, file);

    const int dialog = OpenScanDialog();
    ASSERT_GT(dialog, 0);
    auto id = [&](const char* name) { return tk::GetCtrlByName(dialog, name); };
    tk::OperatorSetValue(dialog, id("SCN_SIZEX"), tk::Value(5LL));
    tk::OperatorSetValue(dialog, id("SCN_SIZEY"), tk::Value(5LL));
    tk::OperatorSetValue(dialog, id("SCN_STEPX"), tk::Value(1.0));
    tk::OperatorSetValue(dialog, id("SCN_STEPY"), tk::Value(1.0));
    tk::OperatorCommit(dialog, id("SCN_SCN"));

    ASSERT_TRUE(WaitFor([&] { return P().scan.finished.load() == finishedBefore + 1; },
                        std::chrono::seconds(60)));
    EXPECT_EQ(accessories::LastOutcome(P().scan).end,
              accessories::ScanOutcome::End::Completed);
    ASSERT_TRUE(WaitFor([&] { return !mappedNow().empty(); }));
    EXPECT_EQ(mappedNow(), std::vector<std::string>{path});
    // The map shows the 7 x 7 grid, -3 .. 3 mm, on its user-interface thread.
    std::atomic<int> shownX{0}, shownY{0};
    std::atomic<float> firstX{0};
    ASSERT_TRUE(WaitFor([&] {
        tk::RunOnUiThreadAndWait([&] {
            shownX = P().map.grid.nX();
            shownY = P().map.grid.nY();
            if (shownX > 0) firstX = P().map.grid.x.front();
        });
        return shownX == 7 && shownY == 7;
    })) << shownX
        << " x " << shownY;
    EXPECT_FLOAT_EQ(firstX.load(), -3.0f);
    EXPECT_EQ(logging::FileNames(P().logFile), std::vector<std::string>{path});
    // The dialog closed itself once the scan was done.
    EXPECT_TRUE(WaitFor([&] { return !tk::PanelExists(dialog); }));

    // round(2.5 / 1) = 3 steps each way: 7 lines of 7 points, -3 .. 3 mm.
    std::ifstream in(path, std::ios::binary);
    std::stringstream whole;
    whole << in.rdbuf();
    const std::vector<std::string> lines = Split(whole.str(), '\n');
    ASSERT_EQ(lines.size(), 50u);
    EXPECT_EQ(lines[0], "0007,0007,0050,0050,3\r");
    int peak = 0, peakLine = -1, edge = 1 << 30;
    for (int k = 0; k < 49; ++k) {
        const std::vector<std::string> f = Split(lines[static_cast<std::size_t>(k + 1)], ',');
        ASSERT_EQ(f.size(), 3u) << lines[static_cast<std::size_t>(k + 1)];
        EXPECT_EQ(std::stoi(f[0]), (k / 7 - 3) * 100);
        EXPECT_EQ(std::stoi(f[1]), (k % 7 - 3) * 100);
        EXPECT_EQ(f[2].back(), '\r');
        const int value = std::stoi(f[2]);
        if (value > peak) peak = value, peakLine = k;
        if (k == 0) edge = value;
    }
    // The beam sits near the centre: brighter there than in a corner.
    EXPECT_GT(peak, 2 * edge);
    EXPECT_NEAR(peakLine / 7, 3, 1);

    // What the stage was told: 49 relative moves, the way back, 49 readings.
    EXPECT_EQ(ReceivedStartingWith("H:").size(), 50u);
    EXPECT_EQ(ReceivedStartingWith("H:").front(), "H:-171,-171");
    EXPECT_EQ(ReceivedStartingWith("W:").size(), 49u);
    EXPECT_TRUE(program_->frontEnd().shown().empty() ||
                program_->frontEnd().shown().back().title != "NotOk");
}

}  // namespace
