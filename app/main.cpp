// The program: the shell on the Qt front end.
#include "app/app.h"
#include "app/program.h"
#include "app/signals.h"
#include "panels/qt/qt_front_end.h"

int main(int argc, char** argv) {
    // Before any thread exists, so every thread inherits the mask.
    app::BlockTerminationSignals();
    app::InstallFatalSignalHandlers();
    const app::ShellModules modules = app::WireProgram();
    app::StartOptions options;
    options.handleSignals = true;
    return app::RunProgram(tk::MakeQtFrontEnd(argc, argv), modules, options);
}
