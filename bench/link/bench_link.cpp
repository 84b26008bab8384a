// The transport on a pseudo-terminal, the bench playing the device:
//  - wire rate: short reply lines paced at 57600 baud (10 bit times a byte,
//    5760 bytes/s) while a reader empties the ring every 50 ms, the output
//    thread's turn; every line sent must come out whole and in order;
//  - burst: the same lines as fast as the transport and a reader that keeps
//    emptying the ring move them, never more under way than half the ring
//    holds: the transport's headroom over the wire rate;
//  - idle: an open port with nothing arriving; the reader's own CPU time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "link/link.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kByteSeconds = 10.0 / 57600.0;

// The device end (master) of a pseudo-terminal.
class Device {
  public:
    Device() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        slavePath_ = ::ptsname(master_);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~Device() {
        if (master_ >= 0) ::close(master_);
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const std::string& slavePath() const { return slavePath_; }

    // Every byte, waiting while the terminal's buffer is full.
    void Send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
            else
                std::this_thread::sleep_for(50us);
        }
    }

  private:
    int master_ = -1;
    std::string slavePath_;
};

// Line `seq` of `length` characters: a letter, then the number zero-padded
// (modulo what fits), so that a lost, torn or reordered line shows.
std::string Line(long seq, int length) {
    long modulo = 1;
    for (int i = 1; i < length; ++i) modulo *= 10;
    char text[64];
    std::snprintf(text, sizeof text, "D%0*ld", length - 1, seq % modulo);
    return text;
}

struct Rig {
    Device device;
    serial::ReceiveRing ring;
    serial::Port transport;
    bool ok = false;

    Rig() {
        serial::InitPort(transport);
        transport.ring = &ring;
        transport.postToUi = [](std::function<void()>) {};
        ok = !device.slavePath().empty() &&
             serial::OpenPortAt(transport, 1, device.slavePath()) == 1;
    }
    ~Rig() {
        serial::ClosePort(transport);
    }
};

// Empties the ring every `period` (none: as fast as it can), counting the
// lines out; a line that is not whole (wrong length, letter or digits) counts
// as wrong. Lines lost before the ring show as lines in minus lines out.
class Reader {
  public:
    Reader(serial::ReceiveRing& ring, int length, std::chrono::microseconds period)
        : thread_([this, &ring, length, period] {
              char line[255];
              long expected = 0;
              while (!stop_.load()) {
                  int n;
                  while ((n = serial::RingTake(ring, line, 254)) > 0) {
                      taken_.fetch_add(1);
                      const std::string text(line, static_cast<std::size_t>(n));
                      if (text == Line(expected, length)) {
                          ++expected;
                          continue;
                      }
                      // Take up the count again after a gap; only a line that
                      // is not whole counts as wrong.
                      const bool whole =
                          n == length && line[0] == 'D' &&
                          text.find_first_not_of("0123456789", 1) == std::string::npos;
                      if (!whole) {
                          wrong_.fetch_add(1);
                          ++expected;
                      } else {
                          expected = std::atol(line + 1) + 1;
                      }
                  }
                  if (period.count() > 0)
                      std::this_thread::sleep_for(period);
                  else
                      std::this_thread::yield();
              }
          }) {}
    ~Reader() {
        stop_.store(true);
        thread_.join();
    }
    // Waits until `count` lines came out or nothing more comes.
    long Settle(long count) {
        long last = -1;
        auto quietSince = Clock::now();
        while (taken_.load() < count && Clock::now() - quietSince < 500ms) {
            if (taken_.load() != last) {
                last = taken_.load();
                quietSince = Clock::now();
            }
            std::this_thread::sleep_for(5ms);
        }
        return taken_.load();
    }
    long wrong() const { return wrong_.load(); }
    long taken() const { return taken_.load(); }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<long> taken_{0};
    std::atomic<long> wrong_{0};
    std::thread thread_;
};

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void Report(benchmark::State& state, long sent, long taken, long wrong, long bytes,
            double seconds) {
    state.counters["lines_in"] = static_cast<double>(sent);
    state.counters["lines_out"] = static_cast<double>(taken);
    state.counters["lost"] = static_cast<double>(sent - taken);
    state.counters["wrong"] = static_cast<double>(wrong);
    state.counters["wire_bytes_per_s"] = static_cast<double>(bytes) / seconds;
    state.SetBytesProcessed(bytes);
}

// range(0): line length without its CR.
void BM_WireRate57600(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    Rig rig;
    if (!rig.ok) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    Reader reader(rig.ring, length, 50ms);
    long sent = 0, bytes = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        // One iteration: a tenth of a second of the wire.
        const long batchEnd = bytes + 576;
        while (bytes < batchEnd) {
            const std::string line = Line(sent, length) + "\r";
            bytes += static_cast<long>(line.size());
            // The line is complete when its last byte has crossed the wire.
            std::this_thread::sleep_until(
                start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                            static_cast<double>(bytes) * kByteSeconds)));
            rig.device.Send(line);
            ++sent;
        }
    }
    const double seconds = Seconds(Clock::now() - start);
    Report(state, sent, reader.Settle(sent), reader.wrong(), bytes, seconds);
}
BENCHMARK(BM_WireRate57600)->Arg(5)->Arg(24)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Burst(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    Rig rig;
    if (!rig.ok) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    Reader reader(rig.ring, length, 0us);
    // Lines under way (in the terminal or the ring) are held to half the ring,
    // so that a refusal by a full ring cannot happen and any loss is a fault.
    const long underWay = serial::kRingSize / 2 / (length + 1);
    const long batchLines = std::max(1L, underWay / 2);
    long sent = 0, bytes = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        while (sent + batchLines - reader.taken() > underWay) std::this_thread::yield();
        std::string batch;
        for (long i = 0; i < batchLines; ++i) batch += Line(sent++, length) + "\r";
        bytes += static_cast<long>(batch.size());
        rig.device.Send(batch);
    }
    const long taken = reader.Settle(sent);
    const double seconds = Seconds(Clock::now() - start);
    Report(state, sent, taken, reader.wrong(), bytes, seconds);
}
BENCHMARK(BM_Burst)->Arg(5)->Arg(24)->UseRealTime()->Unit(benchmark::kMillisecond);

double ThreadSeconds(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double ProcessSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    auto s = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return s(u.ru_utime) + s(u.ru_stime);
}

void BM_IdleOpenPort(benchmark::State& state) {
    Rig rig;
    clockid_t readerClock{};
    if (!rig.ok ||
        ::pthread_getcpuclockid(rig.transport.reader.native_handle(), &readerClock) != 0) {
        state.SkipWithError("no reader");
        return;
    }
    std::this_thread::sleep_for(100ms);  // past the open
    const double reader0 = ThreadSeconds(readerClock), process0 = ProcessSeconds();
    const auto start = Clock::now();
    for (auto _ : state) std::this_thread::sleep_for(500ms);
    const double wall = Seconds(Clock::now() - start);
    state.counters["reader_cpu_pct"] = 100.0 * (ThreadSeconds(readerClock) - reader0) / wall;
    state.counters["process_cpu_pct"] = 100.0 * (ProcessSeconds() - process0) / wall;
    state.counters["idle_s"] = wall;
}
BENCHMARK(BM_IdleOpenPort)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
