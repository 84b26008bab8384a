#include "core/child_signals.h"

#include <pthread.h>

namespace core {

void ResetSignalsForChild() {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    // Those the C library keeps for itself, SIGKILL and SIGSTOP refuse; that is all.
    for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

EmptySignalMaskHere::EmptySignalMaskHere() {
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, &saved_);
}

EmptySignalMaskHere::~EmptySignalMaskHere() {
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

}  // namespace core
