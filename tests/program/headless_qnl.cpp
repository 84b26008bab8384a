// The program as main() builds it, on the headless front end, as a process of
// its own: for what needs two instances or a process that dies. It runs in the
// program folder named by QNL_TEST_FOLDER and appends every pop-up it shows to
// popups.txt there ("title: text" lines). --listen lets scripts connect.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/program.h"
#include "app/signals.h"
#include "automation/automation.h"
#include "core/config.h"
#include "panels/headless.h"

int main(int argc, char** argv) {
    app::BlockTerminationSignals();
    app::InstallFatalSignalHandlers();
    const char* folder = std::getenv("QNL_TEST_FOLDER");
    if (folder == nullptr) return 2;
    core::SetProgramFolderOverride(folder);
    // As the desktop program's --listen: scripts may connect, this run.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--listen") == 0)
            core::SetSessionValue(automation::kSection, automation::kEnabledKey, "1");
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
