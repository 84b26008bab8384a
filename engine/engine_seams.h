// Hand-offs from the engine to the modules it feeds (log file, time graph,
// message list, port chooser, accessories) and to the engine behaviours built
// later (deferred actions, state save and restore, dynamic LED groups). Each
// hook does nothing until its module installs itself, so the engine runs, and
// is tested, on its own. Install hooks before the exchange threads start.
#pragma once

#include <functional>
#include <string>

#include "panels/toolkit.h"

struct PanelWork;

// A control handler given by a later module: (panel, control, event, data).
using SeamHandler = std::function<int(int, int, int, void*)>;

struct EngineSeams {
    // ---- message list and port chooser ----
    std::function<void(const std::string& text)> Error_AddError;
    std::function<void(int colour)> PortCombo_SetColorPort;
    std::function<void()> PortCombo_RestoreAll;
    std::function<void(int panel, int control)> PortCombo_InputComboValues;
    std::function<void()> DebugWork_ClosePanel;

    // ---- log file and time graph ----
    std::function<void(const char* line, int length)> LogFile_AddPoints;
    std::function<void(const char* line, int length)> GraphWorking_AddPoints;
    std::function<void(int panel, int unused, const std::string& name)> LogFile_Init;
    // The log rows' time columns: 0 leaves them out ("LGFILE" controls).
    std::function<void(int on)> LogFile_SetTimeColumns;
    // Appends a line to a recording file (mode as commandLogMode).
    std::function<void(const std::string& line, const std::string& path, int mode)>
        LogFile_OpenWriteStringCSV;
    tk::CtrlCallback LogFile_SaveCtrlsHd = nullptr;
    void* LogWork = nullptr;  // handler data of the log controls
    std::function<bool()> GraphWorking_IsInitialised;
    // (panel, control, plot count, capacity, name): with its sub-panel, or on the panel itself.
    std::function<void(int panel, int control, int plots, int capacity, const std::string& name)>
        GraphWorking_InitAndUI;
    std::function<void(int panel, int control, int plots, int capacity, const std::string& name)>
        GraphWorking_Init;
    std::function<void(const std::string& label, int index)> GraphWorking_InitName;

    // ---- accessories and shell pieces that binding hands controls to ----
    std::function<void(int panel, int control, const std::string& name)> WhellFilter_InitOpenFunc;
    std::function<void(int panel, int control, const std::string& name)> SCAN_PLOT_InitControl;
    std::function<void(const std::string& name, PanelWork& binding, int control)>
        Envelop_InitSpecParams;
    std::function<void(int panel, const std::string& name)> Graph3D_Init;
    std::function<void(int panel, int control)> Graph3D_InitControl;
    std::function<void(int panel, int control)> ComboProductNumber_InitCombo;
    tk::CtrlCallback PoUpDialog_FreeOne = nullptr;

    // ---- records started with the engine's own ----
    std::function<void()> SpectrumRun_ClearState;
    std::function<void()> INIT_WhellFilterStrct;
    std::function<void()> Graph3D_INIT_POINTERS;
    std::function<void()> ERROR_INIT;
    std::function<void()> SCAN_PLOT_Init;
    std::function<void()> INIT_PopUpDialog_PoUpStruct;
    // The spectrometer run waits for its command to have gone out.
    std::function<void()> SpectrumRun_SignalSent;

    // ---- state save and restore ----
    std::function<void(PanelWork& binding)> MainWorking_CheckOpenFileActions;
    std::function<void(PanelWork& binding)> MainWorking_RestoreSaved;

    // ---- behaviours ----
    // Starts deferred action 1 to 3 for a control of a panel.
    std::function<void(int panel, int action, int control, int onUserThread)>
        MainWorking_RunCallBack;
    SeamHandler BrowseCB, BrowseFile, Resize, DEBUG_OPT, COMSELECT_ONLY, SaveAndReload,
        SaveAndReload2, QuitCallback;
    std::function<int(const std::string& itemName)> LoadFromMenu;

    // ---- dynamic LED groups ----
    // 1 when it built the LED rows on the panel, else 0.
    std::function<int(int panel, int channels)> DinamicControl_AddGroupLeds;
};

// The one set of hooks; empty hooks do nothing.
EngineSeams& EngineSeam();
// Back to doing nothing (tests).
void ResetEngineSeams();
