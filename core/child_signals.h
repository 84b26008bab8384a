// What a program started from this one gets of its signals. The program blocks
// its ending signals in every thread (app/signals.h); a started program would
// inherit that mask through exec and could not be stopped with Ctrl+C or
// SIGTERM, nor by a parent-death signal.
#pragma once

#include <signal.h>

namespace core {

// Every signal back to its default action, and an empty mask.
// Async-signal-safe: for a child between fork and exec.
void ResetSignalsForChild();

// For a start made inside a library that offers no hook between fork and exec:
// while this lives, the calling thread's signal mask is empty, so a child it
// forks meanwhile starts with an empty one. A signal that comes meanwhile goes
// to the handler the program gave it.
class EmptySignalMaskHere {
  public:
    EmptySignalMaskHere();
    ~EmptySignalMaskHere();
    EmptySignalMaskHere(const EmptySignalMaskHere&) = delete;
    EmptySignalMaskHere& operator=(const EmptySignalMaskHere&) = delete;

  private:
    sigset_t saved_;
};

}  // namespace core
