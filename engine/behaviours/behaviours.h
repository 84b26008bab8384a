// The engine's panel behaviours: LED rows built at run time, the panel state
// kept in the configuration file, and the handlers and deferred actions that
// binding installs.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "panels/toolkit.h"

// ---- dynamic LED groups ---------------------------------------------------------

inline constexpr int kDinamicCapacity = 50;
// The longest row one build records in full: n slides, n buttons and three more controls.
inline constexpr int kDinamicMaxLeds = (kDinamicCapacity - 3) / 2;
static_assert(kDinamicMaxLeds == kMaxChannels);

struct DinamicUIRecord;
using AddGroupLedsFn = int (*)(DinamicUIRecord&, int panel, int n);
using BuildOneFn = int (*)(DinamicUIRecord&, int panel, tk::Kind kind, int left, int top,
                           int height, int width, const char* label, const char* name,
                           tk::CtrlCallback callback, void* callbackData);
using AddDinamicGroupFn = int (*)(DinamicUIRecord&, int panel, tk::Kind kind, int width, int height,
                                  const char* namePrefix, const char* labelPrefix,
                                  tk::CtrlCallback callback, void* callbackData, int gap, int count,
                                  int left, int top);

struct DinamicUIRecord {
    // Controls the builder created, in creation order; pre-existing ones are not here.
    core::FixedList<int, kDinamicCapacity> createdCtrls{};
    AddGroupLedsFn AddGroupLeds = nullptr;
    BuildOneFn BuildOne = nullptr;
    AddDinamicGroupFn AddDinamicGroup = nullptr;
};

extern DinamicUIRecord DinamicUI;

void DinamicControl_INIT_POINTERS(DinamicUIRecord& record);
// 1 when it built the LED rows next to the panel's "LED_LEFTPIX" anchor, else 0.
int DinamicControl_AddGroupLeds(DinamicUIRecord& record, int panel, int n);
int DinamicControl_AddDinamicGroup(DinamicUIRecord& record, int panel, tk::Kind kind, int width,
                                   int height, const char* namePrefix, const char* labelPrefix,
                                   tk::CtrlCallback callback, void* callbackData, int gap,
                                   int count, int left, int top);
int DinamicControl_BuildOne(DinamicUIRecord& record, int panel, tk::Kind kind, int left, int top,
                            int height, int width, const char* label, const char* name,
                            tk::CtrlCallback callback, void* callbackData);

// ---- panel state in the configuration file -----------------------------------------

// Writes section "SAVE" into the binding's panel.
void MainWorking_RestoreSaved(PanelWork& binding);
// Writes section "SAVE" back from the product panel. 1.
int MainWorking_SaveToIni();
// Stores the product choice and the port (which: 1 the open port, 2 the chosen one). 1.
int MainWorking_SaveCnfig(int which, PanelWork& binding);
// The diagnostic recording of command lines, switched by section "DEBUG".
void MainWorking_CheckOpenFileActions(PanelWork& binding);
// Switches the "P" controls between 100 and 4095 steps.
int MainWorking_ChangePowerScal();
int Behaviours_LoadFromMenu(std::string_view itemName);
int Behaviours_COMSELECT_ONLY(int panel, int control, int event, void* data);
int Behaviours_SaveAndReload(int panel, int control, int event, void* data);
int Behaviours_SaveAndReload2(int panel, int control, int event, void* data);

// ---- handlers and deferred actions ------------------------------------------------------

struct ForCallBackSlot {
    int busy = 0;
    int action = 0;
    int ctrl = 0;
    int panel = 0;
};

void MainWorking_RunCallBack(int panel, int action, int control, int onUserThread);
// Slot 1 or 2: the deferred action of that slot. (Slot 0, the identification
// follow-up, is run by the engine itself.)
void Callback(int slot);
// A copy of the table, for inspection.
std::array<ForCallBackSlot, 2> ForCallBackTable();

int Behaviours_Resize(int panel, int control, int event, void* data);
int Behaviours_BrowseCB(int panel, int control, int event, void* data);
int Behaviours_BrowseFile(int panel, int control, int event, void* data);
int Behaviours_QuitCallback(int panel, int control, int event, void* data);
// Closes the accessories when the link closes (the port chooser calls it).
void MainWorking_CloseSpectrum();
// Product panel's handler: its close box ends the event loop.
int MainWorking_panelCB(int panel, int control, int event, void* data, int, int);
