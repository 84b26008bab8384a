// One reply, three readers: the controls, the reply log and the time graph
// take a "D" line's fields from the one reading the engine makes, wired as the
// program wires them. Every product the simulator plays, on its own panel, and
// a line with damaged fields.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "logging/file_formats.h"
#include "logging/logging.h"
#include "panels/headless.h"
#include "panels/toolkit.h"
#include "tests/support/program_folder.h"
#include "tools/devsim/device.h"

namespace {

using testsupport::ProgramFolder;

// The product panel each simulated product is run with.
const std::map<std::string, std::string> kPanelOf = {
    {"korvalis", "KORVALIS.UIR"},   {"dovra", "DOVRA_WORK.UIR"},
    {"marvoth", "MARVOTH-02-USB.UIR"}, {"dinamic", "DINAMIC_LEDS.UIR"},
    {"pelar", "PELAR.UIR"},         {"vantor", "VANTOR.UIR"},
    {"spectra", "MAINUISPECTRA.UIR"}, {"scan", "SCANFILE.UIR"},
};

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    if (!text.empty() && text.back() == separator) parts.emplace_back();
    return parts;
}

// A panel bound on its own engine record, whose replies feed a log and a graph
// that cover every field of the lines they get.
class ReplyAgreement : public ::testing::Test {
  protected:
    void SetUp() override {
        auto fe = std::make_unique<tk::HeadlessFrontEnd>();
        ASSERT_EQ(tk::Init(std::move(fe), folder_.definitionsPath().string()), 0);
        engine::InitContext(context_);
        context_.connected.store(1);
        logging::InitLogFile(log_);
        logging::InitGraph(graph_);
        context_.neighbours.replies.logLine = [this](const engine::Reply& reply) {
            logging::LogReplyLine(log_, reply);
        };
        context_.neighbours.replies.graphLine = [this](const engine::Reply& reply) {
            logging::AddReplyPoints(graph_, reply);
        };
    }

    void TearDown() override {
        engine::StopExchange(context_);
        tk::WaitForPool();
        tk::Close();
    }

    int Bind(const std::string& file) {
        std::string error;
        const int panel = tk::LoadPanel(0, file, 1, &error);
        EXPECT_GT(panel, 0) << file << ": " << error;
        context_.mainBinding.panel.store(panel);
        engine::BindControls(context_.mainBinding, panel, nullptr);
        return panel;
    }

    // The log and the graph take fields 0 .. count - 1, in that order.
    void Record(int count) {
        std::string channels = "GRAPH";
        for (int k = 0; k < count; ++k) {
            log_.fieldIndex.push_back(k);
            channels += "_" + std::to_string(k);
        }
        log_.withTime = 0;
        log_.logHandle = logging::logfmt::OpenEmpty(LogPath());
        log_.logging = 1;
        const int sub = tk::LoadPanel(0, "GRAPHUI.UIR", 2);
        ASSERT_GT(sub, 0);
        ASSERT_EQ(logging::BindGraph(graph_, sub, tk::GetCtrlByName(sub, "GRAPH1"), -1, 50, 50,
                                     channels),
                  1);
        graph_.clock = [this] { return now_ += 1; };
        graph_.running = 1;
    }

    std::string LogPath() const { return (folder_.path() / "reply.csv").string(); }

    // The columns of the last log line.
    std::vector<std::string> LastLogColumns() const {
        std::ifstream in(LogPath(), std::ios::binary);
        std::string line, last;
        while (std::getline(in, line)) last = line;
        if (!last.empty() && last.back() == '\r') last.pop_back();
        return Split(last, ',');
    }

    // The newest point of the plot fed from field `channel`.
    double LastPoint(int channel) const {
        std::vector<double> x, y;
        tk::GetPlotData(graph_.panel, graph_.graph,
                        graph_.plotHandles[static_cast<std::size_t>(channel)], x, y);
        return y.empty() ? std::nan("") : y.back();
    }

    // The fixed-field entries of letter D that the binding gave the panel.
    std::vector<engine::ReplyEntry> DataEntries() const {
        std::vector<engine::ReplyEntry> out;
        for (const engine::ReplyEntry& e : context_.mainBinding.outTable)
            if (e.letter == 'D' && e.mode == 0 && e.index >= 0 && !(e.flags & engine::kExtendedName))
                out.push_back(e);
        return out;
    }

    ProgramFolder folder_{testsupport::TestFolderName("qnl_agree_"),
                          ProgramFolder::Definitions::LinkedEach};
    engine::Context context_;
    logging::LogFile log_;
    logging::Graph graph_;
    double now_ = 4000000000.0;
};

std::string ControlText(int panel, int control) {
    std::string s;
    tk::GetCtrlVal(panel, control, s);
    return s;
}

TEST_F(ReplyAgreement, EverySimulatedProductsDataLinesReadAlikeInControlsLogAndGraph) {
    int controlsChecked = 0;
    for (const devsim::Profile& profile : devsim::allProfiles()) {
        SCOPED_TRACE(profile.name);
        ASSERT_TRUE(kPanelOf.contains(profile.name)) << "a product without a panel here";
        const int panel = Bind(kPanelOf.at(profile.name));
        if (panel <= 0) continue;
        devsim::DeviceConfig config;
        config.profile = profile;
        devsim::Device device(config);

        // Powers that differ per LED, then the stabiliser's set point where
        // the product has one, and a warmer head a minute on.
        std::string powers = "P:";
        for (int k = 0; k < profile.channels; ++k)
            powers += (k ? "," : "") + std::to_string(4095 - 517 * k);
        std::vector<std::pair<double, std::string>> commands = {{1.0, powers}, {2.0, "D"}};
        if (profile.stabiliser) commands.push_back({3.0, "K:1,8,1"});
        commands.push_back({70.0, "D"});
        std::vector<std::string> lines;
        for (const auto& [at, command] : commands) {
            device.command(command, at);
            for (const std::string& reply : device.collect(at + 0.01))
                if (!reply.empty() && reply[0] == 'D') lines.push_back(reply);
        }
        ASSERT_EQ(lines.size(), 2u);

        const engine::Reply first(lines[0]);
        ASSERT_GE(first.fieldCount(), 4u);
        Record(static_cast<int>(first.fieldCount()));
        for (const std::string& line : lines) {
            SCOPED_TRACE(line);
            engine::TakeReply(context_, line);
            const engine::Reply reply(line);
            const std::vector<std::string> columns = LastLogColumns();
            ASSERT_EQ(columns.size(), reply.fieldCount());
            for (std::size_t i = 0; i < reply.fieldCount(); ++i) {
                const engine::ReplyField f = reply.field(i);
                ASSERT_TRUE(f.number) << "field " << i << " \"" << f.text << "\"";
                EXPECT_EQ(columns[i], f.text) << "field " << i;
                EXPECT_EQ(std::strtod(columns[i].c_str(), nullptr), *f.number) << "field " << i;
                EXPECT_EQ(LastPoint(static_cast<int>(i)), *f.number) << "field " << i;
            }
            for (const engine::ReplyEntry& e : DataEntries()) {
                const auto i = static_cast<std::size_t>(e.index);
                const std::string shown = ControlText(panel, e.ctrl);
                if (e.kind == 'S') {
                    EXPECT_EQ(shown, columns.at(i)) << e.ctrl;
                } else {
                    EXPECT_EQ(std::strtod(shown.c_str(), nullptr), LastPoint(e.index)) << e.ctrl;
                }
                ++controlsChecked;
            }
        }
        logging::CloseLog(log_);
        logging::InitLogFile(log_);
        logging::InitGraph(graph_);
        tk::DiscardPanel(panel);
    }
    // KORVALIS, DOVRA, MARVOTH and the spectrometer panel show data fields.
    EXPECT_GE(controlsChecked, 8);
}

// Fields of the data layout that a device would never send, read once for all
// three: a minus sign (the layout holds unsigned numbers), a decimal point, an
// exponent, a word, blanks, a field beyond the line.
TEST_F(ReplyAgreement, DamagedFieldsReadAlikeInControlsLogAndGraph) {
    std::string controls;
    int id = 1;
    for (int k = 0; k < 8; ++k) {
        for (const auto& [kind, type] : {std::pair{"D", "int"}, std::pair{"F", "double"}}) {
            if (!controls.empty()) controls += ",";
            controls += R"({"id": )" + std::to_string(id++) + R"(, "name": "D_)" + kind +
                        "_OUT_" + std::to_string(k) +
                        R"(", "kind": "numeric", "type": ")" + type +
                        R"(", "default": 99, "min": -100000, "max": 100000, "precision": 3})";
        }
    }
    std::ofstream(folder_.definitionsPath() / "FIELDS.UIR")
        << R"({"panels": [{"number": 1, "name": "PANEL", "title": "Fields", "width": 400,
              "height": 300, "controls": [)"
        << controls << "]}]}";
    const int panel = Bind("FIELDS.UIR");
    Record(8);
    const std::string line = "D   -5, 12.5,  abc,+0007,  1e3,     ,   42";
    engine::TakeReply(context_, line);

    struct Expected {
        const char* text;     // the log's column
        double point;         // the graph's point
        const char* integer;  // "D_D_OUT_k": what it shows (99: kept, no number)
        const char* real;     // "D_F_OUT_k"
    };
    const std::vector<Expected> expected = {
        {"   -5", 0, "99", "99.000"},     {" 12.5", 12.5, "12", "12.500"},
        {"  abc", 0, "99", "99.000"},     {"+0007", 7, "7", "7.000"},
        {"  1e3", 1000, "1000", "1000.000"}, {"     ", 0, "99", "99.000"},
        {"   42", 42, "42", "42.000"},    {"", 0, "99", "99.000"},
    };
    const std::vector<std::string> columns = LastLogColumns();
    ASSERT_EQ(columns.size(), 8u);
    for (std::size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE("field " + std::to_string(k));
        const Expected& e = expected[k];
        EXPECT_EQ(columns[k], e.text);
        EXPECT_EQ(LastPoint(static_cast<int>(k)), e.point);
        const std::string n = std::to_string(k);
        EXPECT_EQ(ControlText(panel, tk::GetCtrlByName(panel, "D_D_OUT_" + n)), e.integer);
        EXPECT_EQ(ControlText(panel, tk::GetCtrlByName(panel, "D_F_OUT_" + n)), e.real);
    }
    // Each field without a number counts once per control that asked for it.
    EXPECT_EQ(context_.rejectedFields.load(), 2 * 4);
}

}  // namespace
