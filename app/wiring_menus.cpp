// Puts the menus, the pop-up slot, the message list and the debug console
// into the hooks through which the shell, the engine and the link reach them.
#include "app/menu.h"
#include "app/popup.h"
#include "app/shell_seams.h"
#include "engine/engine.h"
#include "link/debug_work.h"
#include "link/link.h"
#include "link/port_combo.h"

void InstallMenusIntoShell() {
    ShellSeams& shell = Seams();
    shell.MenuStruct_INIT_POINTERS = [] { MenuStruct_INIT_POINTERS(MenuWorking); };
    shell.MenuStruct_Init = [](int panel, const std::string& file, int number) {
        return MenuStruct_Init(MenuWorking, panel, file, number);
    };
    shell.MenuStruct_LoadUIDialog = [](const std::string& file, int asChild) {
        MenuStruct_LoadUIDialog(MenuWorking, file, asChild);
    };

    EngineSeams& engine = EngineSeam();
    engine.ERROR_INIT = [] { ERROR_INIT(ErrorNet); };
    engine.Error_AddError = [](const std::string& text) { Error_AddError(ErrorNet, text); };
    engine.INIT_PopUpDialog_PoUpStruct = [] { INIT_PopUpDialog_PoUpStruct(WorkDialog); };
    engine.PoUpDialog_FreeOne = PoUpDialog_FreeOne;
    engine.DebugWork_ClosePanel = [] { DebugWork_ClosePanel(DebugWork); };
    engine.DEBUG_OPT = [](int panel, int control, int event, void* data) {
        auto* binding = static_cast<PanelWork*>(data);
        return binding ? DebugWork_DebugOpt(*binding, panel, control, event) : 0;
    };

    // The list and the firmware update show their states on the chooser's status;
    // F11 on the chooser shows the list. Hooks already set by others stay.
    if (!engine.PortCombo_SetColorPort)
        engine.PortCombo_SetColorPort = [](int colour) {
            PortCombo_SetColorPort(PortComboWork, colour);
        };
    PortComboSeams& chooser = PortComboSeam();
    if (!chooser.Error_ShowDialog) chooser.Error_ShowDialog = [] { Error_ShowDialog(ErrorNet); };

    // Damaged records of the receive ring reach the operator through the list.
    SetErrorSink([](const std::string& text) { Error_AddError(ErrorNet, text); });
}
