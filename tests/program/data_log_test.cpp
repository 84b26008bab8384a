// The stabilised single-channel controller's "Data Log" and time graph, fed by
// the data lines the simulated device sends: every line logged once and in
// order, and plotted under the names of the panel's displays.
#include <fstream>
#include <set>

#include "whole_program.h"

namespace programtest {
namespace {

class DataLogTest : public WholeProgramTest {
  protected:
    void SetUp() override {
        StartSimulator("korvalis", {"--seed", "7"});
        WriteConfig("[Section]\nKey=KORVALIS.uir\nCOM_Port=9");
        logFile_ = (dir_ / "run.csv").string();
    }

    // The operator answers the file dialog with the log file.
    void AnswerFileDialogs() {
        program_->frontEnd().setResponder([this](const tk::PopupRequest& r, tk::PopupAnswer& a) {
            if (r.kind != tk::PopupRequest::FileSelect) return false;
            a.result = tk::kNewFileSelected;
            a.files = {logFile_};
            return true;
        });
    }

    std::vector<std::string> LogLines() const {
        std::ifstream in(logFile_, std::ios::binary);
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        return lines;
    }

    // Field k of a data line as the log takes it: five characters, or the rest
    // of the line for the last field.
    static std::string Field(const std::string& line, int k) {
        const std::size_t start = 6 * static_cast<std::size_t>(k) + 1;
        if (start >= line.size()) return "";
        if (start + 5 < line.size()) return line.substr(start, 5);
        return line.substr(start);
    }

    std::vector<std::string> DataLinesSent() const {
        std::vector<std::string> lines;
        for (const auto& l : sim_->Sent())
            if (!l.empty() && l[0] == 'D') lines.push_back(l);
        return lines;
    }

    std::string logFile_;
};

TEST_F(DataLogTest, EveryDataLineIsLoggedOnceInOrderWhileDataLogIsOn) {
    Start();
    ASSERT_TRUE(WaitFor([&] { return program_->Status() == "Connected"; }));
    AnswerFileDialogs();
    const int toggle = Ctrl("LGFILD_1_2_0");
    ASSERT_GT(toggle, 0);
    tk::OperatorSetValue(program_->panel(), toggle, 1LL);
    ASSERT_TRUE(WaitFor([&] { return LogLines().size() >= 4; }, std::chrono::seconds(15)));
    tk::OperatorSetValue(program_->panel(), toggle, 0LL);
    ASSERT_TRUE(WaitFor([&] { return P().logFile.logging.load() == 0; }));
    const auto logged = LogLines();
    // Lines sent after the switch went off are not logged.
    const std::size_t sentWhenOff = DataLinesSent().size();
    ASSERT_TRUE(
        WaitFor([&] { return DataLinesSent().size() > sentWhenOff; }, std::chrono::seconds(4)));
    EXPECT_EQ(LogLines().size(), logged.size());

    // Each line: clock time, whole seconds since the first line, fields 1, 2, 0, CR LF.
    std::vector<std::string> fields;
    long previousSeconds = -1;
    for (const auto& line : logged) {
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.back(), '\r') << line;
        const auto parts = Split(line.substr(0, line.size() - 1), ',');
        ASSERT_EQ(parts.size(), 5u) << line;
        EXPECT_EQ(parts[0].size(), 8u) << line;  // HH:MM:SS
        const long seconds = std::stol(parts[1]);
        if (previousSeconds < 0) {
            EXPECT_EQ(seconds, 0);
        }
        EXPECT_GE(seconds, previousSeconds);
        previousSeconds = seconds;
        fields.push_back(parts[2] + "," + parts[3] + "," + parts[4]);
    }

    // The logged lines are a run of consecutive lines the device sent: none
    // lost, none doubled, none out of order.
    std::vector<std::string> expected;
    for (const auto& d : DataLinesSent())
        expected.push_back(Field(d, 1) + "," + Field(d, 2) + "," + Field(d, 0));
    bool found = false;
    for (std::size_t start = 0; start + fields.size() <= expected.size() && !found; ++start)
        found = std::equal(fields.begin(), fields.end(), expected.begin() + start);
    EXPECT_TRUE(found) << "logged " << fields.size() << " lines, first " << fields.front();
}

TEST_F(DataLogTest, TheGraphPlotsFieldsZeroOneAndThreeUnderTheDisplaysLabels) {
    Start();
    ASSERT_TRUE(WaitFor([&] { return P().graph.initialised.load() == 1; }));
    const int graphPanel = P().graph.panel;
    const int run = tk::GetCtrlByName(graphPanel, "RUN_STOP_GRAPH");
    ASSERT_GT(run, 0);
    tk::OperatorSetValue(graphPanel, run, 1LL);
    ASSERT_TRUE(WaitFor([&] { return P().graph.running.load() == 1; }));

    std::optional<tk::ControlState> graph;
    ASSERT_TRUE(WaitFor(
        [&] {
            graph = tk::SnapshotControl(graphPanel, P().graph.graph);
            if (!graph || !graph->graph || graph->graph->plots.size() != 3) return false;
            // A line's three points go in one plot after the other: wait for a
            // snapshot taken between lines.
            const auto& p = graph->graph->plots;
            return p[0].y && p[1].y && p[2].y && p[0].y->size() >= 3 &&
                   p[1].y->size() == p[0].y->size() && p[2].y->size() == p[0].y->size();
        },
        std::chrono::seconds(15)));
    const auto& plots = graph->graph->plots;
    EXPECT_EQ(plots[0].name, "Channel 0");
    EXPECT_EQ(plots[1].name, "Light Sensor");
    EXPECT_EQ(plots[2].name, "No_Name");  // no display shows field 3
    std::set<int> colours;
    for (const auto& p : plots) colours.insert(p.color);
    EXPECT_EQ(colours.size(), 3u);
    EXPECT_EQ(graph->graph->xAxis.name, "Time (s)");

    // Each plotted point is a line the device sent: fields 0, 1 and 3 as numbers.
    std::set<std::vector<double>> sent;
    for (const auto& d : DataLinesSent())
        sent.insert({std::stod(Field(d, 0)), std::stod(Field(d, 1)), std::stod(Field(d, 3))});
    const std::size_t n = plots[0].y->size();
    ASSERT_EQ(plots[1].y->size(), n);
    ASSERT_EQ(plots[2].y->size(), n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::vector<double> point = {(*plots[0].y)[i], (*plots[1].y)[i], (*plots[2].y)[i]};
        EXPECT_TRUE(sent.count(point)) << "point " << i;
        if (i > 0) {
            EXPECT_GT((*plots[0].x)[i], (*plots[0].x)[i - 1]);
        }
    }
}

}  // namespace
}  // namespace programtest
