// The main panel's menu bar and the one dialog panel that may be open at a
// time. Menu items carry no code of their own: each is wired by the prefix of
// its constant name, and the dialogs they name are bound by the control engine.
#pragma once

#include <functional>
#include <string>

#include "engine/main_work.h"
#include "panels/toolkit.h"

struct MenuWorkingRecord;

using MenuStruct_InitFn = int (*)(MenuWorkingRecord&, int panel, const std::string& file,
                                  int number);
using MenuStruct_LoadUIDialogFn = int (*)(MenuWorkingRecord&, const std::string& file, int asChild);

// A "MAIN_" or "GR3D_" item's handler: (panel, item constant name) -> 1 ticks
// the item, 0 unticks it, anything else leaves it alone.
struct MenuClassHandler {
    std::function<int(int panel, const std::string& name)> fn;
};

// The engine binds the open dialog with this record as its exit owner: the
// inherited close handler goes on the dialog's "EXIT_PAGE" button, whose id
// lands in exitPageCtrl (the record's exit control).
struct MenuWorkingRecord : ExitOwner {
    int menuBar = 0;
    // 1 when the dialog last opened came from a "LOAD2_" item: it may lose the focus.
    int focusFlag = 0;
    int mainPanel = 0;

    MenuStruct_InitFn Init = nullptr;
    MenuStruct_LoadUIDialogFn LoadUIDialog = nullptr;
    tk::CtrlCallback CloseComit = nullptr;
    tk::MenuCallback LoadNewDialog = nullptr;
    tk::MenuCallback AppExecute = nullptr;

    // The engine that holds the dialog slot and the port the firmware update closes.
    MainWorkRecord* engine = &MainWork;
    MenuClassHandler mainHandler;     // "MAIN_" items
    MenuClassHandler graph3DHandler;  // "GR3D_" items
};

extern MenuWorkingRecord MenuWorking;

// The maker's web site when the configuration names none.
inline constexpr const char* kDefaultWebSite = "https://www.quenlor.com";

void MenuStruct_INIT_POINTERS(MenuWorkingRecord& record = MenuWorking);
// Loads menu bar `number` of `file` onto the panel and wires its items.
// 1 when wired, 0 when the bar could not be loaded (the panel keeps no menus).
int MenuStruct_Init(MenuWorkingRecord& record, int panel, const std::string& file, int number);
// Opens panel 1 of `file` as the dialog: a child of the main panel (asChild 1)
// or a top-level window (0). Returns its handle; 0 when a dialog is open
// already, a negative value when the definition could not be loaded.
int MenuStruct_LoadUIDialog(MenuWorkingRecord& record, const std::string& file, int asChild);
// Closes the open dialog as if its "EXIT_PAGE" button had been pressed. A
// deferred-call function (data: the record, null for MenuWorking); from a
// worker thread it passes itself to the user-interface thread.
void MenuStruct_GenerateButonClose(void* record);

// Menu item handlers: (menu bar, item, data, panel).
void MenuStruct_LoadNewDialog(int menuBar, int item, void* data, int panel);
void MenuStruct_LoadOtherClass(int menuBar, int item, void* data, int panel);
void MenuStruct_AppExecute(int menuBar, int item, void* data, int panel);
void MenuStruct_Errors(int menuBar, int item, void* data, int panel);
void MenuStruct_CloseProgram(int menuBar, int item, void* data, int panel);

// Dialog handlers: the "EXIT_PAGE" button's and the dialog panel's.
int MenuStruct_CloseComit(int panel, int control, int event, void* data, int, int);
int MenuStruct_panelClose(int panel, int control, int event, void* data, int, int);
