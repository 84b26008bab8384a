// One point on a full three-plot time graph with the Qt front end: the
// module's work and the chart taking the new data (argument 0), plus a
// repaint of the graph panel (argument 1), all on the GUI thread.
#include <benchmark/benchmark.h>

#include <QWidget>
#include <QtGlobal>
#include <string>

#include "logging/logging.h"
#include "panels/qt/qt_front_end.h"
#include "panels/toolkit.h"

namespace {

void BM_GraphPointAtCapacityWithRedraw(benchmark::State& state) {
    logging::Graph graph;
    double now = 4000000000.0;
    graph.clock = [&now] { return now; };
    const int panel = tk::LoadPanel(0, "GraphUI.uir", 2);
    tk::DisplayPanel(panel);
    logging::BindGraph(graph, panel, tk::GetCtrlByName(panel, "GRAPH1"), -1, 1200, 1200,
                       "GRAPHUI_0_1_3");
    graph.timeWindow = 600;
    graph.running = 1;
    const std::string line = "D 1234, 5678,  910, 1112,";
    for (int i = 0; i < 1200; ++i) {
        now += 0.5;
        logging::AddReplyPoints(graph, line);
    }
    tk::qt::Flush();
    QWidget* widget = tk::qt::PanelWidget(panel);
    if (!widget) state.SkipWithError("no panel widget");
    for (auto _ : state) {
        now += 0.5;
        logging::AddReplyPoints(graph, line);
        tk::qt::Flush();
        if (widget && state.range(0)) widget->repaint();
    }
    tk::DiscardPanel(panel);
}
BENCHMARK(BM_GraphPointAtCapacityWithRedraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    tk::Init(tk::MakeQtFrontEnd(argc, argv), std::string(QNL_BIN_DIR) + "/definitions");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tk::Close();
    return 0;
}
