// The composition root. Every connection between the program's modules is made
// here, once, from the bottom layer up: the link's reports, the engine's
// neighbours and the controls other modules own, the port selectors' services,
// then what the shell itself needs. Modules never wire themselves.
#include "app/program.h"

#include "accessories/filter_wheel.h"
#include "accessories/map.h"
#include "accessories/scan.h"
#include "accessories/spectra.h"
#include "accessories/spectrum_math.h"
#include "app/menu.h"
#include "app/popup.h"
#include "core/config.h"
#include "engine/behaviours/behaviours.h"
#include "engine/engine.h"
#include "link/link.h"
#include "logging/logging.h"
#include "panels/toolkit.h"
#include "ports/debug_console.h"
#include "ports/port_chooser.h"
#include "ports/port_ring.h"

namespace app {

namespace {

// Damaged records of the receive ring reach the operator through the message list;
// the port's announcements and its hang-up go to the user-interface thread, where the
// port selectors take the hang-up.
void WireLink() {
    serial::SetErrorSink([](const std::string& text) { AddMessage(MainMessageList, text); });
    core::SetWriteProblemSink([](const std::string& text) { AddMessage(MainMessageList, text); });
    serial::MainPort.postToUi = [](std::function<void()> call) {
        tk::PostDeferredCall(std::move(call));
    };
    serial::SetHangUpHandler(serial::MainPort, [](int portNumber) {
        ports::PortHungUp(ports::MainPortChooser, portNumber);
    });
}

void WireEngine(engine::Neighbours& e) {
    // Replies feed the log file and the time graph from the output thread.
    e.replies.logLine = [](const char* line, int length) {
        logging::LogReplyLine(logging::MainLogFile, line, length);
    };
    e.replies.graphLine = [](const char* line, int length) {
        logging::AddReplyPoints(logging::MainGraph, line, length);
    };
    e.replies.nameGraphChannel = [](const std::string& label, int channel) {
        logging::NamePlot(logging::MainGraph, label, channel);
    };

    // The chooser shows the link's state and lays the product panel out.
    e.link.showStatus = [](int colour) { ports::ShowLinkState(ports::MainPortChooser, colour); };
    e.link.restoreLayout = [] { ports::RestoreLayout(ports::MainPortChooser); };
    e.link.widenLayout = [](int width) {
        ports::SetProductSize(ports::MainPortChooser, width, 0,
                              ports::kParentSizeGrowOnly | ports::kParentSizeApply);
    };
    e.link.fillPortRing = [](int panel, int control) {
        ports::FillPortList(ports::MainPortChooser, panel, control);
    };
    e.link.fillProductRing = ports::FillProductRing;
    e.link.consoleClosed = [] { ports::ForgetConsole(ports::MainDebugConsole); };
    e.link.debugOption = ports::DebugOption;

    // The shell's message list and pop-up slot.
    e.shell.reportError = [](const std::string& text) { AddMessage(MainMessageList, text); };
    e.shell.openPopup = [](const std::string& file, int parent) { return OpenPopup(file, parent); };
    e.shell.closePopup = PopupExitHandler;

    // The recording of command lines.
    e.log.chooseNewFile = [](std::string& path) {
        return logging::ChooseDataFile(&path, logging::FileChoice::NameOnly);
    };
    e.log.appendLine = [](const std::string& line, const std::string& path, bool stamped) {
        logging::AppendTextLine(logging::MainLogFile, line, path,
                                stamped ? logging::LineStyle::Stamped : logging::LineStyle::Plain);
    };
    e.log.forgetFiles = [] { logging::ClearFileList(logging::MainLogFile); };

    // A spectrometer run waits for the send pass; the closing sequence ends it.
    e.accessories.commandSent = [] {
        accessories::SpectraCommandSent(accessories::MainSpectrometer);
    };
    e.accessories.stopSpectrum = [] { accessories::StopSpectra(accessories::MainSpectrometer); };
    e.accessories.closeActiveSpectrum = [] {
        accessories::CloseSpectra(accessories::MainSpectrometer);
    };

    // Controls owned by other modules, in the order binding offers them.
    using Match = engine::ControlOwners::Match;
    e.owners.Clear();
    e.owners.Register("LGFIL", Match::Anywhere,
                      [](engine::Binding&, int panel, int control, const std::string& name) {
                          return logging::TakeLogSwitch(logging::MainLogFile, panel, control, name);
                      });
    e.owners.Register("WRITE_CTRL_HD", Match::Anywhere,
                      [](engine::Binding&, int panel, int control, const std::string&) {
                          return logging::TakeHeaderButton(logging::MainLogFile, panel, control);
                      });
    e.owners.Register("WHELL_SP", Match::Anywhere,
                      [](engine::Binding&, int panel, int control, const std::string&) {
                          return accessories::TakeWheelSpace(accessories::MainFilterWheel, panel,
                                                             control);
                      });
    e.owners.Register("GR3D_", Match::Prefix,
                      [](engine::Binding&, int panel, int control, const std::string& name) {
                          return accessories::TakeMapControl(accessories::MainMap, panel, control,
                                                             name);
                      });
    e.owners.Register("GRAPH", Match::Anywhere,
                      [](engine::Binding&, int panel, int control, const std::string& name) {
                          return logging::TakeGraph(logging::MainGraph, panel, control, name);
                      });
    e.owners.Register("SPC_", Match::Prefix,
                      [](engine::Binding& b, int panel, int control, const std::string& name) {
                          return accessories::TakeSpectrometerControl(accessories::MainSpectrometer,
                                                                      b, panel, control, name);
                      });
    e.owners.Register("SCN_", Match::Prefix,
                      [](engine::Binding& b, int panel, int control, const std::string& name) {
                          return accessories::TakeScanControl(accessories::MainScan, b, panel,
                                                              control, name);
                      });
    e.accessories.closeScan = [] { accessories::CloseScan(accessories::MainScan); };
}

// Spectra go to the spectrum graph, the data files and the debug console.
void WireSpectra(accessories::Spectrometer& s) {
    s.outputs.clearGraph = [] { logging::ClearGraph(logging::MainGraph); };
    s.outputs.plot = [](std::span<const double> x, std::span<const double> y, int index) {
        logging::PlotCurve(logging::MainGraph, x, y, index, -1, accessories::kSpectrumFrom,
                           accessories::kSpectrumTo);
    };
    s.outputs.writeSpectrum = [](std::span<const double> x, std::span<const double> y,
                                 const std::string& path) {
        return logging::WriteTwoColumnFile(logging::MainLogFile, x, y, path,
                                           accessories::kSpectrumFrom, accessories::kSpectrumTo);
    };
    s.outputs.console = [](const std::string& text) {
        ports::AppendToConsole(ports::MainDebugConsole, engine::MainContext, text, 0, 1);
    };
    // The arithmetic buttons sit on the run's panel and work on its last run.
    s.arithmetic.clearRows = [] { accessories::ClearRows(accessories::MainSpectrumArithmetic); };
    s.arithmetic.takeButton = [](int panel, int control, const std::string& name) {
        accessories::TakeArithmeticButton(accessories::MainSpectrumArithmetic, panel, control,
                                          name);
    };
    accessories::MainSpectrumArithmetic.services.lastRunFiles = [] {
        return accessories::RunFiles(accessories::MainSpectrometer);
    };
}

// The spectrum arithmetic reads and writes through the log module and draws
// on the spectrum graph.
void WireSpectrumArithmetic(accessories::ArithmeticServices& s) {
    using Span = std::span<const double>;
    logging::LogFile& log = logging::MainLogFile;
    s.readSpectrum = [&log](const std::string& path, std::vector<double>& x, std::vector<double>& y,
                            int lower, int upper, std::string& problem) {
        int count = 0;
        return logging::ReadTwoColumnFile(log, path, x, y, count, lower, upper, &problem) == 1;
    };
    s.writeSpectrum = [&log](const std::string& path, Span x, Span y) {
        return logging::WriteTwoColumnFile(log, x, y, path, 0, 0) == 1;
    };
    s.writeColumns = [&log](const std::string& path, Span x,
                            std::span<const std::vector<double>> columns, int count) {
        return logging::WriteMultiColumnFile(log, x, columns, count, path, 0, 0) == 1;
    };
    s.chosenFiles = [&log] { return logging::FileNames(log); };
    s.replaceChosenFile = [&log](int index, const std::string& path) {
        logging::ReplaceFileName(log, index, path);
    };
    s.clearGraph = [] { logging::ClearGraph(logging::MainGraph); };
    s.plot = [](Span x, Span y, int index, int colour, double from, double to) {
        logging::PlotCurve(logging::MainGraph, x, y, index, colour, from, to);
    };
    accessories::UseToolkitDialogs(s);
}

// The XY scan asks for its file through the log module, leaves the finished
// file as the only chosen one and closes its dialog through the menu module.
void WireScan(accessories::ScanServices& s) {
    s.chooseFile = [](std::string& path) {
        return logging::ChooseDataFile(&path, logging::FileChoice::Emptied);
    };
    s.rememberFile = [](const std::string& path) {
        logging::SetSingleFile(logging::MainLogFile, path);
    };
    s.closeDialog = [] { PressDialogExit(MainMenu); };
    // The finished scan is shown on the map at once.
    s.loadIntoMap = [](const std::string& path) { accessories::LoadScanIntoMap(path); };
}

// What the chooser and the in-panel ring need of the engine, the graph, the
// log file and the shell.
ports::LinkServices PortServices() {
    ports::LinkServices s;
    s.setConnected = [](bool connected) { engine::MainContext.connected.store(connected); };
    s.setExchangeStopped = [](bool stopped) {
        engine::SetExchangeStopped(engine::MainContext, stopped);
    };
    // F10 on the chooser opens the console; its traffic times count from then.
    s.setConnectTime = [](double t) { engine::MainContext.connectTime.store(t); };
    s.bindPanel = [](int panel) { engine::BindPanel(engine::MainContext.mainBinding, panel); };
    s.closeAccessories = engine::CloseAccessories;
    s.deleteGraphs = [] { logging::DeletePlots(logging::MainGraph, -1); };
    s.stopGraph = [] { logging::MainGraph.running.store(false); };
    s.closeLog = [] { logging::CloseLog(logging::MainLogFile); };
    s.markLogGap = [](std::string_view text) { logging::MarkLogGap(logging::MainLogFile, text); };
    s.showLedsOff = [] { engine::ShowLedsOff(engine::MainContext.mainBinding); };
    s.openDialog = [](const std::string& file) {
        OpenDialogPanel(MainMenu, file, DialogPlace::TopLevel);
    };
    s.showMessages = [] { ShowMessages(MainMessageList); };
    s.closeFilterWheel = [] { accessories::CloseFilterWheel(accessories::MainFilterWheel); };
    s.close3DMap = [] { accessories::CloseMap(accessories::MainMap); };
    return s;
}

void WirePortSelectors() {
    ports::MainPortChooser.services = PortServices();

    ports::LinkServices ring = PortServices();
    ring.openPort = [](int number) {
        if (serial::OpenPort(serial::MainPort, number) == 1) return 1;
        ports::TellOpenProblem(ports::MainPortChooser, number);
        return 0;
    };
    ring.closePort = [] { serial::ClosePort(serial::MainPort); };
    ring.openPortNumber = [] { return serial::MainPort.portNumber.load(); };
    ports::PortRingServices = std::move(ring);
}

// The irradiance map takes its file from the log module's list of chosen
// files, the finished scan's sizes from the scan module, and the "GR3D_" menu items.
void WireMap() {
    accessories::MainMap.files.names = [] { return logging::FileNames(logging::MainLogFile); };
    accessories::MainMap.files.choose = [] { return logging::ChooseFiles(logging::MainLogFile); };
    accessories::MainMap.files.setSingle = [](const std::string& path) {
        logging::SetSingleFile(logging::MainLogFile, path);
    };
    // A finished scan is shown with the sizes and steps the scan was given.
    accessories::MainMap.scanSizes = [] {
        const accessories::ScanParameters p = accessories::LastParameters(accessories::MainScan);
        return std::optional(accessories::ScanSizes{
            static_cast<double>(p.sizeX), static_cast<double>(p.sizeY), p.stepX, p.stepY});
    };
    MainMenu.graph3DHandler.fn = [](int, const std::string& item) {
        return accessories::MenuAction(accessories::MainMap, item);
    };
}

ShellModules ShellNeeds() {
    ShellModules m;
    m.initialisers = {
        [] { engine::InitContext(engine::MainContext); },
        [] { accessories::InitFilterWheel(accessories::MainFilterWheel); },
        [] { accessories::InitScan(accessories::MainScan); },
        [] { ClearMessages(MainMessageList); },
        [] { InitPopup(MainPopup); },
        [] { serial::InitReceiveRing(serial::MainReceiveRing); },
        [] { serial::InitPort(serial::MainPort); },
        logging::InitMainGraph,
        logging::InitMainLogFile,
        [] { InitMenu(MainMenu); },
        [] { ports::InitPortChooser(ports::MainPortChooser); },
        [] { engine::InitDynamicControls(engine::MainDynamicControls); },
        [] { accessories::InitMap(accessories::MainMap); },
        [] { accessories::InitSpectrometer(accessories::MainSpectrometer); },
    };
    m.attachPortChooser = [](int panel, int control) {
        ports::AttachPortChooser(ports::MainPortChooser, panel, control);
    };
    m.closeLink = [] { ports::CloseLink(ports::MainPortChooser); };
    m.saveState = [] { engine::SaveState(); };
    m.setExposeTime = [](int exposeTime) { engine::MainContext.exposeTime.store(exposeTime); };
    m.stopThreads = [] { engine::StopExchange(engine::MainContext); };
    m.restart = engine::LaunchRequestedRestart;
    return m;
}

}  // namespace

ShellModules WireProgram() {
    WireLink();
    WireEngine(engine::MainContext.neighbours);
    WireSpectra(accessories::MainSpectrometer);
    WireScan(accessories::MainScan.services);
    WirePortSelectors();
    WireSpectrumArithmetic(accessories::MainSpectrumArithmetic.services);
    WireMap();
    return ShellNeeds();
}

}  // namespace app
