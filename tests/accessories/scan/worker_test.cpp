// The scan worker on the real transport, reply routing and scan panel, with a
// scripted stage behind the port: the path it drives, the file it writes, and
// how it ends (finished, stopped, closed, or with a port that takes nothing).
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "accessories/scan.h"
#include "accessories/scan_grid.h"
#include "engine/engine.h"
#include "link/link.h"
#include "panels/headless.h"
#include "tests/support/program_folder.h"

namespace {

using accessories::ScanOutcome;

// The stage and sensor as the port sees them: a move answers at once with
// the position, a reading with a value made from it.
struct Stage {
    // Held by the port methods and by Lines. The tests read x, y, reads and readAt without it,
    // after RunToEnd has seen the worker finish.
    std::mutex mutex;
    // Replies not yet read, each ended by a carriage return.
    std::string input;
    std::vector<std::string> lines;
    // Position in steps from where the test began, the sum of the relative "H:" moves.
    long x = 0, y = 0;
    int moves = 0, reads = 0;
    std::vector<std::pair<long, long>> readAt;
    std::set<int> silentMoves, silentReads;  // numbered from 1
    bool refuseWrites = false;
    std::function<void(int read)> onRead;

    // 5000, plus 100 per tenth of a mm in X and 1 per tenth of a mm in Y.
    static int Value(long xSteps, long ySteps) {
        // Rounding each axis to tenths of a mm hides that a step is no round fraction of one. At
        // (-114, 57) steps, which is -2 mm and 1 mm, the value is 5000 - 2000 + 10 = 3010.
        return 5000 + 100 * static_cast<int>(std::lround(xSteps * accessories::kMmPerStep * 10)) +
               static_cast<int>(std::lround(ySteps * accessories::kMmPerStep * 10));
    }
    std::vector<std::string> Lines(char letter) {
        // Copies under the lock, so a test may call this while the worker is still writing.
        std::lock_guard guard(mutex);
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (!l.empty() && l[0] == letter) out.push_back(l);
        return out;
    }
};

class StagePort final : public serial::SerialPort {
  public:
    explicit StagePort(std::shared_ptr<Stage> stage) : stage_(std::move(stage)) {}
    int InQueueLength() override {
        std::lock_guard guard(stage_->mutex);
        return static_cast<int>(stage_->input.size());
    }
    int OutQueueLength() override { return 0; }
    int ReadTerm(char* buffer, int maxCount, int terminator) override {
        std::lock_guard guard(stage_->mutex);
        int count = 0;
        std::size_t used = 0;
        // Ends at the terminator, at maxCount or when the input runs out. The terminator is
        // consumed but neither stored nor counted: "H57,0\r" gives 5 characters and removes 6. No
        // closing null is written.
        while (used < stage_->input.size() && count < maxCount) {
            const char c = stage_->input[used++];
            if (c == static_cast<char>(terminator)) break;
            buffer[count++] = c;
        }
        stage_->input.erase(0, used);
        return count;
    }
    using serial::SerialPort::WriteAll;
    // Takes each call as one complete command line and ignores the deadline. The reply is queued
    // before the call returns, so the program finds it at its next read.
    int WriteAll(const char* data, std::size_t size,
                 std::chrono::steady_clock::time_point) override {
        int read = 0;
        {
            std::lock_guard guard(stage_->mutex);
            Stage& s = *stage_;
            // Refused before the line is recorded, so Lines shows only what the port accepted.
            if (s.refuseWrites) return -EIO;
            std::string line(data, size);
            if (!line.empty() && line.back() == '\n') line.pop_back();
            s.lines.push_back(line);
            long dx = 0, dy = 0;
            // Only "H:" and "W:" lines are acted on. A jog such as "G:10,0" is recorded, but moves
            // nothing here and gets no reply.
            if (std::sscanf(line.c_str(), "H:%ld,%ld", &dx, &dy) == 2) {
                s.x += dx;
                s.y += dy;
                // The position has already changed and the counter rises either way: a silent move
                // is one that happened but was not reported.
                if (!s.silentMoves.count(++s.moves))
                    s.input += "H" + std::to_string(s.x) + "," + std::to_string(s.y) + "\r";
            } else if (line.rfind("W:", 0) == 0) {
                read = ++s.reads;
                s.readAt.emplace_back(s.x, s.y);
                if (!s.silentReads.count(read))
                    s.input += "W," + std::to_string(Stage::Value(s.x, s.y)) + ",7\r";
            }
        }
        // Called with the lock released, because std::mutex is not recursive and a callback that
        // came back to the stage on this thread would deadlock. By now the reading's reply is
        // already queued.
        if (read > 0 && stage_->onRead) stage_->onRead(read);
        return static_cast<int>(size);
    }
    void FlushInput() override {}
    void FlushOutput() override {}

  private:
    std::shared_ptr<Stage> stage_;
};

class ScanWorker : public ::testing::Test {
  protected:
    void SetUp() override {
        serial::InitPort(port_);
        // The empty lambda takes the place of the sleep, so the port's pacing costs the tests no
        // real time.
        serial::SetPacingClock(port_.pacing, nullptr, [](std::chrono::milliseconds) {});
        port_.ring = &ring_;
        // The output thread's part: the ring is emptied once the scan has heard a line.
        port_.postToUi = [this](std::function<void()> call) {
            // Call and emptying share one deferred call, in this order; emptied first, the ring
            // would lose the line before the scan could look at it.
            tk::PostDeferredCall([this, call] {
                call();
                char line[256];
                while (serial::RingTake(ring_, line, 255) > 0) {
                }
            });
        };
        ASSERT_EQ(serial::AttachPort(port_, 9, std::make_unique<StagePort>(stage_)), 1);
        context_.port = &port_;
        engine::InitContext(context_);
        auto fe = std::make_unique<tk::HeadlessFrontEnd>();
        // Init takes over the front end, so fe_ only borrows it and must not be used after
        // tk::Close.
        fe_ = fe.get();
        ASSERT_EQ(tk::Init(std::move(fe), folder_.definitionsPath().string()), 0);

        accessories::InitScan(scan_);
        scan_.port = &port_;
        scan_.beepCount.store(0);
        scan_.settleMs.store(0);
        // Long enough for a stage that answers at once, short enough that a lost reply does not
        // hold up the test run. Two tests set their own wait.
        scan_.replyWaitMs.store(2000);
        file_ = (folder_.path() / "scan.csv").string();
        // chooseResult_ plays the operator's answer: 1 accepts the path, 0 cancels.
        scan_.services.chooseFile = [this](std::string& path) {
            path = file_;
            return chooseResult_;
        };
        scan_.services.rememberFile = [this](const std::string& p) { remembered_.push_back(p); };
        scan_.services.loadIntoMap = [this](const std::string& p) {
            EXPECT_TRUE(tk::IsUiThread());
            loaded_.push_back(p);
        };
        scan_.services.closeDialog = [this] { ++dialogClosed_; };
        // Registered before the panel is bound below, so that the controls whose names begin with
        // SCN_ are offered to the scan.
        context_.neighbours.owners.Register(
            "SCN_", engine::ControlOwners::Match::Prefix,
            [this](engine::Binding& b, int panel, int control, const std::string& name) {
                return accessories::TakeScanControl(scan_, b, panel, control, name);
            });
        panel_ = BindScanPanel();
    }

    void TearDown() override {
        accessories::CloseScan(scan_);
        // The user-interface loop has to run during this wait, since the worker hands calls over
        // to it. Exchange, pool, port and toolkit are taken down only afterwards, while nothing of
        // the scan uses them any more.
        fe_->runUntil([&] { return scan_.finished.load() == started_; }, 5000);
        engine::StopExchange(context_);
        tk::WaitForPool();
        serial::ClosePort(port_);
        tk::Close();
    }

    // Each call loads a new panel and makes it the bound one. The caller must store the result in
    // panel_, as Id and Set look names up there.
    int BindScanPanel() {
        std::string error;
        const int panel = tk::LoadPanel(0, "SCANFILE.UIR", 1, &error);
        // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns
        // void.
        EXPECT_GT(panel, 0) << error;
        context_.otherBinding.panel.store(panel);
        engine::BindControls(context_.otherBinding, panel, nullptr);
        return panel;
    }

    int Id(const std::string& name) const { return tk::GetCtrlByName(panel_, name); }
    // Writes with the control's own data type, as the size controls hold integers and the step
    // controls doubles. A fraction given to an integer control is cut off.
    void Set(const std::string& name, double value) {
        if (tk::GetCtrlAttrInt(panel_, Id(name), tk::Attr::DataType) ==
            static_cast<int>(tk::ValueType::Double))
            tk::SetCtrlVal(panel_, Id(name), value);
        else
            tk::SetCtrlVal(panel_, Id(name), static_cast<int>(value));
    }
    void Grid(double sizeX, double sizeY, double stepX, double stepY) {
        Set("SCN_SIZEX", sizeX);
        Set("SCN_SIZEY", sizeY);
        Set("SCN_STEPX", stepX);
        Set("SCN_STEPY", stepY);
    }

    // Presses SCAN and runs the user-interface thread until the worker returns.
    ScanOutcome RunToEnd(int limitMs = 10000) {
        // finished counts every scan that has ended, cancelled ones included. Raising started_
        // before the press makes the wait below one for this scan, not for an earlier one. A test
        // that presses SCAN itself must raise it too, or TearDown waits for the wrong count.
        ++started_;
        tk::OperatorCommit(panel_, Id("SCN_SCN"));
        EXPECT_TRUE(fe_->runUntil([&] { return scan_.finished.load() == started_; }, limitMs));
        // Runs calls that may still be queued, so that messages and service calls are in place
        // before the test looks.
        tk::ProcessSystemEvents();
        return accessories::LastOutcome(scan_);
    }

    std::string FileText() const {
        // Binary, so that the "\r\n" line ends are compared as written. A file that does not exist
        // gives an empty string.
        std::ifstream in(file_, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::vector<std::string> Shown() const {
        std::vector<std::string> out;
        for (const auto& s : fe_->shown()) out.push_back(s.title + ": " + s.text);
        return out;
    }

    testsupport::ProgramFolder folder_{testsupport::TestFolderName("qnl_scan_"),
                                       testsupport::ProgramFolder::Definitions::LinkedEach};
    tk::HeadlessFrontEnd* fe_ = nullptr;
    // Declared before port_, which keeps a pointer to it, and therefore destroyed after it.
    serial::ReceiveRing ring_;
    serial::Port port_;
    // Shared with the StagePort, so the test can read the stage whatever becomes of the port.
    std::shared_ptr<Stage> stage_ = std::make_shared<Stage>();
    engine::Context context_;
    accessories::Scan scan_;
    int panel_ = 0;
    int started_ = 0;
    int chooseResult_ = 1;
    std::string file_;
    std::vector<std::string> remembered_, loaded_;
    int dialogClosed_ = 0;
};

TEST_F(ScanWorker, AFinishedScanWritesEveryLineInAscendingYAndRewritesTheHeader) {
    Grid(4, 2, 1, 1);  // 5 lines of 3 points
    const ScanOutcome outcome = RunToEnd();
    EXPECT_EQ(outcome.end, ScanOutcome::End::Completed);
    EXPECT_EQ(outcome.lines, 5);

    // Header fields: lines, points per line, then the extents in X and Y in tenths of a mm, so 4
    // mm is 0040 and 2 mm is 0020.
    std::string expected = "0005,0003,0040,0020,3\r\n";
    // Positions are in hundredths of a mm. The first point, ix -2 and iy -1, is "-200,-100" with
    // 5000 - 2000 - 10 = 2990.
    for (int ix = -2; ix <= 2; ++ix)
        for (int iy = -1; iy <= 1; ++iy)
            expected += std::to_string(ix * 100) + "," + std::to_string(iy * 100) + "," +
                        std::to_string(5000 + 1000 * ix + 10 * iy) + "\r\n";
    EXPECT_EQ(FileText(), expected);

    // Serpentine: even lines up, odd lines down; each point read where it lies.
    std::vector<std::pair<long, long>> path;
    for (int ix = -2, line = 0; ix <= 2; ++ix, ++line)
        for (int k = -1; k <= 1; ++k) path.emplace_back(57 * ix, 57 * (line % 2 == 0 ? k : -k));
    EXPECT_EQ(stage_->readAt, path);
    // Relative moves from the centre and back to it.
    const auto moves = stage_->Lines('H');
    // One move to the first corner, 14 between the 15 points and one back to the centre.
    ASSERT_EQ(moves.size(), 16u);
    EXPECT_EQ(moves.front(), "H:-114,-57");
    EXPECT_EQ(moves[3], "H:57,0") << "to the next line, staying at its end";
    // The fifth line runs upwards and ends at (114, 57), which is why the way back equals the
    // first move.
    EXPECT_EQ(moves.back(), "H:-114,-57");
    EXPECT_EQ(std::make_pair(stage_->x, stage_->y), std::make_pair(0L, 0L));

    // The poll is back on, the dialog closes, the file goes to the log list and the map.
    int poll = 0;
    tk::GetCtrlVal(panel_, Id("1_R_D_AL1"), poll);
    EXPECT_EQ(poll, 1);
    EXPECT_EQ(dialogClosed_, 1);
    EXPECT_EQ(remembered_, std::vector<std::string>{file_});
    EXPECT_EQ(loaded_, std::vector<std::string>{file_});
    std::string status;
    tk::GetCtrlVal(panel_, Id("SCN_X_Y"), status);
    // Only the start is compared, as the seconds may differ from run to run.
    EXPECT_EQ(status.rfind("00:00:", 0), 0u) << status;
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(tk::GetCtrlAttrInt(panel_, Id("EXIT_PAGE"), tk::Attr::Dimmed), 0);

    // A reload of the panel shows the parameters of the last scan.
    panel_ = BindScanPanel();
    double step = 0;
    int size = 0;
    tk::GetCtrlVal(panel_, Id("SCN_SIZEX"), size);
    tk::GetCtrlVal(panel_, Id("SCN_STEPY"), step);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(step, 1.0);
}

TEST_F(ScanWorker, AStepOfZeroScansOneLine) {
    // The 6 mm in X count for nothing without a step: the single line lies at X 0 and the header
    // gives its extent as 0000.
    Grid(6, 2, 0, 1);
    EXPECT_EQ(RunToEnd().end, ScanOutcome::End::Completed);
    EXPECT_EQ(FileText(), "0001,0003,0000,0020,3\r\n0,-100,4990\r\n0,0,5000\r\n0,100,5010\r\n");
}

TEST_F(ScanWorker, TimedOutRepliesAreCountedAndAReadingWithoutAnswerIsMinusTen) {
    scan_.replyWaitMs.store(200);
    // The second reading is the one at Y 0, so -10 stands in the middle of the file while its
    // neighbours keep their values.
    stage_->silentReads = {2};
    stage_->silentMoves = {3};  // the move times out, the reading still happens
    Grid(0, 2, 0, 1);
    const ScanOutcome outcome = RunToEnd();
    EXPECT_EQ(outcome.end, ScanOutcome::End::Completed);
    // The third move goes to Y 57. The stage went there without saying so, hence the right value
    // 5010 for that point.
    EXPECT_EQ(FileText(), "0001,0003,0000,0020,3\r\n0,-100,4990\r\n0,0,-10\r\n0,100,5010\r\n");
    EXPECT_EQ(outcome.readFailures, 1);
    EXPECT_EQ(outcome.moveFailures, 1);
    // Lost replies do not end the scan; they are summed up in one message after it.
    EXPECT_EQ(Shown(), std::vector<std::string>{"NotOk: Not W=1,Move=1"});
}

TEST_F(ScanWorker, StopInTheMiddleOfALineLeavesTheHeaderAtZero) {
    stage_->onRead = [this](int read) {
        // Readings 1 to 3 belong to the first line. 5_SCN_SCN is the stop control, not the SCN_SCN
        // that starts a scan.
        if (read == 4) tk::OperatorCommit(panel_, Id("5_SCN_SCN"));  // line 2, first point
    };
    Grid(4, 2, 1, 1);
    const ScanOutcome outcome = RunToEnd();
    EXPECT_EQ(outcome.end, ScanOutcome::End::Stopped);
    // A line reaches the file only when it is whole, so the fourth reading is missing. The zero
    // counts in the header mark a scan that did not complete.
    EXPECT_EQ(FileText(),
              "0000,0000,0040,0020,3\r\n-200,-100,2990\r\n-200,0,3000\r\n-200,100,3010\r\n");
    EXPECT_EQ(stage_->reads, 4);
    EXPECT_EQ(std::make_pair(stage_->x, stage_->y), std::make_pair(0L, 0L)) << "back at the centre";
    EXPECT_TRUE(loaded_.empty());
    EXPECT_TRUE(remembered_.empty());
    EXPECT_EQ(dialogClosed_, 0);
}

struct RadiusCase {
    const char* name;
    // Value for SCN_SETRADIUS: 0 gives an unmeasured point the value of the nearest measured one
    // in its line, 1 gives it zero.
    int edgeFill;
};

class ScanRadius : public ScanWorker, public ::testing::WithParamInterface<RadiusCase> {};

TEST_P(ScanRadius, OnlyTheEllipseIsMeasuredAndItsEdgesAreFilled) {
    Grid(6, 6, 1, 1);  // 7 x 7
    Set("SCN_MAKERADUS", 1);
    Set("SCN_SETRADUIS", GetParam().edgeFill);
    EXPECT_EQ(RunToEnd().end, ScanOutcome::End::Completed);
    // Of the 49 points, 3 + 5 + 7 + 7 + 7 + 5 + 3 lie inside.
    EXPECT_EQ(stage_->reads, 37);
    const auto grid = accessories::MakeGrid(6, 6, 1, 1, true);
    // With 1 mm steps, dividing by 57 turns a position into grid indexes counted from the centre,
    // -3 to 3.
    for (const auto& [x, y] : stage_->readAt)
        EXPECT_FALSE(
            accessories::OutsideRadius(grid, static_cast<int>(x / 57), static_cast<int>(y / 57)));
    // The first line: only its centre cross (Y -1 .. 1) is measured.
    std::istringstream in(FileText());
    std::string header, line;
    std::getline(in, header);
    std::vector<int> first;
    for (int k = 0; k < 7 && std::getline(in, line); ++k)
        first.push_back(std::stoi(line.substr(line.rfind(',') + 1)));
    // At X -3 mm the centre reads 5000 - 3000 = 2000, and one point down or up changes that by 10.
    const int low = 2000 - 10, high = 2000 + 10;
    if (GetParam().edgeFill == 0)
        EXPECT_EQ(first, (std::vector<int>{low, low, low, 2000, high, high, high}));
    else
        EXPECT_EQ(first, (std::vector<int>{0, 0, low, 2000, high, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Fills, ScanRadius,
                         ::testing::Values(RadiusCase{"AsNearest", 0}, RadiusCase{"SetZero", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanWorker, TheSensorOptionsPickTheCommandAndTheChannel) {
    Set("Z_D_INQ", 1);    // readings averaged by the device
    Set("SCN_GETUV", 1);  // the second number: UV
    // All zeros make a grid of one point at the centre, so exactly one "W:" command goes out.
    Grid(0, 0, 0, 0);
    EXPECT_EQ(RunToEnd().end, ScanOutcome::End::Completed);
    EXPECT_EQ(stage_->Lines('W'), std::vector<std::string>{"W:100"});
    // The stage answers "W,5000,7": the 7 shows that the second number was taken.
    EXPECT_EQ(FileText(), "0001,0001,0000,0000,3\r\n0,0,7\r\n");
}

TEST_F(ScanWorker, APortThatTakesNothingEndsTheScanWithAMessage) {
    Grid(4, 2, 1, 1);
    stage_->refuseWrites = true;
    const ScanOutcome outcome = RunToEnd();
    EXPECT_EQ(outcome.end, ScanOutcome::End::PortFailed);
    // The file is created with its zero header before the first move, so it exists even though
    // nothing was measured.
    EXPECT_EQ(FileText(), "0000,0000,0040,0020,3\r\n");
    EXPECT_EQ(Shown(), std::vector<std::string>{
                           "Scan: The device does not take \"H:-114,-57\": the scan has ended."});
    // Back at 0, which leaves the program free to start another scan.
    EXPECT_EQ(scan_.running.load(), 0);
}

TEST_F(ScanWorker, AGridTheFileCannotHoldIsRefusedBeforeAFileIsTouched) {
    { std::ofstream(file_, std::ios::binary) << "the operator's earlier scan"; }
    // 200 / 0.01 + 1 points do not fit the header's four-digit count.
    Grid(4, 200, 1, 0.01);  // 20001 points a line
    const ScanOutcome outcome = RunToEnd();
    EXPECT_EQ(outcome.end, ScanOutcome::End::Cancelled);
    EXPECT_EQ(FileText(), "the operator's earlier scan");
    EXPECT_TRUE(stage_->Lines('H').empty()) << "the stage never moved";
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0].rfind("Scan: The grid has more than 9999 points", 0), 0u) << Shown()[0];
    EXPECT_EQ(scan_.running.load(), 0);
}

TEST_F(ScanWorker, ClosingTheProgramEndsAScanThatWaitsForTheDevice) {
    // The program's real wait, so that only CloseScan can end the scan within the 2 s allowed
    // below.
    scan_.replyWaitMs.store(accessories::kReplyWaitMs);
    stage_->silentMoves = {1};
    Grid(4, 2, 1, 1);
    // RunToEnd would wait for the end, so its count is raised by hand here.
    ++started_;
    tk::OperatorCommit(panel_, Id("SCN_SCN"));
    // Closing only after the move is on the wire makes sure the worker is waiting for its reply.
    ASSERT_TRUE(fe_->runUntil([&] { return !stage_->Lines('H').empty(); }, 5000));
    accessories::CloseScan(scan_);
    // Far within the 20 s the scan would wait for the device.
    EXPECT_TRUE(fe_->runUntil([&] { return scan_.finished.load() == 1; }, 2000));
    EXPECT_EQ(accessories::LastOutcome(scan_).end, ScanOutcome::End::Stopped);
    // The unanswered "H:-114,-57" counts as carried out, so the way back is its opposite.
    EXPECT_EQ(stage_->Lines('H').back(), "H:114,57") << "sent back to the centre";
    EXPECT_TRUE(Shown().empty());
}

TEST_F(ScanWorker, ASecondPressWhileRunningStartsNothingAndCancellingStartsNothing) {
    // The cancelled scan still counts as finished, which lets RunToEnd return.
    chooseResult_ = 0;
    EXPECT_EQ(RunToEnd().end, ScanOutcome::End::Cancelled);
    EXPECT_TRUE(stage_->Lines('H').empty());
    EXPECT_EQ(scan_.running.load(), 0);

    chooseResult_ = 1;
    stage_->onRead = [this](int read) {
        // Pressed from within the first reading, while the scan is certainly running.
        if (read == 1) tk::OperatorCommit(panel_, Id("SCN_SCN"));
    };
    Grid(0, 2, 0, 1);
    EXPECT_EQ(RunToEnd().end, ScanOutcome::End::Completed);
    tk::ProcessSystemEvents();
    // The grid has 3 points; a second scan would have made it 6 readings.
    EXPECT_EQ(stage_->reads, 3) << "one scan only";
}

TEST_F(ScanWorker, ArrowButtonsJogWithoutMovingTheGridOrigin) {
    for (const char* arrow : {"SCN_RIGHT", "SCN_LEFT", "SCN_UP", "SCN_DOWN", "SCN_RIGHT"})
        tk::OperatorCommit(panel_, Id(arrow));
    EXPECT_EQ(stage_->Lines('G'),
              (std::vector<std::string>{"G:10,0", "G:-10,0", "G:0,10", "G:0,-10", "G:10,0"}));
    Grid(0, 2, 0, 1);
    RunToEnd();
    // The presses add up to 10 steps to the right. Had the scan taken them into account, this move
    // would begin with "H:-10".
    EXPECT_EQ(stage_->Lines('H').front(), "H:0,-57") << "relative to where the grid began";
}

}  // namespace
