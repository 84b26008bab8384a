// Plugs the device link (transport, receive ring, port chooser) into the
// shell's hooks, and the chooser's own hooks into the shell and the modules
// that the closing sequence reaches.
#pragma once

// Fills every link hook of Seams() that still holds its stand-alone default;
// a hook that a test or another module has set is left as it is. Chooser hooks
// are filled only where empty. Safe to call more than once.
void InstallLinkIntoShell();
