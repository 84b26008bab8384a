// SIGINT (a terminal's Ctrl+C) and SIGTERM (logout, shutdown) end the event
// loop the way the close box does, so the shutdown sends the device its closing
// commands instead of leaving LEDs on.
#pragma once

namespace app {

// Blocks both signals in the calling thread and every thread it starts later;
// call first thing in main().
void BlockTerminationSignals();
// Starts a thread that turns either signal into a request to end the event loop.
void StartSignalWatcher();
void StopSignalWatcher();

}  // namespace app
