// Speed of the engine's hot paths: dispatching a reply line, building and
// sending a send pass, binding a panel.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/config.h"
#include "engine/engine.h"
#include "link/link.h"
#include "panels/headless.h"
#include "panels/toolkit.h"

namespace {

namespace fs = std::filesystem;

// Panels at the tables' full capacity: 16 IN letters of 32 values, 30 OUT
// entries (prefixed ones among them) and templates of every record set.
std::string FullPanel() {
    std::string c;
    int id = 1;
    // Ids follow the order of the calls, from 1. `extra` is pasted in raw after the closed type
    // string, so it must be empty or start with a comma and hold valid JSON members.
    auto add = [&](const std::string& name, const std::string& kind, const std::string& type,
                   const std::string& extra = "") {
        if (!c.empty()) c += ",";
        c += R"({"id": )" + std::to_string(id++) + R"(, "name": ")" + name + R"(", "kind": ")" +
             kind + R"(", "type": ")" + type + "\"" + extra + "}";
    };
    // Names run from a_D_IN0_0 to p_D_IN0_31, 16 * 32 = 512 controls.
    for (int l = 0; l < 16; ++l)
        for (int i = 0; i < 32; ++i)
            add(std::string(1, static_cast<char>('a' + l)) + "_D_IN0_" + std::to_string(i),
                "numeric", "int", R"(, "default": 1234)");
    // The suffix wraps at ten, so 20 controls share ten names: i = 3 and i = 13 both give
    // D_D_OUT_3, under different ids.
    for (int i = 0; i < 20; ++i) add("D_D_OUT_" + std::to_string(i % 10), "numeric", "int");
    for (int i = 0; i < 5; ++i) add("Y$S_C1_M" + std::to_string(i), "string", "text");
    for (int i = 0; i < 5; ++i) add("V_S_OUO_" + std::to_string(i), "string", "text");
    add("B_OUD_1", "string", "text", R"(, "default": "ON=a_D_IN0_1;VA8=")");
    add("B_OUD_2", "string", "text", R"(, "default": "ON=D;OTM=11a_D_IN0_2;22a_D_IN0_3;")");
    add("B_OUD_3", "string", "text", R"(, "default": "OK=a_D_IN0_40;ALL=;")");
    return R"({"panels": [{"number": 1, "name": "PANEL", "title": "Full", "width": 900,
               "height": 700, "controls": [)" +
           c + "]}]}";
}

// Shared state of all the benchmarks here. `port` points to `ring` and `context` to `port`, so the
// declaration order matters: members are destroyed in reverse, each user before what it points to.
struct World {
    fs::path dir;
    // A transport with no port open: every line is taken as written.
    serial::ReceiveRing ring;
    serial::Port port;
    engine::Context context;
    World() {
        dir = fs::temp_directory_path() / ("qnl_bench_engine_" + std::to_string(::getpid()));
        fs::create_directories(dir / "definitions");
        // Links let the generated panel sit beside the real definitions without writing into the
        // build folder. A relative QNL_BIN_DIR would leave them dangling, since a link's target is
        // resolved from the link's own folder.
        for (const auto& e : fs::directory_iterator(fs::path(QNL_BIN_DIR) / "definitions"))
            fs::create_symlink(e.path(), dir / "definitions" / e.path().filename());
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before a panel is loaded from it.
        std::ofstream(dir / "definitions" / "FULL.UIR") << FullPanel();
        core::SetProgramFolderOverride(dir.string());
        serial::InitPort(port);
        port.ring = &ring;
        // The pause function returns at once, so a pacing wait made through it adds nothing to the
        // measured time.
        serial::SetPacingClock(port.pacing, nullptr, [](std::chrono::milliseconds) {});
        context.port = &port;
        engine::InitContext(context);
        tk::Init(std::make_unique<tk::HeadlessFrontEnd>(), (dir / "definitions").string());
    }
    ~World() {
        tk::Close();
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

// Built on the first call and kept until the process exits, so repeated runs of a benchmark
// function share one toolkit and context.
World& TheWorld() {
    static World w;
    return w;
}

int Bound(const std::string& file) {
    // Makes sure tk::Init has run before LoadPanel, which does not go through the world itself.
    TheWorld();
    const int p = tk::LoadPanel(0, file, 1);
    TheWorld().context.mainBinding.panel.store(p);
    engine::BindControls(TheWorld().context.mainBinding, p, nullptr);
    return p;
}

// Loading and binding happen once, outside the timed loop. Each caller of Bound discards the panel
// it gets back.
void BM_DispatchLine(benchmark::State& state, const char* file, const char* line) {
    const int p = Bound(file);
    for (auto _ : state) engine::DispatchLine(TheWorld().context, line);
    tk::DiscardPanel(p);
}
BENCHMARK_CAPTURE(BM_DispatchLine, full_table_data_line, "FULL.UIR",
                  "D 1234, 5678,  910, 1112, 1314, 1516, 1718, 1920, 2122, 2324");
BENCHMARK_CAPTURE(BM_DispatchLine, full_table_prefixed, "FULL.UIR", "Y11,0,3,4,5");
BENCHMARK_CAPTURE(BM_DispatchLine, hardware_panel, "HARDWAREINFO.UIR", "d101,0,0,1");
BENCHMARK_CAPTURE(BM_DispatchLine, korvalis_data_line, "KORVALIS.UIR", "D 1234, 5678,  312,    0");

// The transport has no port open: the cost is the engine's. `demand` names
// the on-demand letters queued before every pass, as the operator's presses do.
void BM_SendPass(benchmark::State& state, const char* file, const char* demand) {
    const int p = Bound(file);
    for (auto _ : state) {
        // One command per character: "ESXZ" queues four in that order, an empty string none. The
        // queueing is part of the measured time.
        for (const char* d = demand; *d; ++d)
            engine::QueueCommand(TheWorld().context.mainBinding, std::string(1, *d), 0);
        engine::SendInCommands(TheWorld().context);
    }
    tk::DiscardPanel(p);
}
BENCHMARK_CAPTURE(BM_SendPass, full_16_letters_of_32, "FULL.UIR", "");
BENCHMARK_CAPTURE(BM_SendPass, vantor_start, "VANTOR.UIR", "O");
BENCHMARK_CAPTURE(BM_SendPass, scanfile_all_letters, "SCANFILE.UIR", "ESXZ");
BENCHMARK_CAPTURE(BM_SendPass, korvalis_all_letters, "KORVALIS.UIR", "ZGK");

// Does not use Bound, which would bind once before the timing starts. Here only the load is left
// out, and each iteration binds the same panel again over the previous binding.
void BM_Bind(benchmark::State& state, const char* file) {
    TheWorld();
    const int p = tk::LoadPanel(0, file, 1);
    TheWorld().context.mainBinding.panel.store(p);
    for (auto _ : state) engine::BindControls(TheWorld().context.mainBinding, p, nullptr);
    tk::DiscardPanel(p);
}
BENCHMARK_CAPTURE(BM_Bind, mainuispectra, "MAINUISPECTRA.UIR");
BENCHMARK_CAPTURE(BM_Bind, scanfile, "SCANFILE.UIR");
BENCHMARK_CAPTURE(BM_Bind, graph3dui, "GRAPH3DUI.UIR");
BENCHMARK_CAPTURE(BM_Bind, korvalis, "KORVALIS.UIR");
// The generated panel has 512 + 30 + 3 = 545 controls.
BENCHMARK_CAPTURE(BM_Bind, full_capacity_panel, "FULL.UIR");

}  // namespace

BENCHMARK_MAIN();
