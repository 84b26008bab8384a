#include "app/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "link/port.h"
#include "panels/toolkit.h"

#if defined(__SANITIZE_THREAD__)
#define QNL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QNL_THREAD_SANITIZER 1
#endif
#endif

namespace app {

namespace {

// The handler writes the signal's number into the pipe; the watcher sleeps in
// a read of it, so nothing wakes while no signal comes. A zero byte ends the
// watcher.
int g_pipe[2] = {-1, -1};
constexpr char kStopWatcher = 0;
std::once_flag g_pipeMade;

std::atomic<bool> g_requested{false};
// The port a fatal signal darkens; none outside the program's lifetime.
std::atomic<const serial::Port*> g_fatalPort{nullptr};
static_assert(std::atomic<const serial::Port*>::is_always_lock_free);
std::mutex g_watcherLock;  // starting and stopping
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
    if (const serial::Port* port = g_fatalPort.load()) serial::WriteClosingLinesNow(*port);
    // The handler was reset on entry: raised again, the signal takes its
    // default course (a core dump) once this returns.
    ::raise(signal);
}

void HandOn(int signal) {
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    // A full pipe already holds a request.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

// The pipe and the handler, once per process. Neither end is left to the
// programs this one starts; the handler never blocks on a full pipe.
void MakePipeAndHandler() {
    std::call_once(g_pipeMade, [] {
        if (::pipe2(g_pipe, O_CLOEXEC) != 0) return;
        ::fcntl(g_pipe[1], F_SETFL, ::fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
        struct sigaction action {};
        action.sa_handler = HandOn;
        action.sa_mask = TerminationSet();
        action.sa_flags = SA_RESTART;
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
    });
}

void RequestEnd(const std::function<void()>& beforeToolkit) {
    g_requested = true;
    // Run on the user-interface thread, the request also ends a pop-up's loop, and the
    // front end keeps it for a loop that has not started yet.
    if (tk::PostDeferredCall([] { tk::QuitUserInterface(0); }) == tk::kOk) return;
    if (beforeToolkit) beforeToolkit();
}

void Watch(std::function<void()> beforeToolkit) {
    // The one thread that takes the ending signals: their handler runs here.
    const sigset_t set = TerminationSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    // Named, so a look at the running program's threads tells them apart.
    ::pthread_setname_np(::pthread_self(), "qnl-signals");
    for (;;) {
#ifdef QNL_THREAD_SANITIZER
        // The thread sanitizer holds a signal's handler back until the thread that took the
        // signal leaves one of the calls it intercepts, and a read with nothing to read never
        // leaves: in its builds alone the watcher looks up ten times a second.
        pollfd ready{g_pipe[0], POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
#endif
        char byte = kStopWatcher;
        const ssize_t n = ::read(g_pipe[0], &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || byte == kStopWatcher) break;
        RequestEnd(beforeToolkit);
    }
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

void BlockTerminationSignals() {
    MakePipeAndHandler();
    sigset_t set = TerminationSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void StartSignalWatcher(std::function<void()> beforeToolkit) {
    MakePipeAndHandler();
    std::lock_guard lock(g_watcherLock);
    if (g_watcher.joinable() || g_pipe[0] < 0) return;
    g_requested = false;
    g_watcher = std::thread(Watch, std::move(beforeToolkit));
}

void StopSignalWatcher() {
    std::lock_guard lock(g_watcherLock);
    if (!g_watcher.joinable()) return;
    // A pipe full of requests is being read: the stop gets in once there is room.
    const char stop = kStopWatcher;
    while (::write(g_pipe[1], &stop, 1) < 0 && (errno == EINTR || errno == EAGAIN))
        std::this_thread::yield();
    g_watcher.join();
}

bool EndRequested() {
    return g_requested;
}

void InstallFatalSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = DarkenAndDie;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (const int signal : kFatalSignals) sigaction(signal, &action, nullptr);
}

FatalSignalPort::FatalSignalPort(const serial::Port& port) {
    g_fatalPort.store(&port);
}

FatalSignalPort::~FatalSignalPort() {
    g_fatalPort.store(nullptr);
}

}  // namespace app
