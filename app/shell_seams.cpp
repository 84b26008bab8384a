/*
 * Keeps one process-wide table of hooks, filled at the first Seams() call with defaults that
 * mostly do nothing. Seams() hands out a reference, so a hook assigned through it serves later
 * callers until ResetSeams() puts the defaults back.
 */
#include "app/shell_seams.h"

#include "app/app.h"
#include "panels/toolkit.h"

namespace {

ShellSeams Defaults() {
    ShellSeams s;
    auto none = [] {};
    s.MainWorking_INIT_POINTERS = none;
    s.CYCLICK_BUF_INIT_POINTERS = none;
    s.PortWork_INIT_POINTERS = none;
    s.GraphWorking_INIT_POINTERS = none;
    s.LogFile_INIT_POINTERS = none;
    s.MenuStruct_INIT_POINTERS = none;
    s.PortCombo_INIT_POINTERS = none;
    s.DinamicControl_INIT_POINTERS = none;
    // No file name gives 0 without a load; otherwise a positive result becomes 1 and the rest 0.
    s.MenuStruct_Init = [](int panel, const std::string& file, int number) {
        return file.empty() ? 0 : (LoadMenuGlobal(panel, file, number) > 0 ? 1 : 0);
    };
    s.MenuStruct_LoadUIDialog = [](const std::string& file, int) {
        const int p = LoadPanelGlobalM(file, 0, 1);
        if (p > 0) tk::DisplayPanel(p);
    };
    s.PortCombo_InitPanelUI = [](int, int) {};
    s.PortCombo_CloseAll = none;
    s.MainWorking_SaveToIni = none;
    s.MainWorking_InitAllControlsBegin = [](int) {};
    s.SetExposeTime = [](int) {};
    s.SetConnected = [](bool) {};
    s.SetExchangeStopped = [](bool) {};
    s.StopThreads = none;
    s.GraphDeleteAll = none;
    s.ListPorts = [] { return std::vector<std::string>{}; };
    s.PortOpen = [](int) { return -1; };
    s.PortClose = none;
    s.PortNumber = [] { return -1; };
    return s;
}

}  // namespace

ShellSeams& Seams() {
    static ShellSeams s = Defaults();
    return s;
}

// Assigns into the same object, so references taken earlier stay valid.
void ResetSeams() { Seams() = Defaults(); }
