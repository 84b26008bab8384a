// Scripts driving the desktop program (offscreen) on qnl-devsim through the
// control socket:
//  - BM_SetWaitRoundTrip/<control>: "SET <control> <value> WAIT" until its OK,
//    that is until the command line is written to the device. G_D_INQ_1 is an
//    unpaced line; P_F_INW is a paced one, which waits the engine's pacing
//    pause behind the line sent before it in the same pass;
//  - BM_FourScripts: four scripts at once, each alternating "SET" of a control
//    of its own and "GET" of it, as fast as answers come back; every answer is
//    checked in order (the GET must give the value just set), so a lost or
//    reordered line shows as a fault.
// QNL_SCRIPT_SAMPLES sets the round trips (default 10) and QNL_SCRIPT_SECONDS
// the four scripts' run (default 1): a smoke run by default. One program
// serves every benchmark of a run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "automation/socket_path.h"
#include "tests/automation/script_client.h"

namespace {

namespace fs = std::filesystem;
using automationtest::Script;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> a = args, e = env;
    std::vector<char*> argv, envp;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

void End(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// The program with scripts allowed on the KORVALIS panel, the simulator on a
// pseudo-terminal, and the socket's path.
struct Rig {
    fs::path dir;
    pid_t sim = -1, program = -1;
    std::string path;
    bool ready = false;

    Rig() {
        std::string d = (fs::temp_directory_path() / "qnlbXXXXXX").string();
        dir = ::mkdtemp(d.data());
        fs::create_directories(dir / "home");
        fs::create_directories(dir / "run");
        fs::permissions(dir / "run", fs::perms::owner_all);
        const fs::path link = dir / "ttySIM";
        sim = Start({std::string(QNL_BIN_DIR) + "/qnl-devsim", "--link", link.string(), "--profile",
                     "korvalis"},
                    {});
        for (int i = 0; i < 500 && !fs::exists(link); ++i) std::this_thread::sleep_for(10ms);
        const fs::path config = dir / "lab.ini";
        std::ofstream(config) << "[Section]\nKey=KORVALIS.uir\nCOM_Port=4\n[PORTS]\nCOM4="
                              << link.string() << "\n";
        program = Start({std::string(QNL_BIN_DIR) + "/qnl", "--listen", "--config", config.string()},
                        {"HOME=" + (dir / "home").string(), "XDG_RUNTIME_DIR=" + (dir / "run").string(),
                         "QT_QPA_PLATFORM=offscreen", "LANG=C.UTF-8"});
        ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
        path = automation::ControlSocketPath(config.string());
        const auto end = Clock::now() + 30s;
        while (Clock::now() < end && !ready) {
            if (fs::exists(path)) {
                Script probe(path);
                const std::string status = probe.Ask("STATUS?", 1s);
                ready = status.rfind("OK connected=1 ", 0) == 0 &&
                        status.find(" code=-1 ") == std::string::npos;
            }
            if (!ready) std::this_thread::sleep_for(50ms);
        }
        if (ready) {
            Script s(path);
            ready = s.Ask("SET 1_P_F_INW 1") == "OK";
        }
    }
    ~Rig() {
        End(program);
        End(sim);
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

// Started by the first benchmark, ended with the process.
Rig& TheRig() {
    static Rig rig;
    return rig;
}

int EnvInt(const char* name, int fallback) {
    const char* s = std::getenv(name);
    return s ? std::max(1, std::atoi(s)) : fallback;
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void BM_SetWaitRoundTrip(benchmark::State& state, const std::string& control,
                         const std::vector<std::string>& values) {
    for (auto _ : state) {
        Rig& rig = TheRig();
        if (!rig.ready) {
            state.SkipWithError("the program did not start");
            return;
        }
        Script script(rig.path);
        std::vector<double> ms;
        int faults = 0;
        const int samples = EnvInt("QNL_SCRIPT_SAMPLES", 10);
        for (int i = 0; i < samples; ++i) {
            // Every sample starts from a quiet exchange, as a script's step does.
            std::this_thread::sleep_for(20ms);
            const auto t0 = Clock::now();
            const std::string reply =
                script.Ask("SET " + control + " " + values[i % values.size()] + " WAIT");
            if (reply == "OK") {
                ms.push_back(Ms(Clock::now() - t0));
            } else {
                ++faults;
                if (std::getenv("QNL_SCRIPT_VERBOSE")) std::fprintf(stderr, "%s\n", reply.c_str());
            }
        }
        std::sort(ms.begin(), ms.end());
        if (ms.empty()) continue;
        state.counters["p50_ms"] = ms[ms.size() / 2];
        state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
        state.counters["max_ms"] = ms.back();
        state.counters["samples"] = static_cast<double>(ms.size());
        state.counters["faults"] = faults;
    }
}
BENCHMARK_CAPTURE(BM_SetWaitRoundTrip, G_D_INQ_1, std::string("G_D_INQ_1"),
                  std::vector<std::string>{"1", "2", "3", "4", "5", "6"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SetWaitRoundTrip, P_F_INW, std::string("P_F_INW"),
                  std::vector<std::string>{"10", "20", "30", "40"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_FourScripts(benchmark::State& state) {
    for (auto _ : state) {
        Rig& rig = TheRig();
        if (!rig.ready) {
            state.SkipWithError("the program did not start");
            return;
        }
        // A control of its own for each script, and the values it cycles through.
        const std::vector<std::pair<std::string, std::vector<std::string>>> plan = {
            {"TIME", {"1000", "1100", "1200", "1300"}},
            {"G_D_INQ_0", {"1", "2", "3", "4"}},
            {"P_F_INW", {"10", "20", "30", "40"}},
            {"G_D_INQ_1", {"1", "2", "3", "4"}}};
        const auto seconds = std::chrono::seconds(EnvInt("QNL_SCRIPT_SECONDS", 1));
        std::atomic<long> sets{0}, faults{0};
        std::vector<std::thread> scripts;
        const auto end = Clock::now() + seconds;
        const auto t0 = Clock::now();
        for (const auto& [control, values] : plan) {
            scripts.emplace_back([&, control = control, values = values] {
                Script script(rig.path);
                // A window of requests under way, as a script that does not wait
                // for each answer keeps them; the answers are checked in order.
                constexpr int kWindow = 16;
                long sent = 0, answered = 0;
                auto request = [&](long n) {
                    const std::string& v = values[static_cast<std::size_t>(n / 2) % values.size()];
                    return n % 2 == 0 ? "SET " + control + " " + v + "\n" : "GET " + control + "\n";
                };
                auto expected = [&](long n) {
                    return n % 2 == 0
                               ? std::string("OK")
                               : "OK " + values[static_cast<std::size_t>(n / 2) % values.size()];
                };
                while (Clock::now() < end || answered < sent) {
                    std::string batch;
                    while (Clock::now() < end && sent - answered < kWindow) batch += request(sent++);
                    if (!batch.empty() && !script.Send(batch)) {
                        ++faults;
                        return;
                    }
                    if (answered == sent) continue;
                    const std::string reply = script.Reply(2s);
                    if (reply != expected(answered)) {
                        ++faults;
                        if (std::getenv("QNL_SCRIPT_VERBOSE"))
                            std::fprintf(stderr, "%s: %s for %s\n", control.c_str(), reply.c_str(),
                                         expected(answered).c_str());
                    }
                    if (answered % 2 == 0) ++sets;
                    ++answered;
                    if (reply.empty()) return;
                }
            });
        }
        for (auto& t : scripts) t.join();
        const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        state.counters["sets_per_s"] = static_cast<double>(sets.load()) / elapsed;
        state.counters["sets"] = static_cast<double>(sets.load());
        state.counters["faults"] = static_cast<double>(faults.load());
    }
}
BENCHMARK(BM_FourScripts)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
