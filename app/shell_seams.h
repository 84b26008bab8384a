// Hand-offs from the shell to modules that plug themselves in at start-up.
// Each hook does the least a program without that module can do, so the
// shell runs (and is tested) on its own.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ShellSeams {
    // Module initialisers, run in this order by start-up step 1.
    std::function<void()> MainWorking_INIT_POINTERS;
    std::function<void()> CYCLICK_BUF_INIT_POINTERS;
    std::function<void()> PortWork_INIT_POINTERS;
    std::function<void()> GraphWorking_INIT_POINTERS;
    std::function<void()> LogFile_INIT_POINTERS;
    std::function<void()> MenuStruct_INIT_POINTERS;
    std::function<void()> PortCombo_INIT_POINTERS;
    std::function<void()> DinamicControl_INIT_POINTERS;

    // Menu bar load and wiring; without the menu module the bar is only shown.
    std::function<int(int panel, const std::string& file, int number)> MenuStruct_Init;
    // Opens a dialog panel (debug console, message list); without the menu module
    // it is loaded and shown.
    std::function<void(const std::string& file, int asChild)> MenuStruct_LoadUIDialog;
    // The port chooser takes the placeholder over.
    std::function<void(int panel, int control)> PortCombo_InitPanelUI;
    // The ordered close of the device link; runs its sequence once.
    std::function<void()> PortCombo_CloseAll;
    // Saves the persistent control values (section "SAVE").
    std::function<void()> MainWorking_SaveToIni;
    // Binds a panel to the control engine.
    std::function<void(int panel)> MainWorking_InitAllControlsBegin;
    std::function<void(int exposeTime)> SetExposeTime;
    std::function<void(bool connected)> SetConnected;
    std::function<void(bool stopped)> SetExchangeStopped;
    // Ends and joins the engine's exchange threads before the toolkit closes,
    // so no worker touches a front end that is being torn down.
    std::function<void()> StopThreads;
    // Deletes every curve of the time graph.
    std::function<void()> GraphDeleteAll;

    // Serial ports as the program names them ("COM3"), in a stable order.
    std::function<std::vector<std::string>()> ListPorts;
    // Opens port n (1 on success); closes the open one; the open number or -1.
    std::function<int(int number)> PortOpen;
    std::function<void()> PortClose;
    std::function<int()> PortNumber;
};

// The one set of hooks, filled with the stand-alone defaults.
ShellSeams& Seams();
// Back to the stand-alone defaults (tests).
void ResetSeams();
