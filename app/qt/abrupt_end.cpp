// Qt's Wayland platform ends the process with _exit() when the compositor goes
// away (a logout, a crashed desktop), from its event threads and the event
// loop at once. _exit() runs no atexit() handler, so the LEDs would stay lit.
// This definition takes the platform's call (the executable's symbol comes
// before the C library's) and runs the program's closing first; everything the
// closing uses is still there, since nothing has been destroyed yet. Outside a
// running program (a forked child, the loop not running) it only ends the
// process, as the C library's _exit does. exit() ends in the C library's own
// _exit, not in this one.
#include <sys/syscall.h>
#include <unistd.h>

#include "app/app.h"

extern "C" [[noreturn]] void _exit(int status) {
    app::CloseAtAbruptEnd();
    for (;;) ::syscall(SYS_exit_group, status);
}
