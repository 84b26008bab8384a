#include "app/wiring.h"

#include <utility>

#include "app/shell_seams.h"
#include "engine/engine.h"
#include "link/link.h"
#include "link/port_combo.h"
#include "logging/logging.h"

namespace {

// The shell's stand-alone hooks, to tell them apart from hooks set by a test
// or by another module: those keep priority.
const ShellSeams& StandAlone() {
    static const ShellSeams defaults = [] {
        ShellSeams current = Seams();
        ResetSeams();
        ShellSeams d = Seams();
        Seams() = std::move(current);
        return d;
    }();
    return defaults;
}

template <class F>
void FillDefault(F& hook, const F& standAlone, F real) {
    if (hook.target_type() == standAlone.target_type()) hook = std::move(real);
}

template <class F>
void FillEmpty(F& hook, F real) {
    if (!hook) hook = std::move(real);
}

void InstallShellHooks() {
    ShellSeams& s = Seams();
    const ShellSeams& d = StandAlone();
    FillDefault(s.CYCLICK_BUF_INIT_POINTERS, d.CYCLICK_BUF_INIT_POINTERS,
                {[] { CYCLICK_BUF_INIT_POINTERS(BufWork); }});
    FillDefault(s.PortWork_INIT_POINTERS, d.PortWork_INIT_POINTERS,
                {[] { PortWork_INIT_POINTERS(PortWork); }});
    FillDefault(s.PortCombo_INIT_POINTERS, d.PortCombo_INIT_POINTERS,
                {[] { PortCombo_INIT_POINTERS(PortComboWork); }});
    FillDefault(s.PortCombo_InitPanelUI, d.PortCombo_InitPanelUI, {[](int panel, int control) {
                    PortCombo_InitPanelUI(PortComboWork, panel, control);
                }});
    FillDefault(s.PortCombo_CloseAll, d.PortCombo_CloseAll,
                {[] { PortCombo_CloseAll(PortComboWork); }});
    // Both choosers list the same ports.
    FillDefault(s.ListPorts, d.ListPorts, {[] {
                    const auto& list = PortComboSeam().ListPorts;
                    return list ? list() : PortCombo_PortNames(SystemSerialDevices());
                }});
    FillDefault(s.PortOpen, d.PortOpen, {[](int number) {
                    if (PortWork_Init(PortWork, number) == 1) return 1;
                    PortCombo_TellOpenProblem(PortComboWork, number);
                    return 0;
                }});
    FillDefault(s.PortClose, d.PortClose, {[] { PortWork_Close(PortWork); }});
    FillDefault(s.PortNumber, d.PortNumber, {[] { return PortWork.portNumber.load(); }});
}

// The chooser reaches the engine, the graph and the dialogs through the
// shell's hooks, looked up at each call: the engine and the menu module plug
// themselves into the shell independently of the link.
void InstallChooserHooks() {
    PortComboSeams& c = PortComboSeam();
    FillEmpty(c.SetConnected, {[](int connected) { Seams().SetConnected(connected != 0); }});
    FillEmpty(c.SetExchangeStopped,
              {[](int stopped) { Seams().SetExchangeStopped(stopped != 0); }});
    FillEmpty(c.MainWorking_InitAllControlsBegin,
              {[](int panel) { Seams().MainWorking_InitAllControlsBegin(panel); }});
    FillEmpty(c.GraphDeleteAll, {[] { Seams().GraphDeleteAll(); }});
    FillEmpty(c.LoadUIDialog,
              {[](const std::string& file) { Seams().MenuStruct_LoadUIDialog(file, 0); }});
    FillEmpty(c.GraphStopRunning, {[] { GraphWork.running.store(0); }});
    FillEmpty(c.LogFile_Close, {[] { LogFile_Close(LogWork); }});
    // F10 on the chooser opens the console; its traffic times count from then.
    FillEmpty(c.SetConnectTime, {[](double t) { MainWork.connectTime.store(t); }});
}

}  // namespace

void InstallLinkIntoShell() {
    InstallShellHooks();
    InstallChooserHooks();
}
