// Speed of the log module's hot paths: reading a spectrum-sized data file,
// logging one "D" line, adding one point to a full three-plot time graph (on
// the headless toolkit: the module's own work and the model updates), and one
// "D" line through everything the output thread does with it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "engine/engine.h"
#include "logging/file_formats.h"
#include "logging/logging.h"
#include "panels/headless.h"
#include "panels/toolkit.h"

namespace {

const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        auto dir = std::filesystem::temp_directory_path() / "qnl_bench_logging";
        std::filesystem::create_directories(dir);
        return dir;
    }();
    return folder;
}

void BM_ReadTwoColumnFile2048(benchmark::State& state) {
    logging::LogFile log;
    std::vector<double> x(2048), y(2048);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = 200 + 0.29 * static_cast<double>(i);
        y[i] = 1000.0 * static_cast<double>(i % 97) / 7.0;
    }
    const std::string path = (Folder() / "spectrum.csv").string();
    logging::WriteTwoColumnFile(log, x, y, path, 0, 0);
    std::vector<double> rx, ry;
    int count = 0;
    for (auto _ : state) {
        logging::ReadTwoColumnFile(log, path, rx, ry, count, 0, 0);
        benchmark::DoNotOptimize(rx.data());
    }
    if (count != 2048) state.SkipWithError("wrong point count");
}
BENCHMARK(BM_ReadTwoColumnFile2048)->Unit(benchmark::kMicrosecond);

void BM_LogOneDLine(benchmark::State& state) {
    logging::LogFile log;
    log.fieldIndex = {1, 2, 0};
    const std::string path = (Folder() / "log.csv").string();
    log.logHandle = logging::logfmt::OpenEmpty(path);
    log.logging = 1;
    const std::string line = "D 1234, 5678,  910, 1112,";
    for (auto _ : state) logging::LogReplyLine(log, line);
    logging::CloseLog(log);
}
BENCHMARK(BM_LogOneDLine)->Unit(benchmark::kMicrosecond);

// Three plots at capacity 1200 over a 600 s window. Points a little more than
// half a second apart keep the oldest one just past the window, so each new
// point shifts full buffers (rather than thinning them) and draws nearly all
// 1200: about the most a point can cost.
constexpr double kStep = 0.51;

int BindFullGraph(logging::Graph& graph, double& now, const std::string& line) {
    graph.clock = [&now] { return now; };
    const int panel = tk::LoadPanel(0, "GraphUI.uir", 2);
    logging::BindGraph(graph, panel, tk::GetCtrlByName(panel, "GRAPH1"), -1, 1200, 1200,
                       "GRAPHUI_0_1_3");
    graph.timeWindow = 600;
    graph.running = 1;
    for (int i = 0; i < 1200; ++i) {
        now += kStep;
        logging::AddReplyPoints(graph, line);
    }
    return panel;
}

void BM_GraphPointAtCapacity(benchmark::State& state) {
    logging::Graph graph;
    double now = 4000000000.0;
    const std::string line = "D 1234, 5678,  910, 1112,";
    const int panel = BindFullGraph(graph, now, line);
    for (auto _ : state) {
        now += kStep;
        logging::AddReplyPoints(graph, line);
    }
    if (graph.pointCount != 1200) state.SkipWithError("not at capacity");
    tk::DiscardPanel(panel);
}
BENCHMARK(BM_GraphPointAtCapacity)->Unit(benchmark::kMicrosecond);

// A "D" line as the output thread takes it: the log (three fields), the full
// graph and the KORVALIS panel's controls, wired as the program wires them.
void BM_DataLineToLogGraphAndControls(benchmark::State& state) {
    core::SetProgramFolderOverride(Folder().string());
    const std::string line = "D 1234, 5678,  910, 1112,";
    logging::LogFile log;
    log.fieldIndex = {1, 2, 0};
    log.logHandle = logging::logfmt::OpenEmpty((Folder() / "log.csv").string());
    log.logging = 1;
    logging::Graph graph;
    double now = 4000000000.0;
    const int graphPanel = BindFullGraph(graph, now, line);
    auto context = std::make_unique<engine::Context>();
    engine::InitContext(*context);
    context->connected.store(1);
    const int product = tk::LoadPanel(0, "KORVALIS.UIR", 1);
    context->mainBinding.panel.store(product);
    engine::BindControls(context->mainBinding, product, nullptr);
    context->neighbours.replies.logLine = [&log](const engine::Reply& reply) {
        logging::LogReplyLine(log, reply);
    };
    context->neighbours.replies.graphLine = [&graph](const engine::Reply& reply) {
        logging::AddReplyPoints(graph, reply);
    };
    for (auto _ : state) {
        now += kStep;
        engine::TakeReply(*context, line);
    }
    std::string shown;
    tk::GetCtrlVal(product, tk::GetCtrlByName(product, "D_D_OUT_1"), shown);
    if (shown != "5678" || graph.pointCount != 1200) state.SkipWithError("line not taken");
    logging::CloseLog(log);
    engine::InitContext(*context);
    tk::DiscardPanel(product);
    tk::DiscardPanel(graphPanel);
    core::SetProgramFolderOverride("");
}
BENCHMARK(BM_DataLineToLogGraphAndControls)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    tk::Init(std::make_unique<tk::HeadlessFrontEnd>(), std::string(QNL_BIN_DIR) + "/definitions");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tk::Close();
    std::filesystem::remove_all(Folder());
    return 0;
}
