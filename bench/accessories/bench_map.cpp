// The irradiance map with big scans: reading a file (off the user-interface
// thread) and showing the grid (on it), on the headless toolkit with the
// recording 3D graphs and the shipped GRAPH3DUI.UIR.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "accessories/map.h"
#include "panels/headless.h"
#include "panels/toolkit.h"

namespace {

namespace fs = std::filesystem;

// A square scan of n x n points, 0.05 mm apart, with a round beam.
std::string ScanFile(int n) {
    const fs::path path = fs::temp_directory_path() / ("qnl_bench_scan_" + std::to_string(n) + "_" +
                                                       std::to_string(getpid()) + ".txt");
    if (fs::exists(path)) return path.string();
    std::string text;
    char line[64];
    std::snprintf(line, sizeof line, "%04d,%04d,%04d,%04d,3\r\n", n, n, n / 2, n / 2);
    text += line;
    for (int ix = 0; ix < n; ++ix)
        for (int iy = 0; iy < n; ++iy) {
            const int x = (ix - n / 2) * 5, y = (iy - n / 2) * 5;
            const int r2 = (x * x + y * y) / 100;
            std::snprintf(line, sizeof line, "%d,%d,%d\r\n", x, y, 1000 - r2 % 1000);
            text += line;
        }
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

void BM_ReadScanFile(benchmark::State& state) {
    const std::string path = ScanFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto read = accessories::ReadScanFile(path, 100);
        if (!read.grid) state.SkipWithError(read.problem.c_str());
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_ReadScanFile)->Arg(201)->Arg(1001)->Unit(benchmark::kMillisecond);

// What the user-interface thread does with a read grid: both surfaces, the
// colour scale and bar, the cuts through the peak.
void BM_ShowGrid(benchmark::State& state) {
    tk::Init(std::make_unique<tk::HeadlessFrontEnd>(), std::string(QNL_BIN_DIR) + "/definitions");
    auto map = std::make_unique<accessories::Map>();
    accessories::InitMap(*map);
    const int panel = tk::LoadPanel(0, "GRAPH3DUI.UIR", 1);
    accessories::BindMapPanel(*map, panel);
    const auto read = accessories::ReadScanFile(ScanFile(static_cast<int>(state.range(0))), 100);
    for (auto _ : state) accessories::ShowGrid(*map, *read.grid, "");
    accessories::InitMap(*map);
    tk::Close();
}
BENCHMARK(BM_ShowGrid)->Arg(201)->Arg(1001)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
