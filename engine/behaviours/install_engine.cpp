// Puts the behaviours into the engine's hooks. Apart from install.cpp, which
// also reaches the shell, so that the engine's suites can install them
// without linking the shell.
#include "engine/behaviours/behaviours.h"

void Behaviours_InstallIntoEngine() {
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
}
