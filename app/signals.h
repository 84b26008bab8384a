// How the program ends on a signal. SIGINT (a terminal's Ctrl+C), SIGTERM
// (logout, shutdown), SIGHUP (the terminal went away) and SIGQUIT end the
// event loop the way the close box does, so the shutdown saves and sends the
// device its closing commands instead of leaving LEDs on. A fatal signal
// leaves no time for a shutdown: its handler writes the closing lines straight
// to the port and lets the signal end the program as it would have.
#pragma once

#include <functional>

namespace serial {
struct Port;
}

namespace app {

// Blocks the ending signals in the calling thread and every thread it starts
// later, and gives them a handler that hands them to the watcher; call first
// thing in main(). Only the watcher's thread takes them, so no other thread
// has a call cut short by one.
void BlockTerminationSignals();
// Starts the thread that turns every ending signal into a request to end:
// the toolkit's event loop is told to end (a pop-up that waits for an answer
// too, and a loop that has not started yet ends as soon as it starts). While
// the toolkit is not started, `beforeToolkit` is called instead, on the
// watcher's thread. A signal that came before the watcher started is taken at
// once. Does nothing while a watcher runs.
void StartSignalWatcher(std::function<void()> beforeToolkit = {});
// Ends and joins the watcher; the ending signals stay blocked and pending.
void StopSignalWatcher();
// True once an ending signal has come.
bool EndRequested();

// Starts the watcher for as long as it lives: main()'s own waits and pop-ups
// before the toolkit runs are covered, and no thread is left at an early return.
class SignalWatch {
  public:
    explicit SignalWatch(std::function<void()> beforeToolkit) {
        StartSignalWatcher(std::move(beforeToolkit));
    }
    ~SignalWatch() { StopSignalWatcher(); }
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;
};

// SIGSEGV, SIGBUS, SIGABRT, SIGFPE and SIGILL write the closing lines to the
// port last given to FatalSignalPort before the program dies of them.
void InstallFatalSignalHandlers();

// Names the port a fatal signal darkens for as long as it lives: a handler may
// take no lock, so it reads the port through this one atomic pointer, which is
// cleared again before the port goes.
class FatalSignalPort {
  public:
    explicit FatalSignalPort(const serial::Port& port);
    ~FatalSignalPort();
    FatalSignalPort(const FatalSignalPort&) = delete;
    FatalSignalPort& operator=(const FatalSignalPort&) = delete;
};

}  // namespace app
