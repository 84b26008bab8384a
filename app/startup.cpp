// Start-up, main loop and shutdown of the program.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/signals.h"
#include "core/config.h"
#include "link/port_map.h"
#include "qnl_version.h"

namespace app {

namespace {

// Values longer than the old 500-byte buffers are cut as they were.
constexpr std::size_t kValueBuffer = 500;

std::string StartPanelName() {
    std::string key = core::ReadIniString("Section", "Key", "", kValueBuffer);
    if (key.size() < 3)
        key = core::ReadIniString("Section", "FirstTime", "GetProduct.uir", kValueBuffer);
    return key;
}

// The modules of the program that runs; the "ExitCallBak" button reaches them.
const ShellModules* running = nullptr;

template <class F, class... A>
void Call(const F& f, A&&... args) {
    if (f) f(std::forward<A>(args)...);
}

// Hands the panel's port-selection control over: the chooser's placeholder, or
// the panel's own simple ring. A panel with neither is shown unchanged.
void AttachPortSelection(const ShellModules& modules, int panel) {
    for (int c = tk::GetFirstCtrl(panel); c != 0; c = tk::GetNextCtrl(panel, c)) {
        const std::string name = tk::GetCtrlConstantName(panel, c);
        if (name.find("PORTCOMBOUI") != std::string::npos) {
            Call(modules.attachPortChooser, panel, c);
            return;
        }
        if (name.rfind("PORTCOMBO", 0) == 0) {
            Call(modules.attachPortRing, panel, c);
            return;
        }
    }
}

// The ending the event loop does not see: while it runs, the process may be ended under it
// (the display went away, and the platform ends the process from inside the loop). Armed
// while the program runs; the first ending, either way, disarms it.
struct AbruptEnd {
    // Recursive: an ending reached again from inside the closing (on its own thread) must
    // not wait for itself; another thread's waits until the closing is over.
    std::recursive_mutex lock;
    bool armed = false;
    // A forked child has the memory, not the program: it leaves at once, and never waits for
    // a lock some other thread of the parent held when it forked.
    std::atomic<pid_t> process{0};
};

AbruptEnd& Abrupt() {
    static AbruptEnd a;
    return a;
}

void RunAbruptClosingAtExit() {
    CloseAtAbruptEnd();
}

void ArmAbruptEnd() {
    AbruptEnd& a = Abrupt();
    // Registered once, after everything the closing uses has been made, so exit() runs it
    // before those are destroyed.
    static const bool registered = std::atexit(RunAbruptClosingAtExit) == 0;
    (void)registered;
    std::lock_guard lock(a.lock);
    a.armed = true;
    a.process = ::getpid();
}

// The program ends the usual way from here on; an abrupt closing under way on another
// thread is waited for.
void DisarmAbruptEnd() {
    AbruptEnd& a = Abrupt();
    std::lock_guard lock(a.lock);
    a.armed = false;
}

// Shutdown step 2: runs in every case.
int FinalShutdown(const ShellModules& modules, int mainPanel) {
    DisarmAbruptEnd();
    StopSignalWatcher();
    // No loop runs any more: a thread waiting for the UI thread (a pop-up asked for just as
    // the operator quit) must give up, or joining it below would never end.
    tk::BeginClosing();
    Call(modules.closeLink);
    Call(modules.stopThreads);
    // Only now: the new instance would find the port still this one's.
    Call(modules.restart);
    if (mainPanel > 0) tk::DiscardPanel(mainPanel);
    // Pool work (the identification follow-up's pause, deferred actions) still uses the
    // toolkit; it must be over before the toolkit and, after main, its state are gone.
    tk::WaitForPool();
    tk::Close();
    running = nullptr;
    return 0;
}

// Each problem once, all in one pop-up: a start from the menu has no terminal
// to read them on.
void ShowStartProblems(const std::vector<std::string>& problems) {
    std::vector<std::string> said;
    std::string text;
    for (const std::string& problem : problems) {
        if (problem.empty() || std::find(said.begin(), said.end(), problem) != said.end()) continue;
        said.push_back(problem);
        text += (text.empty() ? "" : "\n\n") + problem;
    }
    if (text.empty()) return;
    tk::PostDeferredCall([text] { tk::MessagePopup("Configuration", text); });
}

}  // namespace

void CloseAtAbruptEnd() {
    AbruptEnd& a = Abrupt();
    if (a.process != ::getpid()) return;
    std::lock_guard lock(a.lock);
    if (!a.armed || running == nullptr) return;
    a.armed = false;
    const ShellModules& modules = *running;
    // The display is gone: nothing may be shown or drawn, and the front end may not even be
    // torn down. A thread that waits for the user-interface thread gives up.
    tk::BeginClosing();
    tk::AbandonFrontEnd();
    Call(modules.saveState);
    Call(modules.closeLink);
    StopSignalWatcher();
    Call(modules.stopThreads);
    // No thread of the program is left to meet the destruction of what it uses.
    tk::WaitForPool();
}

int OpenAtStartThisRun(const std::string& path, const std::string& productPanel) {
    // A device the configuration already numbers keeps its number.
    int number = 0;
    int free = 0;
    for (int n = 1; n <= serial::kMaxPortNumber && number == 0; ++n) {
        const std::string mapped = serial::MappedPath(n);
        if (mapped == path) number = n;
        if (mapped.empty() && free == 0) free = n;
    }
    if (number == 0) {
        if (free == 0) return 0;
        number = free;
        core::SetSessionValue("PORTS", "COM" + std::to_string(number), path);
    }
    core::SetSessionValue("Section", "COM_Port", std::to_string(number));
    if (!productPanel.empty())
        core::SetSessionValue("Section", "Key", productPanel);
    else if (core::ReadIniString("Section", "Key", "", kValueBuffer).size() < 3)
        core::SetSessionValue("Section", "Key", "DINAMIC_LEDS.uir");
    return number;
}

void RaiseMainWindow() {
    // Runs on the user-interface thread, where the running program's modules are read.
    tk::PostDeferredCall([] {
        const int panel = running && running->mainPanel ? running->mainPanel() : 0;
        if (panel > 0) tk::SetActivePanel(panel);
    });
}

void AnswerSecondStart(const std::string& running, const std::string& asked) {
    RaiseMainWindow();
    if (asked.empty() || asked == running) return;
    const std::string now = running.empty() ? "its configured port" : running;
    tk::PostDeferredCall([asked, now] {
        tk::MessagePopup("Already running",
                         "The program was started again with " + asked +
                             ", but it already runs on this configuration with " + now +
                             ".\nClose this window first to start it with " + asked + ".");
    });
}

std::string ProgramVersionText() {
    char buf[64];
    std::snprintf(buf, sizeof buf, " - %d.%d.%d.%d", QNL_VERSION_MAJOR, QNL_VERSION_MINOR,
                  QNL_VERSION_PATCH, QNL_VERSION_TWEAK + 0);
    return buf;
}

int LoadPanelFile(const std::string& file, int parent, int number, std::string* error) {
    return tk::LoadPanel(parent, file, number, error);
}

int LoadMenuBarFile(int panel, const std::string& file, int number) {
    return tk::LoadMenuBar(panel, file, number);
}

int ExitHandler(int, int, int event, void*, int, int) {
    if (event == tk::EVENT_COMMIT) {
        if (running) Call(running->closeLink);
        tk::QuitUserInterface(0);
    }
    return 0;
}

int MainPanelHandler(int, int, int event, void*, int, int) {
    if (event == tk::EVENT_CLOSE) tk::QuitUserInterface(0);
    return 0;
}

int RunProgram(std::unique_ptr<tk::FrontEnd> frontEnd, const ShellModules& modules,
               const StartOptions& options) {
    running = &modules;
    // Usually started by main() already, before anything could wait for the operator.
    if (options.handleSignals) StartSignalWatcher();
    // 1. Module records, in their fixed order; no panel exists yet, the port is closed.
    for (const auto& initialise : modules.initialisers) Call(initialise);
    tk::RegisterCallbackName("ExitCallBak", ExitHandler);

    // 2. The start panel.
    const std::string startPanel = StartPanelName();

    // 3. The toolkit.
    if (tk::Init(std::move(frontEnd), core::DefinitionsFolder()) != tk::kOk) {
        if (options.handleSignals) StopSignalWatcher();
        Call(modules.closeLink);
        running = nullptr;
        return 0;
    }
    // Asked to end before there was anything to show.
    if (options.handleSignals && EndRequested()) return FinalShutdown(modules, 0);
    if (options.closeAtAbruptEnd) ArmAbruptEnd();

    // 4. Panel 1 as a top-level window. No pop-up on failure, but whoever
    // installed the program learns why it did not open.
    std::string error;
    const int panel = LoadPanelFile(startPanel, 0, 1, &error);
    if (panel < 0) {
        std::fprintf(stderr, "qnl: cannot open the start panel: %s\n", error.c_str());
        return FinalShutdown(modules, 0);
    }

    // 5. The menu bar, wired by the menu module; an empty name gives none.
    Call(modules.installMenus, panel, core::ReadIniString("Section", "Menu", "", kValueBuffer));

    // 6. Title: software name and file version.
    tk::SetPanelAttribute(
        panel, tk::Attr::Title,
        core::ReadIniString("Section", "SoftwareName", "", kValueBuffer) + ProgramVersionText());

    // 7. Exposure number.
    Call(modules.setExposeTime, core::ReadIniInt("Section", "ExposeTime", 5));

    // 8-9. Panel callback, show.
    tk::InstallPanelCallback(panel, MainPanelHandler, nullptr);
    if (tk::DisplayPanel(panel) != tk::kOk) return FinalShutdown(modules, panel);

    // 10. Port selection.
    AttachPortSelection(modules, panel);

    // What went wrong before there was a window, said once the loop shows it.
    ShowStartProblems(options.startProblems);

    // 11. The event loop.
    const int code = tk::RunUserInterface();
    DisarmAbruptEnd();
    if (options.handleSignals) StopSignalWatcher();

    // Shutdown step 1, when the loop ended normally.
    if (code >= 0) {
        Call(modules.saveState);
        Call(modules.closeLink);
        tk::QuitUserInterface(0);
    }
    return FinalShutdown(modules, panel);
}

}  // namespace app
