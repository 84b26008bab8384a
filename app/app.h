// The application shell: start-up, main loop and shutdown, and the small
// loading wrappers every module uses.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "panels/toolkit.h"

namespace app {

struct StartOptions {
    // The real program ends its event loop on SIGINT, SIGTERM, SIGHUP and
    // SIGQUIT, as the close box does, so the device gets its closing commands.
    bool handleSignals = false;
    // What went wrong before the window could say it (the configuration that
    // cannot be made or used): shown once, in a pop-up over the main panel.
    std::vector<std::string> startProblems;
    // The real program also closes the link, saves and ends its threads when the process is
    // ended under the running loop (exit() from a platform whose display went away), and
    // names CloseAtAbruptEnd for the paths that skip exit().
    bool closeAtAbruptEnd = false;
};

// What start-up and shutdown reach of the modules below the shell. The
// composition root (app/program.cpp) fills it for the real program; tests fill
// it with recorders. An empty member does nothing.
struct ShellModules {
    // Module records, reset in this order before the toolkit starts.
    std::vector<std::function<void()>> initialisers;
    // The port chooser takes the product panel's placeholder control over.
    std::function<void(int panel, int control)> attachPortChooser;
    // The simple port ring takes a start panel's own "PORTCOMBO" ring over.
    std::function<void(int panel, int control)> attachPortRing;
    // The menu module wires the main panel's menu bar (file "" gives none) and
    // remembers the panel as the one a second start raises.
    std::function<void(int panel, const std::string& file)> installMenus;
    // The main panel the menus were installed on; 0 before.
    std::function<int()> mainPanel;
    // The ordered close of the device link; runs its sequence once.
    std::function<void()> closeLink;
    // Saves the persistent control values (section "SAVE").
    std::function<void()> saveState;
    std::function<void(int exposeTime)> setExposeTime;
    // Ends and joins the engine's exchange threads before the toolkit closes,
    // so no worker touches a front end that is being torn down.
    std::function<void()> stopThreads;
    // Starts the new instance a restart asked for; runs after the link is
    // closed, while the toolkit still stands.
    std::function<void()> restart;
};

// The whole program on the given front end: start-up, the event loop until the
// operator quits, shutdown. Returns 0 in every case, as the program's exit status.
int RunProgram(std::unique_ptr<tk::FrontEnd> frontEnd, const ShellModules& modules,
               const StartOptions& options = {});

// The shutdown that can still run when the process is ending while the program runs (the
// display went away): saves, sends the closing lines and closes the port, ends the
// program's threads; nothing is shown any more. Runs once, only in the program's own
// process and only while the loop runs; any thread may call it, and another caller waits
// until it is over. Also registered with atexit() when StartOptions::closeAtAbruptEnd is set.
void CloseAtAbruptEnd();

// Opens the device at `path` at start, for this run only: nothing of it is
// written to the configuration. `productPanel` replaces the configured start
// panel; "" keeps it, or starts on the multi-LED panel when there is none yet.
// The COM number the device has, 0 when every number is taken.
int OpenAtStartThisRun(const std::string& path, const std::string& productPanel);
// Brings the program's window to the front (any thread).
void RaiseMainWindow();
// A second start on this configuration reached the running program: the window
// comes to the front, and when the second start asked for another device
// (`asked`: "--simulate dovra", "--port /dev/ttyUSB1"; "" for none) than this
// run's (`running`), a pop-up says that it was not started. Any thread.
void AnswerSecondStart(const std::string& running, const std::string& asked);

// The program's file version, from the build.
std::string ProgramVersionText();  // " - 1.2.3.4"

// Loads panel `number` of a definition as a child of `parent` (0: top-level);
// the handle or a negative value. `error` gets "<file>: <fault>".
int LoadPanelFile(const std::string& file, int parent, int number, std::string* error = nullptr);
// Loads menu bar `number` of a definition onto the panel; its handle or a negative value.
int LoadMenuBarFile(int panel, const std::string& file, int number);

// Control callbacks.
int ExitHandler(int panel, int control, int event, void* data, int eventData1, int eventData2);
int MainPanelHandler(int panel, int control, int event, void* data, int eventData1, int eventData2);

}  // namespace app
