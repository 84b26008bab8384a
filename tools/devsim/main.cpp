// qnl-devsim: a light source on a pseudo-terminal, for running and testing
// the program without hardware. See README.md for the protocol it speaks and
// how to script it.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tools/devsim/io.h"
#include "tools/devsim/led_state.h"
#include "tools/devsim/options.h"
#include "tools/devsim/pty.h"
#include "tools/devsim/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

int wakeFds[2] = {-1, -1};
volatile std::sig_atomic_t stopRequested = 0;

void onStopSignal(int) {
    stopRequested = 1;
    const char byte = 0;
    // Wakes the loop out of poll(); nothing to do if the pipe is full.
    [[maybe_unused]] const ssize_t n = ::write(wakeFds[1], &byte, 1);
}

bool installSignals() {
    if (::pipe(wakeFds) != 0) return false;
    for (const int fd : wakeFds) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigset_t stops;
    sigemptyset(&stops);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(sig, &sa, nullptr);
        sigaddset(&stops, sig);
    }
    // Whoever started us may have had them blocked, and the mask survives exec:
    // a signal that came meanwhile is taken now, and every later one stops us.
    ::sigprocmask(SIG_UNBLOCK, &stops, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

// Bytes that the terminal would not take yet. When nobody reads the port its
// buffer fills; beyond this the unit's output is simply lost, as on a cable
// with nothing at the other end.
constexpr std::size_t kMaxPendingOutput = 64 * 1024;

class Runner {
  public:
    Runner(const devsim::Options& options, devsim::Simulator& sim)
        : options_(options), sim_(sim), link_(options.link) {}

    int run();

  private:
    double now() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }
    bool openLink();
    void readControlFile(double t);
    void sendDue(double t);
    void hangUps(double t);
    void flushOutput();
    void waitForWork(double t);
    void readInput();

    const devsim::Options& options_;
    devsim::Simulator& sim_;
    devsim::PtyLink link_;
    devsim::Recorder received_;
    devsim::Recorder sent_;
    std::optional<devsim::ControlFile> control_;
    std::optional<devsim::LedStateFile> ledState_;
    Clock::time_point start_ = Clock::now();
    std::string pending_;
    double downUntil_ = 0.0;
    double nextControlLook_ = 0.0;
};

bool Runner::openLink() {
    const std::string problem = link_.open();
    if (!problem.empty()) {
        std::fprintf(stderr, "qnl-devsim: %s\n", problem.c_str());
        return false;
    }
    std::printf("qnl-devsim: %s on %s, link %s\n", sim_.device().profile().name.c_str(),
                link_.slaveName().c_str(), link_.linkPath().c_str());
    std::fflush(stdout);
    return true;
}

void Runner::readControlFile(double t) {
    if (!control_ || t < nextControlLook_) return;
    nextControlLook_ = t + 0.05;
    for (const auto& line : control_->poll()) {
        const std::string problem = sim_.directive(line, t);
        if (!problem.empty()) std::fprintf(stderr, "qnl-devsim: %s\n", problem.c_str());
    }
}

void Runner::sendDue(double t) {
    for (auto& chunk : sim_.take(t)) {
        if (!link_.isOpen()) continue;  // the line is down: lost
        std::string_view text = chunk.bytes;
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        sent_.write(t, text);
        pending_ += chunk.bytes;
    }
}

void Runner::hangUps(double t) {
    for (const long ms : sim_.takeHangups()) {
        if (!link_.isOpen()) continue;
        link_.close();
        sim_.linkLost();
        pending_.clear();
        downUntil_ = t + static_cast<double>(ms) / 1000.0;
        std::printf("qnl-devsim: hung up for %ld ms\n", ms);
        std::fflush(stdout);
    }
    if (!link_.isOpen() && t >= downUntil_ && !openLink()) downUntil_ = t + 1.0;
}

void Runner::flushOutput() {
    while (link_.isOpen() && !pending_.empty()) {
        const ssize_t n = ::write(link_.masterFd(), pending_.data(), pending_.size());
        if (n > 0) {
            pending_.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    if (pending_.size() > kMaxPendingOutput) pending_.clear();
}

void Runner::readInput() {
    char buffer[4096];
    while (link_.isOpen()) {
        const ssize_t n = ::read(link_.masterFd(), buffer, sizeof buffer);
        if (n > 0) {
            sim_.receive(std::string_view(buffer, static_cast<std::size_t>(n)), now());
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // EAGAIN, or EIO while the terminal side is being reopened
    }
}

void Runner::waitForWork(double t) {
    double until = std::min(sim_.nextWake(), t + 0.05);
    if (control_) until = std::min(until, nextControlLook_);
    if (!link_.isOpen()) until = std::min(until, downUntil_);
    if (!pending_.empty()) until = std::min(until, t + 0.01);
    const int timeoutMs = std::max(0, static_cast<int>(std::ceil((until - t) * 1000.0)));

    pollfd fds[2] = {{wakeFds[0], POLLIN, 0}, {link_.masterFd(), POLLIN, 0}};
    // A deaf unit leaves the terminal unread, so the program's writes fill it and stall.
    const nfds_t count = link_.isOpen() && !sim_.faults().settings().deaf ? 2 : 1;
    if (::poll(fds, count, timeoutMs) <= 0) return;
    if (fds[0].revents & POLLIN) {
        char drain[16];
        while (::read(wakeFds[0], drain, sizeof drain) > 0) {
        }
    }
    if (count == 2 && fds[1].revents & POLLIN) {
        readInput();
    } else if (count == 2 && fds[1].revents & (POLLHUP | POLLERR)) {
        // Not expected while our own descriptor keeps the terminal side open;
        // never spin on it.
        ::usleep(10000);
    }
}

int Runner::run() {
    if (!options_.record.empty()) {
        if (const auto problem = received_.open(options_.record); !problem.empty()) {
            std::fprintf(stderr, "qnl-devsim: %s\n", problem.c_str());
            return 1;
        }
    }
    if (!options_.sent.empty()) {
        if (const auto problem = sent_.open(options_.sent); !problem.empty()) {
            std::fprintf(stderr, "qnl-devsim: %s\n", problem.c_str());
            return 1;
        }
    }
    sim_.onLine = [this](double t, std::string_view line) { received_.write(t, line); };
    if (!options_.control.empty()) control_.emplace(options_.control);
    // The stand-in spectrometer reads what the LEDs do from this file.
    if (const char* path = std::getenv(devsim::kLedStateVariable); path && *path)
        ledState_.emplace(path);
    if (!openLink()) return 1;
    while (!stopRequested) {
        const double t = now();
        readControlFile(t);
        sendDue(t);
        hangUps(t);
        flushOutput();
        if (ledState_) {
            if (const auto problem = ledState_->update(sim_.device().state()); !problem.empty())
                std::fprintf(stderr, "qnl-devsim: %s\n", problem.c_str());
        }
        waitForWork(now());
    }
    link_.close();
    std::printf("qnl-devsim: stopped\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    devsim::Options options;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (const auto problem = devsim::parseOptions(args, options); !problem.empty()) {
        std::fprintf(stderr, "qnl-devsim: %s\n%s", problem.c_str(), devsim::usage().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(devsim::usage().c_str(), stdout);
        return 0;
    }
    if (options.listProfiles) {
        std::fputs(devsim::profileList().c_str(), stdout);
        return 0;
    }
    devsim::DeviceConfig config;
    if (const auto problem = devsim::makeDeviceConfig(options, config); !problem.empty()) {
        std::fprintf(stderr, "qnl-devsim: %s\n", problem.c_str());
        return 2;
    }
    devsim::SimulatorConfig simConfig;
    simConfig.latencySeconds = options.latencyMs / 1000.0;
    devsim::Simulator sim(config, simConfig);
    for (const auto& fault : options.faults) {
        if (const auto problem = sim.directive(fault, 0.0); !problem.empty()) {
            std::fprintf(stderr, "qnl-devsim: --fault %s\n", problem.c_str());
            return 2;
        }
    }
    if (!installSignals()) {
        std::perror("qnl-devsim: pipe");
        return 1;
    }
    return Runner(options, sim).run();
}
