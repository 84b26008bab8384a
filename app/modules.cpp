/*
 * Fills the hook tables of the shell, the engine and the panel behaviours with functions from the
 * other modules. Many hooks are small lambdas that supply a program-wide record, so the caller
 * passes just the changing arguments. They capture nothing and reach the record when they run, so
 * each call works on its current state.
 */
#include "app/modules.h"

#include "app/app.h"
#include "app/menu.h"
#include "app/popup.h"
#include "app/shell_seams.h"
#include "app/wiring.h"
#include "engine/behaviours/behaviours.h"
#include "engine/engine.h"
#include "link/port_combo.h"
#include "logging/logging.h"

namespace {

// The engine feeds the reply log and the time graph from its output thread and
// hands them their controls at binding.
void InstallLoggingIntoEngine() {
    EngineSeams& e = EngineSeam();
    e.LogFile_AddPoints = [](const char* line, int length) {
        LogFile_AddPoints(LogWork, line, length);
    };
    e.GraphWorking_AddPoints = [](const char* line, int length) {
        GraphWorking_AddPoints(GraphWork, line, length);
    };
    e.LogFile_Init = [](int panel, int unused, const std::string& name) {
        LogFile_Init(LogWork, panel, unused, name);
    };
    e.LogFile_SetTimeColumns = [](int on) { LogWork.withTime.store(on); };
    e.LogFile_OpenWriteStringCSV = [](const std::string& line, const std::string& path, int mode) {
        LogFile_OpenWriteStringCSV(LogWork, line, path, mode);
    };
    e.LogFile_SaveCtrlsHd = LogFile_SaveCtrlsHd;
    // The engine gets the record's address, not a copy, so both sides work on the same log state.
    e.LogWork = &LogWork;
    // Any nonzero value counts as initialised; the flag is loaded afresh on each call.
    e.GraphWorking_IsInitialised = [] { return GraphWork.initialised.load() != 0; };
    // The engine gives one capacity where the graph function takes two in a row, so a capacity of
    // 500 arrives as 500, 500.
    e.GraphWorking_InitAndUI = [](int panel, int control, int plots, int capacity,
                                  const std::string& name) {
        GraphWorking_InitAndUI(GraphWork, panel, control, plots, capacity, capacity, name);
    };
    e.GraphWorking_Init = [](int panel, int control, int plots, int capacity,
                             const std::string& name) {
        GraphWorking_Init(GraphWork, panel, control, plots, capacity, capacity, name);
    };
    e.GraphWorking_InitName = [](const std::string& label, int index) {
        GraphWorking_InitName(GraphWork, label, index);
    };
}

// Binding hands the port rings to the link, and identification lays the
// product panel out through the chooser.
void InstallLinkIntoEngine() {
    EngineSeams& e = EngineSeam();
    e.PortCombo_RestoreAll = [] { PortCombo_RestoreAll(PortComboWork); };
    e.PortCombo_InputComboValues = PortCombo_InputComboValues;
    e.ComboProductNumber_InitCombo = ComboProductNumber_InitCombo;
}

// Runs after the engine has been handed the same table, so these four assignments replace anything
// set in those fields before.
void InstallLoggingIntoShell() {
    ShellSeams& s = Seams();
    s.GraphWorking_INIT_POINTERS = GraphWorking_INIT_POINTERS;
    s.LogFile_INIT_POINTERS = LogFile_INIT_POINTERS;
    s.GraphDeleteAll = [] { GraphWorking_DeleteGraphes(GraphWork, -1); };
    s.StopThreads = [] { MainWorking_StopThreads(MainWork); };
}

// Panel behaviours reach the log file and the pop-up slot through their hooks.
void InstallBehaviours() {
    // Comes first, so the assignments below stand over any value it gives the same hooks.
    Behaviours_Install();
    BehaviourSeams& b = BehaviourSeam();
    // The hook carries an untyped pointer and the cast is unchecked: the caller must pass the
    // address of a live LogFileRecord, never null.
    b.LogFile_BeginWork = [](void* r) {
        return LogFile_BeginWork(*static_cast<LogFileRecord*>(r));
    };
    b.LogFile_StopWork = [](void* r) { return LogFile_StopWork(*static_cast<LogFileRecord*>(r)); };
    // The callee works on the caller's own string through its address.
    b.LogFile_SelectOpenFile = [](std::string& path) { return LogFile_SelectOpenFile(&path, 4); };
    b.PoUpDialog_InitLoad = [](const std::string& file, int parent) {
        return PoUpDialog_InitLoad(file, parent);
    };
    // Takes no record: it acts on LogWork, whichever record the begin and stop hooks were given.
    b.LogFile_FreeList = [] { LogFile_FreeList(LogWork); };
}

}  // namespace

void InstallModules() {
    InstallMenusIntoShell();
    Engine_InstallShellSeams(Seams());
    InstallLoggingIntoShell();
    InstallLoggingIntoEngine();
    InstallLinkIntoShell();
    InstallLinkIntoEngine();
    InstallBehaviours();
}
