#include "app/signals.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "link/port.h"
#include "panels/toolkit.h"

namespace app {

namespace {

std::atomic<bool> g_stop{false};
std::thread g_watcher;

sigset_t TerminationSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, signal);
    return set;
}

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};

// Async-signal-safe only: the program's state may be broken anywhere.
void DarkenAndDie(int signal) {
    serial::WriteClosingLinesNow(serial::MainPort);
    // The handler was reset on entry: raised again, the signal takes its
    // default course (a core dump) once this returns.
    ::raise(signal);
}

}  // namespace

void BlockTerminationSignals() {
    sigset_t set = TerminationSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void StartSignalWatcher() {
    if (g_watcher.joinable()) return;
    g_stop = false;
    g_watcher = std::thread([] {
        const sigset_t set = TerminationSet();
        const timespec tick{0, 200 * 1000 * 1000};
        while (!g_stop) {
            if (sigtimedwait(&set, nullptr, &tick) > 0) {
                tk::PostDeferredCall([] { tk::QuitUserInterface(0); });
                return;  // one request is enough; the shutdown runs once
            }
        }
    });
}

void InstallFatalSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = DarkenAndDie;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (const int signal : kFatalSignals) sigaction(signal, &action, nullptr);
}

void StopSignalWatcher() {
    g_stop = true;
    if (g_watcher.joinable()) g_watcher.join();
}

}  // namespace app
