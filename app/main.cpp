// The program: the shell on the Qt front end, with the desktop program's
// command line, one instance per configuration and the simulator for demos.
#include <QGuiApplication>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/program.h"
#include "app/qt/command_line.h"
#include "app/qt/desktop_session.h"
#include "app/signals.h"
#include "automation/automation.h"
#include "automation/socket_path.h"
#include "core/config.h"
#include "panels/qt/qt_front_end.h"

namespace {

constexpr int kCannotStart = 1;
constexpr int kBadCommandLine = 2;

}  // namespace

int main(int argc, char** argv) {
    // Before any thread exists, so every thread inherits the mask.
    app::BlockTerminationSignals();
    app::InstallFatalSignalHandlers();

    namespace desktop = app::desktop;
    const desktop::CommandLine line = desktop::ParseCommandLine({argv, argv + argc});
    switch (line.action) {
        case desktop::CommandLine::Action::Help:
            std::fputs(desktop::HelpText().c_str(), stdout);
            return 0;
        case desktop::CommandLine::Action::Version:
            std::printf("%s\n", desktop::VersionText().c_str());
            return 0;
        case desktop::CommandLine::Action::Usage:
            std::fprintf(stderr, "qnl: %s\n%s", line.problem.c_str(), desktop::UsageText().c_str());
            return kBadCommandLine;
        case desktop::CommandLine::Action::ControlPath:
            core::SetConfigFileOption(line.configFile);
            std::printf("%s\n", automation::ControlSocketPath(core::ConfigFilePath()).c_str());
            return 0;
        case desktop::CommandLine::Action::Run:
            break;
    }

    // Ties the windows to the menu entry and its icon (the Wayland app id).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.qnl.QNL"));
    core::SetConfigFileOption(line.configFile);
    // For this run only: the configuration keeps what the operator chose.
    if (line.listen) core::SetSessionValue(automation::kSection, automation::kEnabledKey, "1");
    std::string problem;
    // Said in the window too: a start from the menu has no terminal.
    std::vector<std::string> startProblems;
    if (!core::PrepareConfiguration(&problem)) startProblems.push_back(problem);
    if (std::string unusable = core::ConfigurationProblem(); !unusable.empty())
        startProblems.push_back(std::move(unusable));
    for (const std::string& text : startProblems) std::fprintf(stderr, "qnl: %s\n", text.c_str());

    auto frontEnd = tk::MakeQtFrontEnd(argc, argv);
    // From here a signal ends the program wherever it waits: a pop-up at start, the
    // simulator's start, the event loop.
    const app::SignalWatch signalWatch([ui = frontEnd.get()] { ui->quit(0); });
    desktop::InstanceGuard guard(core::ConfigFilePath());
    const std::string asked = desktop::DeviceAsked(line);
    if (!guard.Claim(asked,
                     [asked](const std::string& again) { app::AnswerSecondStart(asked, again); })) {
        if (!asked.empty())
            std::fprintf(stderr, "qnl: already running on %s; %s was handed to it\n",
                         core::ConfigFilePath().c_str(), asked.c_str());
        return 0;
    }

    desktop::PrivateSimulator simulator;
    std::string device = line.port;
    if (!line.profile.empty()) {
        device = simulator.Start(core::ExecutableFolder() + "/qnl-devsim", line.profile, problem);
        if (device.empty()) {
            std::fprintf(stderr, "qnl: %s\n", problem.c_str());
            return kCannotStart;
        }
    }
    if (!device.empty() &&
        app::OpenAtStartThisRun(device, desktop::SimulatedPanel(line.profile)) == 0) {
        std::fprintf(stderr, "qnl: no free COM number for %s\n", device.c_str());
        return kCannotStart;
    }

    // In main's frame: the closing at an abrupt end (exit() from inside the loop) still
    // finds every record; after main returns that closing is disarmed.
    const auto program = std::make_unique<app::Program>();
    const app::FatalSignalPort darkenOnFatalSignal(program->port);
    app::ShellModules modules = app::WireProgram(*program);
    // Shown at start; the message list need not say them again.
    for (const std::string& text : startProblems) core::MarkProblemTold(text);
    // The restarted instance must find the configuration free.
    modules.restart = [&guard, restart = modules.restart] {
        guard.Release();
        if (restart) restart();
    };
    app::StartOptions options;
    options.handleSignals = true;
    options.startProblems = std::move(startProblems);
    options.closeAtAbruptEnd = true;
    return app::RunProgram(std::move(frontEnd), modules, options);
}
