// How the program ends on a signal. SIGINT (a terminal's Ctrl+C), SIGTERM
// (logout, shutdown), SIGHUP (the terminal went away) and SIGQUIT end the
// event loop the way the close box does, so the shutdown saves and sends the
// device its closing commands instead of leaving LEDs on. A fatal signal
// leaves no time for a shutdown: its handler writes the closing lines straight
// to the port and lets the signal end the program as it would have.
#pragma once

namespace app {

// Blocks the ending signals in the calling thread and every thread it starts
// later; call first thing in main().
void BlockTerminationSignals();
// Starts a thread that turns any of them into a request to end the event loop.
void StartSignalWatcher();
void StopSignalWatcher();
// SIGSEGV, SIGBUS, SIGABRT, SIGFPE and SIGILL write the closing lines to the
// main port before the program dies of them.
void InstallFatalSignalHandlers();

}  // namespace app
