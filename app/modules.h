// Plugs every module into the hooks through which the shell, the engine and the
// device link reach each other. The program calls it once before RunProgram;
// tests of a single module leave it out and use their own hooks.
#pragma once

void InstallModules();
