// A big scan shown by the Qt front end: the map's work on the user-interface
// thread and the 3D views taking the new surfaces (tk::qt::Flush), which is
// what the GUI thread does at once with a finished read. Run under Xvfb for
// the OpenGL views; offscreen they are placeholders.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QApplication>
#include <QtGlobal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "accessories/map.h"
#include "panels/qt/qt_front_end.h"
#include "panels/toolkit.h"

namespace {

accessories::ScanGrid Grid(int n) {
    accessories::ScanGrid g;
    for (int i = 0; i < n; ++i) {
        g.x.push_back((i - n / 2) * 0.05f);
        g.y.push_back((i - n / 2) * 0.05f);
    }
    for (int ix = 0; ix < n; ++ix)
        for (int iy = 0; iy < n; ++iy)
            g.z.push_back(1000.0f / (1.0f + g.x[ix] * g.x[ix] + g.y[iy] * g.y[iy]));
    return g;
}

void BM_ShowGridWithRedraw(benchmark::State& state) {
    accessories::Map map;
    accessories::InitMap(map);
    const int panel = tk::LoadPanel(0, "GRAPH3DUI.UIR", 1);
    tk::DisplayPanel(panel);
    accessories::BindMapPanel(map, panel);
    tk::qt::Flush();
    const accessories::ScanGrid grid = Grid(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        accessories::ShowGrid(map, grid, "");
        tk::qt::Flush();
    }
    accessories::InitMap(map);
    tk::DiscardPanel(panel);
}
BENCHMARK(BM_ShowGridWithRedraw)->Arg(201)->Arg(1001)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    tk::Init(tk::MakeQtFrontEnd(argc, argv), std::string(QNL_BIN_DIR) + "/definitions");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tk::Close();
    return 0;
}
