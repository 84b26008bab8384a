// The whole program idle on an open port: its own start-up on the headless
// front end, the KORVALIS panel, connected to qnl-devsim on a pseudo-terminal
// and identified, then left alone. The engine keeps polling the device as it
// does for an operator who only watches. Reported: the process's CPU time
// over the idle window (getrusage and /proc/self/stat) and the own share of
// the port reader and of the two exchange threads. The window is
// QNL_IDLE_SECONDS long (default 1, a smoke run).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/program.h"
#include "core/config.h"
#include "engine/engine.h"
#include "link/link.h"
#include "panels/headless.h"
#include "ports/port_chooser.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Polls from the calling thread. The condition is tested before the clock, so one that already
// holds succeeds whatever the limit, and one that turns true during the last sleep still counts.
// False means the limit passed.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// utime + stime in clock ticks of /proc/<path>/stat (fields 14 and 15).
long long StatTicks(const fs::path& stat) {
    std::ifstream in(stat);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');  // the name may hold spaces
    // An unreadable file gives empty text, so the result is 0 ticks rather than an error.
    if (close == std::string::npos) return 0;
    // Skipping the bracket and the blank after it puts the stream at field 3, which is why the
    // count below starts at 3: the twelfth word read is field 14.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::atoll(field.c_str());
        if (i == 15) stime = std::atoll(field.c_str());
    }
    return utime + stime;
}

long ThreadCount() {
    long count = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        (void)task;
        ++count;
    }
    return count;
}

// RUSAGE_SELF adds up all threads of this process, ended ones included. The simulator is a child
// process, so its CPU time stays out.
double ProcessSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    auto s = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return s(u.ru_utime) + s(u.ru_stime);
}

double ThreadSeconds(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

int IdleSeconds() {
    const char* s = std::getenv("QNL_IDLE_SECONDS");
    // Text that is no number reads as 0 and is raised to 1, so the window is never empty: "30"
    // gives 30, "abc" gives 1.
    return s ? std::max(1, std::atoi(s)) : 1;
}

struct Program {
    fs::path dir;
    pid_t sim = -1;
    // The program's records and their wiring, as main() makes them.
    app::Program records;
    // Members are initialised in the order they are declared, so records must stay above this
    // line.
    app::ShellModules modules = app::WireProgram(records);
    std::thread ui;
    int panel = 0;
    bool connected = false;

    Program() {
        dir = fs::temp_directory_path() / ("qnl_idle_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The folder override set below makes this folder the portable one, and the definitions
        // are then looked up directly under it.
        fs::create_directory_symlink(fs::path(QNL_BIN_DIR) / "definitions", dir / "definitions");
        const fs::path link = dir / "ttySIM";
        // The fork comes before the UI thread starts: a child gets only the calling thread, and a
        // lock held by another would stay locked in it.
        sim = ::fork();
        if (sim == 0) {
            // The simulator's standard output is dropped so that it cannot mix with the
            // benchmark's report; its error output still shows.
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            const std::string exe = std::string(QNL_BIN_DIR) + "/qnl-devsim";
            ::execl(exe.c_str(), exe.c_str(), "--link", link.c_str(), "--profile", "korvalis",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        WaitFor([&] { return fs::exists(link); }, 5s);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the UI thread can read it.
        std::ofstream(dir / "QNL_Config.ini")
            << "[Section]\nKey=KORVALIS.uir\nCOM_Port=9\n[PORTS]\nCOM9=" << link.string() << "\n";
        core::SetProgramFolderOverride(dir.string());

        ui = std::thread(
            [this] { app::RunProgram(std::make_unique<tk::HeadlessFrontEnd>(), modules); });
        connected = WaitFor(
            [&] {
                const auto top = tk::TopLevelPanels();
                // Stored in the member at each poll, so the destructor can close the panel even
                // when the connection timed out.
                panel = top.empty() ? 0 : top.front();
                const int chooser = records.portChooser.chooserPanel.load();
                const int status = records.portChooser.statusCtrl.load();
                // The ids are filled in by the UI thread while this one polls; the control is read
                // only once all three are set.
                if (panel <= 0 || chooser <= 0 || status <= 0) return false;
                std::string text;
                tk::GetCtrlVal(chooser, status, text);
                return text == "Connected";
            },
            10s);
    }
    ~Program() {
        if (ui.joinable()) {
            if (panel > 0) tk::OperatorClosePanel(panel);
            ui.join();
        }
        // The UI has ended by now. The exchange is stopped before the port is closed, and the
        // simulator goes last, so the device does not vanish under a running exchange.
        engine::StopExchange(records.context);
        tk::WaitForPool();
        serial::ClosePort(records.port);
        if (sim > 0) {
            ::kill(sim, SIGTERM);
            ::waitpid(sim, nullptr, 0);
        }
        core::SetProgramFolderOverride("");
        // The overload with an error code does not throw on a file error; an exception leaving a
        // destructor would end the process.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

void BM_IdleProgram(benchmark::State& state) {
    for (auto _ : state) {
        Program program;
        if (!program.connected) {
            state.SkipWithError("the program did not connect to qnl-devsim");
            return;
        }
        // The identification follow-up and the restored layout settle first.
        std::this_thread::sleep_for(1s);
        // The threads that run while the program idles, by their own clocks.
        struct Watched {
            const char* counter;
            std::thread& thread;
            clockid_t clock{};
            double before = 0;
            bool ok = false;
        };
        Watched watched[] = {{"reader_cpu_pct", program.records.port.reader},
                             {"in_thread_cpu_pct", program.records.context.inThread},
                             {"out_thread_cpu_pct", program.records.context.outThread}};
        for (Watched& w : watched) {
            // A thread that is not running has no clock to ask for; it is left out of the counters
            // instead of being shown as 0.
            w.ok = w.thread.joinable() &&
                   ::pthread_getcpuclockid(w.thread.native_handle(), &w.clock) == 0;
            if (w.ok) w.before = ThreadSeconds(w.clock);
        }
        const double process0 = ProcessSeconds();
        const long long stat0 = StatTicks("/proc/self/stat");
        const auto start = Clock::now();

        std::this_thread::sleep_for(std::chrono::seconds(IdleSeconds()));

        // The measured time is the divisor, since a sleep may last longer than asked.
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
        // Percent of one core, so several busy threads can exceed 100. The /proc figure moves in
        // whole ticks: at 100 ticks a second, one tick in a 1 s window is already 1 percent.
        state.counters["process_cpu_pct"] = 100.0 * (ProcessSeconds() - process0) / wall;
        state.counters["procstat_cpu_pct"] =
            100.0 * static_cast<double>(StatTicks("/proc/self/stat") - stat0) / tick / wall;
        for (const Watched& w : watched)
            if (w.ok)
                state.counters[w.counter] = 100.0 * (ThreadSeconds(w.clock) - w.before) / wall;
        state.counters["threads"] = static_cast<double>(ThreadCount());
        state.counters["idle_s"] = wall;
    }
}
// One iteration is fixed because each starts and ends a whole program. The reported time includes
// that and the settling, so the counters carry the result.
BENCHMARK(BM_IdleProgram)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
