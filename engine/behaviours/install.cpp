// Puts the behaviours into the hooks through which the engine and the shell
// reach them. Only the program (which links the shell) calls it.
#include "app/shell_seams.h"
#include "engine/behaviours/behaviours.h"
#include "link/port_combo.h"

void Behaviours_Install() {
    EngineSeams& e = EngineSeam();
    e.DinamicControl_AddGroupLeds = [](int panel, int channels) {
        return DinamicControl_AddGroupLeds(DinamicUI, panel, channels);
    };
    e.MainWorking_CheckOpenFileActions = MainWorking_CheckOpenFileActions;
    e.MainWorking_RestoreSaved = MainWorking_RestoreSaved;
    e.MainWorking_RunCallBack = MainWorking_RunCallBack;
    e.BrowseCB = Behaviours_BrowseCB;
    e.BrowseFile = Behaviours_BrowseFile;
    e.Resize = Behaviours_Resize;
    e.COMSELECT_ONLY = Behaviours_COMSELECT_ONLY;
    e.SaveAndReload = Behaviours_SaveAndReload;
    e.SaveAndReload2 = Behaviours_SaveAndReload2;
    e.QuitCallback = Behaviours_QuitCallback;
    e.LoadFromMenu = [](const std::string& name) { return Behaviours_LoadFromMenu(name); };

    ShellSeams& s = Seams();
    s.MainWorking_SaveToIni = [] { MainWorking_SaveToIni(); };
    s.DinamicControl_INIT_POINTERS = [] { DinamicControl_INIT_POINTERS(nullptr); };

    // The chooser closes the accessories through the engine when the link goes.
    PortComboSeams& chooser = PortComboSeam();
    if (!chooser.MainWorking_CloseSpectrum)
        chooser.MainWorking_CloseSpectrum = MainWorking_CloseSpectrum;
}
