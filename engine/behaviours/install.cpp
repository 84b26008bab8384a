// Puts the behaviours into the hooks through which the engine and the shell
// reach them. Only the program (which links the shell) calls it.
#include "app/shell_seams.h"
#include "engine/behaviours/behaviours.h"
#include "link/port_combo.h"

void Behaviours_Install() {
    Behaviours_InstallIntoEngine();
    ShellSeams& s = Seams();
    s.MainWorking_SaveToIni = [] { MainWorking_SaveToIni(); };
    s.DinamicControl_INIT_POINTERS = [] { DinamicControl_INIT_POINTERS(nullptr); };

    // The chooser closes the accessories through the engine when the link goes.
    PortComboSeams& chooser = PortComboSeam();
    if (!chooser.MainWorking_CloseSpectrum)
        chooser.MainWorking_CloseSpectrum = MainWorking_CloseSpectrum;
}
