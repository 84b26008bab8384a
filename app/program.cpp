// The composition root. Every connection between the program's modules is made
// here, once, from the bottom layer up: the link's reports, the engine's
// neighbours and the controls other modules own, the port selectors' services,
// then what the shell itself needs. Modules never wire themselves.
#include "app/program.h"

#include "app/menu.h"
#include "app/popup.h"
#include "engine/behaviours/behaviours.h"
#include "engine/engine.h"
#include "link/link.h"
#include "logging/logging.h"
#include "ports/debug_work.h"
#include "ports/port_combo.h"
#include "ports/port_ring.h"

namespace {

// Damaged records of the receive ring reach the operator through the message list.
void WireLink() {
    SetErrorSink([](const std::string& text) { Error_AddError(ErrorNet, text); });
}

void WireEngine(EngineNeighbours& e) {
    // Replies feed the log file and the time graph from the output thread.
    e.replies.logLine = [](const char* line, int length) {
        LogFile_AddPoints(LogWork, line, length);
    };
    e.replies.graphLine = [](const char* line, int length) {
        GraphWorking_AddPoints(GraphWork, line, length);
    };
    e.replies.nameGraphChannel = [](const std::string& label, int channel) {
        GraphWorking_InitName(GraphWork, label, channel);
    };

    // The chooser shows the link's state and lays the product panel out.
    e.link.showStatus = [](int colour) { PortCombo_SetColorPort(PortComboWork, colour); };
    e.link.restoreLayout = [] { PortCombo_RestoreAll(PortComboWork); };
    e.link.widenLayout = [](int width) {
        PortCombo_InitParentSize(PortComboWork, width, 0, kParentSizeGrowOnly | kParentSizeApply);
    };
    e.link.fillPortRing = [](int panel, int control) {
        PortCombo_InputComboValues(PortComboWork, panel, control);
    };
    e.link.fillProductRing = ComboProductNumber_InitCombo;
    e.link.consoleClosed = [] { DebugWork_ClosePanel(DebugWork); };
    e.link.debugOption = DebugWork_DebugOpt;

    // The shell's message list and pop-up slot.
    e.shell.reportError = [](const std::string& text) { Error_AddError(ErrorNet, text); };
    e.shell.openPopup = [](const std::string& file, int parent) {
        return PoUpDialog_InitLoad(file, parent);
    };
    e.shell.closePopup = PoUpDialog_FreeOne;

    // The log switch and the recording of command lines.
    e.log.begin = [](void* r) { return LogFile_BeginWork(*static_cast<LogFileRecord*>(r)); };
    e.log.stop = [](void* r) { return LogFile_StopWork(*static_cast<LogFileRecord*>(r)); };
    e.log.chooseNewFile = [](std::string& path) { return LogFile_SelectOpenFile(&path, 4); };
    e.log.appendLine = [](const std::string& line, const std::string& path, int mode) {
        LogFile_OpenWriteStringCSV(LogWork, line, path, mode);
    };
    e.log.forgetFiles = [] { LogFile_FreeList(LogWork); };

    // Controls owned by other modules, in the order binding offers them.
    using Match = ControlOwners::Match;
    e.owners.Clear();
    e.owners.Register("LGFIL", Match::Anywhere,
                      [](PanelWork&, int panel, int control, const std::string& name) {
                          return LogFile_TakeSwitch(LogWork, panel, control, name);
                      });
    e.owners.Register("WRITE_CTRL_HD", Match::Anywhere,
                      [](PanelWork&, int panel, int control, const std::string&) {
                          return LogFile_TakeHeaderButton(LogWork, panel, control);
                      });
    e.owners.Register("GRAPH", Match::Anywhere,
                      [](PanelWork&, int panel, int control, const std::string& name) {
                          return GraphWorking_TakeGraph(GraphWork, panel, control, name);
                      });
}

// What the chooser and the in-panel ring need of the engine, the graph, the
// log file and the shell.
LinkServices PortServices() {
    LinkServices s;
    s.setConnected = [](bool connected) { MainWork.connected.store(connected ? 1 : 0); };
    s.setExchangeStopped = [](bool stopped) { MainWorking_SetExchangeStopped(MainWork, stopped); };
    // F10 on the chooser opens the console; its traffic times count from then.
    s.setConnectTime = [](double t) { MainWork.connectTime.store(t); };
    s.bindPanel = [](int panel) { MainWorking_InitAllControlsBegin(MainWork.mainBinding, panel); };
    s.closeAccessories = MainWorking_CloseSpectrum;
    s.deleteGraphs = [] { GraphWorking_DeleteGraphes(GraphWork, -1); };
    s.stopGraph = [] { GraphWork.running.store(0); };
    s.closeLog = [] { LogFile_Close(LogWork); };
    s.openDialog = [](const std::string& file) { MenuStruct_LoadUIDialog(MenuWorking, file, 0); };
    s.showMessages = [] { Error_ShowDialog(ErrorNet); };
    return s;
}

void WirePortSelectors() {
    PortComboWork.services = PortServices();

    LinkServices ring = PortServices();
    ring.openPort = [](int number) {
        if (PortWork_Init(PortWork, number) == 1) return 1;
        PortCombo_TellOpenProblem(PortComboWork, number);
        return 0;
    };
    ring.closePort = [] { PortWork_Close(PortWork); };
    ring.openPortNumber = [] { return PortWork.portNumber.load(); };
    PortRingServices = std::move(ring);
}

ShellModules ShellNeeds() {
    ShellModules m;
    m.initialisers = {
        [] { MainWorking_INIT_POINTERS(MainWork); },
        [] { ERROR_INIT(ErrorNet); },
        [] { INIT_PopUpDialog_PoUpStruct(WorkDialog); },
        [] { CYCLICK_BUF_INIT_POINTERS(BufWork); },
        [] { PortWork_INIT_POINTERS(PortWork); },
        GraphWorking_INIT_POINTERS,
        LogFile_INIT_POINTERS,
        [] { MenuStruct_INIT_POINTERS(MenuWorking); },
        [] { PortCombo_INIT_POINTERS(PortComboWork); },
        [] { DinamicControl_INIT_POINTERS(DinamicUI); },
    };
    m.attachPortChooser = [](int panel, int control) {
        PortCombo_InitPanelUI(PortComboWork, panel, control);
    };
    m.closeLink = [] { PortCombo_CloseAll(PortComboWork); };
    m.saveState = [] { MainWorking_SaveToIni(); };
    m.setExposeTime = [](int exposeTime) { MainWork.exposeTime.store(exposeTime); };
    m.stopThreads = [] { MainWorking_StopThreads(MainWork); };
    return m;
}

}  // namespace

ShellModules WireProgram() {
    WireLink();
    WireEngine(MainWork.neighbours);
    WirePortSelectors();
    return ShellNeeds();
}
