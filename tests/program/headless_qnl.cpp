// The program as main() builds it, on the headless front end, as a process of
// its own: for what needs two instances or a process that dies. It runs in the
// program folder named by QNL_TEST_FOLDER and appends every pop-up it shows to
// popups.txt there ("title: text" lines).
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/program.h"
#include "app/signals.h"
#include "core/config.h"
#include "panels/headless.h"

int main() {
    app::BlockTerminationSignals();
    app::InstallFatalSignalHandlers();
    const char* folder = std::getenv("QNL_TEST_FOLDER");
    if (folder == nullptr) return 2;
    core::SetProgramFolderOverride(folder);
    const std::string popups = std::string(folder) + "/popups.txt";

    auto frontEnd = std::make_unique<tk::HeadlessFrontEnd>();
    frontEnd->setResponder([popups](const tk::PopupRequest& request, tk::PopupAnswer&) {
        std::ofstream(popups, std::ios::app) << request.title << ": " << request.text << "\n";
        return false;
    });
    const auto program = std::make_unique<app::Program>();
    const app::FatalSignalPort darkenOnFatalSignal(program->port);
    const app::ShellModules modules = app::WireProgram(*program);
    app::StartOptions options;
    options.handleSignals = true;
    return app::RunProgram(std::move(frontEnd), modules, options);
}
