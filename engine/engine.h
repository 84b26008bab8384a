// The control engine: binds panels by their controls' constant names, turns
// control values into command lines and replies into control values, and runs
// the two threads that talk to the device.
#pragma once

#include <string>
#include <string_view>

#include "engine/main_work.h"
#include "engine/panel_work.h"

// ---- context and binding ------------------------------------------------------

// Resets the record (ending its threads first) and fills its operation table.
void MainWorking_INIT_POINTERS(MainWorkRecord& record = MainWork);
// Binds a product panel and starts the exchange threads when they do not run.
void MainWorking_InitAllControlsBegin(PanelWork& binding, int panel);
// The binding walk. Result bit 0: the panel has "_ONE" lines.
int MainWorking_InitAllControls(PanelWork& binding, int panel, ExitOwner* owner);
int MainWorking_InitOtherPanel(MainWorkRecord& context, ExitOwner* owner, int panel);
void MainWorking_CloseOtherPanel(MainWorkRecord& context);
// otherBinding when it holds `panel`, else mainBinding.
PanelWork& MainWorking_GetPanelWork(MainWorkRecord& context, int panel);
// 0 when a control of the panel meets the area (result set by side), else 1.
int MainWorking_Is_HaveCntrl(int panel, int left, int right, int top, int bottom, int side,
                             int& result);
// Ends and joins both exchange threads (shutdown, tests).
void MainWorking_StopThreads(MainWorkRecord& context);
// Sets exchangeStopped and wakes the threads so they notice at once.
void MainWorking_SetExchangeStopped(MainWorkRecord& context, bool stopped);

// ---- lookups --------------------------------------------------------------------

int MainWorking_GetIdCtrlByapnelFromName(int panel, std::string_view name);
int MainWorking_GetIdCtrlFromName(const PanelWork& binding, std::string_view name);
// Caller holds binding.tablesLock while it uses the entry.
CommandEntry* MainWorking_GetInActionP(PanelWork& binding, std::string_view name);

// ---- values -----------------------------------------------------------------------

int MainWorking_GetCtrlValAsChar(int panel, int index, const CommandEntry& entry,
                                 std::string& text);
int MainWorking_GetCtrlValAsInt(int panel, int index, const CommandEntry& entry);
int MainWorking_SetCtrlValAsChar(int panel, const ReplyEntry& entry, std::string_view text);
int MainWorking_GetAtrrValeAsInt(int panel, int control, tk::Attr attribute);
void MainWorking_SetCtrlAttribute(int panel, int control, tk::Attr attribute, int value);
// Text of a control's value (attribute Value) or of a text attribute, with a
// size query when `buffer` is null; see the log module for its use.
int MainWorking_GetAtrrValeAsChar(int panel, int control, int attribute, char* buffer, int& length);
inline constexpr int kAttrValue = -1;  // `attribute` for the control's value

// ---- sending ------------------------------------------------------------------------

void MainWorking_SendInComands(MainWorkRecord& context);
void MainWorking_SendOne(PanelWork& binding, int which);
void MainWorking_InitSaveAndSendOne(PanelWork& binding, int result);
// 1 queued, 0 when the pending letters are full.
int MainWorking_AddToBuf(PanelWork& binding, std::string_view name, int noSend);
// The recording file of IN command lines; empty when none.
std::shared_ptr<const std::string> MainWorking_CommandLogPath(const MainWorkRecord& context);
void MainWorking_SetCommandLogPath(MainWorkRecord& context, std::string path);

// ---- templates ----------------------------------------------------------------------

void B_working_INIT_POINTERS(B_working& record);
void B_working_InitB_Command(B_working& record, PanelWork& binding, int control, int digit,
                             int unused);
void B_working_SetOnOff(B_working& record, PanelWork& binding, std::string_view state);
void B_working_SetOnOffCommand(const TemplateRecord& record, PanelWork& binding,
                               std::string_view state);
// Caller holds binding.tablesLock while it uses the items.
const TemplateItems* GetCtrlInfoSendTo(B_working& record, PanelWork& binding,
                                       std::string_view line);
void B_working_SendOne(B_working& record, PanelWork& binding);
int B_working_GetIsMustOk(B_working& record, PanelWork& binding, int control);

// ---- exchange threads -----------------------------------------------------------------

int DataAcqThreadInFunction(MainWorkRecord& context);
int DataAcqThreadOutFunction(MainWorkRecord& context);
void MainWorking_CheckVersionStatus(MainWorkRecord& context, const char* line, int length);
int MainWorking_ArriveOutBuf(MainWorkRecord& context, const char* bytes, int length);
int MainWorking_InsertNet(PanelWork& binding, const ReplyEntry& entry, std::string_view line);
// One reply line through the generic matching (what the output thread does
// with a line once the device is identified and sending is enabled).
void MainWorking_DispatchLine(MainWorkRecord& context, std::string_view line);
// Runs on the user-interface thread 200 ms after the device identified itself.
void MainWorking_IdentificationFollowUp(MainWorkRecord& context);

// ---- handlers (panel, control, event, data, event data 1, 2) -> 0 -----------------------

int MainWorking_Mapping(int panel, int control, int event, void* data, int, int);
int MainWorking_ControNmPointer(int panel, int control, int event, void* data, int, int);
int MainWorking_UpdateValOtherCnrl(int panel, int control, int event, void* data, int, int);
int MainWorking_CallBackAllIN(int panel, int control, int event, void* data, int, int);
int MainWorking_CallBackSetSend(int panel, int control, int event, void* data, int, int);
int MainWorking_CallBackSetSendNoChange(int panel, int control, int event, void* data, int, int);
int MainWorking_Call_BG(int panel, int control, int event, void* data, int, int);
// Handlers of the engine's panel behaviours.
int MainWorking_BrowseCB(int panel, int control, int event, void* data, int, int);
int MainWorking_BrowseFile(int panel, int control, int event, void* data, int, int);
int MainWorking_Resize(int panel, int control, int event, void* data, int, int);
int MainWorking_DEBUG_OPT(int panel, int control, int event, void* data, int, int);
int MainWorking_COMSELECT_ONLY(int panel, int control, int event, void* data, int, int);
int MainWorking_SaveAndReload(int panel, int control, int event, void* data, int, int);
int MainWorking_SaveAndReload2(int panel, int control, int event, void* data, int, int);
int MainWorking_QuitCallback(int panel, int control, int event, void* data, int, int);
int MainWorking_LoadFromMenu(MainWorkRecord& context, std::string_view itemName);
// Dims or undims every visible control of the product panel except one.
void MainWorking_SetDimmedAll(MainWorkRecord& context, int except, int dim);
