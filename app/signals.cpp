#include "app/signals.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "panels/toolkit.h"

namespace app {

namespace {

std::atomic<bool> g_stop{false};
std::thread g_watcher;

sigset_t TerminationSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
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

void StopSignalWatcher() {
    g_stop = true;
    if (g_watcher.joinable()) g_watcher.join();
}

}  // namespace app
