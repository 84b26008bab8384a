// The main panel's menu bar and the one dialog panel that may be open at a
// time. Menu items carry no code of their own: each is wired by the prefix of
// its constant name, and the dialogs they name are bound by the control engine.
#pragma once

#include <functional>
#include <string>

#include "engine/context.h"
#include "panels/toolkit.h"

namespace app {

struct MessageList;

// A "MAIN_" or "GR3D_" item's handler: (panel, item constant name) -> 1 ticks
// the item, 0 unticks it, anything else leaves it alone.
struct MenuItemHandler {
    std::function<int(int panel, const std::string& name)> fn;
};

// The engine binds the open dialog with this record as its exit owner: the
// inherited close handler goes on the dialog's "EXIT_PAGE" button, whose id
// lands in exitPageCtrl (the record's exit control).
struct Menu : engine::ExitOwner {
    int menuBar = 0;
    // 1 when the dialog last opened came from a "LOAD2_" item: it may lose the focus.
    int focusFlag = 0;
    int mainPanel = 0;

    // The engine that holds the dialog slot and the port the firmware update closes,
    // and the message list the "messages" item shows; given by the owner of all three.
    engine::Context* engine = nullptr;
    MessageList* messages = nullptr;
    MenuItemHandler mainHandler;     // "MAIN_" items
    MenuItemHandler graph3DHandler;  // "GR3D_" items
    // "SCRIPTS_" items (Options -> Allow Scripts): the handler turns the script
    // interface on or off; `scriptsAllowed` says whether it is on, for the tick.
    MenuItemHandler scriptsHandler;
    std::function<bool()> scriptsAllowed;
};

// The maker's web site when the configuration names none.
inline constexpr const char* kDefaultWebSite = "https://www.quenlor.com";

void InitMenu(Menu& record);
// Loads menu bar `number` of `file` onto the panel and wires its items.
// 1 when wired, 0 when the bar could not be loaded (the panel keeps no menus).
int InstallMenus(Menu& record, int panel, const std::string& file, int number);
// Where a dialog opens: as a top-level window, or as a child of the main panel.
enum class DialogPlace { TopLevel, Child };
// Opens panel 1 of `file` as the dialog. Returns its handle; 0 when a dialog is
// open already, a negative value when the definition could not be loaded.
int OpenDialogPanel(Menu& record, const std::string& file, DialogPlace place);
// Closes the open dialog as if its "EXIT_PAGE" button had been pressed; from a
// worker thread it passes itself to the user-interface thread.
void PressDialogExit(Menu& record);

// Ticks the "SCRIPTS_" items when the script interface is on (user-interface thread).
void ShowScriptsAllowed(Menu& record, bool on);

// Menu item handlers: (menu bar, item, data, panel).
void LoadDialogItem(int menuBar, int item, void* data, int panel);
void LoadClassItem(int menuBar, int item, void* data, int panel);
void RunAppItem(int menuBar, int item, void* data, int panel);
void ShowMessagesItem(int menuBar, int item, void* data, int panel);
void CloseProgramItem(int menuBar, int item, void* data, int panel);

// Dialog handlers: the "EXIT_PAGE" button's and the dialog panel's.
int CloseDialogHandler(int panel, int control, int event, void* data, int, int);
int DialogPanelHandler(int panel, int control, int event, void* data, int, int);

}  // namespace app
