// The program: the shell on the Qt front end.
#include "app/app.h"
#include "app/modules.h"
#include "app/signals.h"
#include "panels/qt/qt_front_end.h"

int main(int argc, char** argv) {
    // Before any thread exists, so every thread inherits the mask.
    BlockTerminationSignals();
    InstallModules();
    StartOptions options;
    options.handleSignals = true;
    return RunProgram(tk::MakeQtFrontEnd(argc, argv), options);
}
