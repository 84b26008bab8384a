// The shell's hooks into the engine. Only the header of the shell is used:
// the shell depends on the engine, never the other way round.
#include "app/shell_seams.h"
#include "engine/engine.h"

void Engine_InstallShellSeams(ShellSeams& seams) {
    seams.MainWorking_INIT_POINTERS = [] { MainWorking_INIT_POINTERS(MainWork); };
    seams.MainWorking_InitAllControlsBegin = [](int panel) {
        MainWorking_InitAllControlsBegin(MainWork.mainBinding, panel);
    };
    seams.SetExposeTime = [](int exposeTime) { MainWork.exposeTime.store(exposeTime); };
    seams.SetConnected = [](bool connected) { MainWork.connected.store(connected ? 1 : 0); };
    seams.StopThreads = [] { MainWorking_StopThreads(MainWork); };
    seams.SetExchangeStopped = [](bool stopped) {
        MainWorking_SetExchangeStopped(MainWork, stopped);
    };
}
