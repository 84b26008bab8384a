// End-to-end latency with the device simulator on a pseudo-terminal:
//  - commit: an operator commit on an IN control until the device has the
//    whole command line (the simulator's record of received lines);
//  - reply: a reply line written by the device (its record of sent lines)
//    until the control shows it.
// Both files are polled every 0.2 ms, which the figures include. The sample
// count comes from QNL_LATENCY_SAMPLES (default 20, a smoke run).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "engine/behaviours/behaviours.h"
#include "engine/engine.h"
#include "link/link.h"
#include "panels/headless.h"
#include "panels/toolkit.h"
#include "tests/support/engine_stack.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// New lines of a file that another process appends to, without the time stamp.
class Tail {
  public:
    explicit Tail(fs::path path) : path_(std::move(path)) {}
    std::vector<std::string> Next() {
        std::ifstream in(path_);
        in.seekg(offset_);
        std::vector<std::string> out;
        std::string line;
        while (std::getline(in, line)) {
            if (in.eof()) break;  // a line still being written
            offset_ += static_cast<std::streamoff>(line.size() + 1);
            const auto tab = line.find('\t');
            out.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
        }
        return out;
    }

  private:
    fs::path path_;
    std::streamoff offset_ = 0;
};

struct Rig {
    fs::path dir;
    pid_t sim = -1;
    int panel = 0;
    serial::ReceiveRing ring;
    serial::Port port;
    engine::Context context;
    engine::DynamicControls ledRows;

    // pollMs: the "D" poll period. The output thread takes 20 lines a second;
    // a poll much faster than the stored 1000 ms fills that on its own.
    explicit Rig(int pollMs) {
        dir = fs::temp_directory_path() / ("qnl_latency_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const fs::path link = dir / "ttySIM";
        // The child's arguments are made before the fork.
        const std::string exe = std::string(QNL_BIN_DIR) + "/qnl-devsim";
        const std::string rx = (dir / "received.txt").string();
        const std::string tx = (dir / "sent.txt").string();
        sim = ::fork();
        if (sim == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::execl(exe.c_str(), exe.c_str(), "--link", link.c_str(), "--profile", "korvalis",
                    "--record", rx.c_str(), "--sent", tx.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 500 && !fs::exists(link); ++i) std::this_thread::sleep_for(10ms);
        std::ofstream(dir / "QNL_Config.ini") << "[PORTS]\nCOM9=" << link.string() << "\n";
        core::SetProgramFolderOverride(dir.string());
        testsupport::InitEngineStack(ring, port, context, ledRows);
        tk::Init(std::make_unique<tk::HeadlessFrontEnd>(),
                 std::string(QNL_BIN_DIR) + "/definitions");
        serial::OpenPort(port, 9);
        panel = tk::LoadPanel(0, "KORVALIS.UIR", 1);
        tk::SetCtrlVal(panel, engine::FindPanelControl(panel, "TIME"), pollMs);
        engine::BindPanel(context.mainBinding, panel);
        tk::Headless()->runUntil([this] { return context.connected.load() == 1; }, 5000);
        // Let the identification follow-up run before measuring.
        tk::Headless()->runUntil([] { return false; }, 600);
    }
    ~Rig() {
        engine::StopExchange(context);
        tk::WaitForPool();
        serial::ClosePort(port);
        tk::Close();
        if (sim > 0) {
            ::kill(sim, SIGTERM);
            ::waitpid(sim, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

int Samples() {
    const char* s = std::getenv("QNL_LATENCY_SAMPLES");
    return s ? std::max(5, std::atoi(s)) : 20;
}

void Report(benchmark::State& state, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return;
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["max_ms"] = ms.back();
    state.counters["samples"] = static_cast<double>(ms.size());
}

double Since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void BM_CommitToDevice(benchmark::State& state) {
    for (auto _ : state) {
        Rig rig(1000);
        Tail received(rig.dir / "received.txt");
        received.Next();
        const int ring = engine::FindPanelControl(rig.panel, "G_D_INQ_1");
        std::vector<double> ms;
        int missed = 0;
        for (int i = 0; i < Samples(); ++i) {
            const int index = i % 6;
            const std::string want = "G:1," + std::to_string(index + 1);
            // Let the previous exchange settle so every sample starts alike.
            tk::Headless()->runUntil([] { return false; }, 120);
            received.Next();
            const auto t0 = Clock::now();
            tk::OperatorSetIndex(rig.panel, ring, index);
            bool seen = false;
            while (!seen && Since(t0) < 2000) {
                for (const auto& l : received.Next()) seen = seen || l == want;
                if (!seen) std::this_thread::sleep_for(200us);
            }
            if (seen) ms.push_back(Since(t0));
            if (!seen) ++missed;
        }
        Report(state, ms);
        state.counters["missed"] = missed;
    }
}
BENCHMARK(BM_CommitToDevice)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ReplyToControl(benchmark::State& state) {
    for (auto _ : state) {
        Rig rig(100);
        Tail sent(rig.dir / "sent.txt");
        sent.Next();
        const int display = engine::FindPanelControl(rig.panel, "D_S_OUT");
        std::vector<double> ms;
        while (static_cast<int>(ms.size()) < Samples()) {
            std::string line;
            for (const auto& l : sent.Next())
                if (!l.empty() && l[0] == 'D') line = l;
            if (line.empty()) {
                std::this_thread::sleep_for(200us);
                continue;
            }
            if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\\r") == 0)
                line.resize(line.size() - 2);
            const auto t0 = Clock::now();
            std::string shown;
            while (shown != line && Since(t0) < 2000) {
                tk::GetCtrlVal(rig.panel, display, shown);
                if (shown != line) std::this_thread::sleep_for(200us);
            }
            if (shown == line) ms.push_back(Since(t0));
        }
        Report(state, ms);
    }
}
BENCHMARK(BM_ReplyToControl)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
