// Reply throughput at the wire's full rate: the benchmark plays a device that
// keeps the 57600-baud line full of "D" lines (24 characters and CR, numbered
// so that a lost, doubled or reordered line shows) on a pseudo-terminal; the
// transport and the engine's output thread take them, and every line the
// output thread hands to the log sink is appended to a file and flushed, as the
// reply log does. At the end the file is read back and compared with what was
// written. The run lasts QNL_THROUGHPUT_SECONDS (default 2, a smoke run).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "link/link.h"
#include "panels/headless.h"
#include "panels/toolkit.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kBytesPerSecond = 57600.0 / 10.0;  // 8N1: ten bit times a byte

int Seconds() {
    const char* s = std::getenv("QNL_THROUGHPUT_SECONDS");
    return s ? std::max(1, std::atoi(s)) : 2;
}

std::string Line(int n) {
    char text[32];
    std::snprintf(text, sizeof text, "D%05d,%6d,%6d,%5d\r", n % 100000, n % 7, n % 11, n % 13);
    return text;
}

void BM_RepliesAtWireRate(benchmark::State& state) {
    for (auto _ : state) {
        const fs::path dir = fs::temp_directory_path() / ("qnl_rate_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const fs::path logPath = dir / "log.txt";
        std::FILE* log = std::fopen(logPath.c_str(), "wb");

        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(master);
        ::unlockpt(master);
        const std::string slave = ::ptsname(master);

        tk::Init(std::make_unique<tk::HeadlessFrontEnd>(), "");
        serial::ReceiveRing ring;
        serial::InitReceiveRing(ring);
        serial::Port port;
        serial::InitPort(port);
        port.ring = &ring;
        serial::OpenPortAt(port, 1, slave);
        engine::Context context;
        engine::InitContext(context);
        context.port = &port;
        context.neighbours.replies.logLine = [log](const engine::Reply& reply) {
            std::fwrite(reply.line().data(), 1, reply.line().size(), log);
            std::fputc('\n', log);
            std::fflush(log);
        };
        context.connected.store(1);
        context.outThreadStarted.store(1);
        std::thread out([&context] { engine::RunOutThread(context); });

        // The device: as many bytes as the wire has carried since the start.
        std::string pending;
        int written = 0;
        double sentBytes = 0;
        const auto start = Clock::now();
        const auto end = start + std::chrono::seconds(Seconds());
        while (Clock::now() < end) {
            const double due =
                std::chrono::duration<double>(Clock::now() - start).count() * kBytesPerSecond;
            while (pending.size() < due - sentBytes) pending += Line(written++);
            const auto n = static_cast<std::size_t>(due - sentBytes);
            if (n > 0) {
                const ssize_t w = ::write(master, pending.data(), std::min(n, pending.size()));
                if (w > 0) {
                    pending.erase(0, static_cast<std::size_t>(w));
                    sentBytes += static_cast<double>(w);
                }
            }
            std::this_thread::sleep_for(2ms);
        }
        // Whole lines only: the rest of a line in progress goes too.
        while (!pending.empty()) {
            const ssize_t w = ::write(master, pending.data(), pending.size());
            if (w > 0) pending.erase(0, static_cast<std::size_t>(w));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Let the last lines through, then stop.
        std::this_thread::sleep_for(300ms);
        engine::StopExchange(context);
        out.join();
        serial::ClosePort(port);
        ::close(master);
        std::fclose(log);
        tk::Close();

        std::ifstream in(logPath);
        std::string line;
        int logged = 0, wrong = 0;
        while (std::getline(in, line)) {
            std::string want = Line(logged);
            want.pop_back();
            if (line != want) ++wrong;
            ++logged;
        }
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        state.counters["lines_written"] = written;
        state.counters["lines_logged"] = logged;
        state.counters["lost"] = written - logged;
        state.counters["out_of_place"] = wrong;
        state.counters["bytes_per_s"] = sentBytes / seconds;
        state.counters["lines_per_s"] = written / seconds;
    }
}
BENCHMARK(BM_RepliesAtWireRate)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
