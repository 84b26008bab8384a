// The composition root. Every connection between the program's modules is made
// here, once, from the bottom layer up: the link's reports, the engine's
// neighbours and the controls other modules own, the port selectors' services,
// then what the shell itself needs. Modules never wire themselves.
#include "app/program.h"

#include <filesystem>

#include "accessories/filter_wheel.h"
#include "accessories/map.h"
#include "accessories/scan.h"
#include "accessories/spectra.h"
#include "accessories/spectrum_math.h"
#include "app/menu.h"
#include "app/popup.h"
#include "automation/automation.h"
#include "core/config.h"
#include "engine/behaviours/behaviours.h"
#include "engine/engine.h"
#include "link/link.h"
#include "link/port_map.h"
#include "logging/logging.h"
#include "panels/model.h"
#include "ports/debug_console.h"
#include "ports/port_chooser.h"
#include "ports/port_ring.h"

namespace app {

namespace {

// Damaged records of the receive ring reach the operator through the message list.
void WireLink() {
    serial::SetErrorSink([](const std::string& text) { AddMessage(MainMessageList, text); });
    core::SetWriteProblemSink([](const std::string& text) { AddMessage(MainMessageList, text); });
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

    // The log switch and the recording of command lines.
    e.log.begin = [](void* r) { return logging::StartLogging(*static_cast<logging::LogFile*>(r)); };
    e.log.stop = [](void* r) { return logging::StopLogging(*static_cast<logging::LogFile*>(r)); };
    e.log.chooseNewFile = [](std::string& path) { return logging::ChooseDataFile(&path, 4); };
    e.log.appendLine = [](const std::string& line, const std::string& path, int mode) {
        logging::AppendTextLine(logging::MainLogFile, line, path, mode);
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
    s.chooseFile = [](std::string& path) { return logging::ChooseDataFile(&path, 0); };
    s.rememberFile = [](const std::string& path) {
        logging::SetSingleFile(logging::MainLogFile, path);
    };
    s.closeDialog = [] { PressDialogExit(nullptr); };
    // The finished scan is shown on the map at once.
    s.loadIntoMap = [](const std::string& path) { accessories::LoadScanIntoMap(path); };
}

// What the chooser and the in-panel ring need of the engine, the graph, the
// log file and the shell.
ports::LinkServices PortServices() {
    ports::LinkServices s;
    s.setConnected = [](bool connected) { engine::MainContext.connected.store(connected ? 1 : 0); };
    s.setExchangeStopped = [](bool stopped) {
        engine::SetExchangeStopped(engine::MainContext, stopped);
    };
    // F10 on the chooser opens the console; its traffic times count from then.
    s.setConnectTime = [](double t) { engine::MainContext.connectTime.store(t); };
    s.bindPanel = [](int panel) { engine::BindPanel(engine::MainContext.mainBinding, panel); };
    s.closeAccessories = engine::CloseAccessories;
    s.deleteGraphs = [] { logging::DeletePlots(logging::MainGraph, -1); };
    s.stopGraph = [] { logging::MainGraph.running.store(0); };
    s.closeLog = [] { logging::CloseLog(logging::MainLogFile); };
    s.markLogGap = [](std::string_view text) { logging::MarkLogGap(logging::MainLogFile, text); };
    s.showLedsOff = [] { engine::ShowLedsOff(engine::MainContext.mainBinding); };
    s.openDialog = [](const std::string& file) { OpenDialogPanel(MainMenu, file, 0); };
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

// The script interface: one for the program's life.
automation::Automation& Scripts() {
    static automation::Automation scripts;
    return scripts;
}

// The binding whose panel holds the control; null for any other panel.
engine::Binding* BindingOf(int panel) {
    engine::Context& e = engine::MainContext;
    if (panel > 0 && e.mainBinding.panel.load() == panel) return &e.mainBinding;
    if (panel > 0 && e.otherBinding.panel.load() == panel) return &e.otherBinding;
    return nullptr;
}

// The product panel's data log switch ("LGFIL"), shown as the log now is.
void ShowLogSwitch(int on) {
    const int panel = engine::MainContext.mainBinding.panel.load();
    for (const int c : tk::ControlIds(panel))
        if (tk::GetCtrlConstantName(panel, c).find("LGFIL") != std::string::npos)
            tk::SetCtrlVal(panel, c, on);
}

automation::Services ScriptServices(automation::Automation& scripts) {
    automation::Services s;
    s.status = [&scripts] {
        const engine::Context& e = engine::MainContext;
        automation::StatusFacts f;
        f.connected = e.connected.load() == 1;
        const int port = serial::MainPort.portNumber.load();
        if (port > 0) f.port = serial::MappedPath(port);
        f.code = e.productCode.load();
        if (f.code >= 0) f.product = core::ReadIniValue("PRODUCT_NAME", std::to_string(f.code), "");
        if (const auto panel = tk::SnapshotPanel(e.mainBinding.panel.load()))
            f.panel = panel->definition;
        f.firmware = scripts.Firmware();
        return f;
    };
    s.boundPanels = [] {
        const engine::Context& e = engine::MainContext;
        return std::vector<int>{e.mainBinding.panel.load(), e.otherBinding.panel.load()};
    };
    s.onUi = [](std::function<void()> fn) { return tk::PostDeferredCall(std::move(fn)) == tk::kOk; };
    s.showState = [](bool on, int count) {
        tk::PostDeferredCall([on, count] {
            ports::ShowScriptState(ports::MainPortChooser, on, count);
            ShowScriptsAllowed(MainMenu, on);
        });
    };
    s.reportProblem = [](const std::string& text) { AddMessage(MainMessageList, text); };
    // A script's change takes the operator's path: value, then the control's callback.
    s.setValue = [](int panel, int control, const tk::Value& value) {
        tk::OperatorSetValue(panel, control, value);
    };
    s.setIndex = tk::OperatorSetIndex;
    s.press = tk::OperatorCommit;
    s.commandLetter = [](int panel, int control) -> char {
        engine::Binding* b = BindingOf(panel);
        return b ? engine::CommandLetterOf(*b, control) : 0;
    };
    s.logStart = [](const std::string& name, std::string& why) -> std::string {
        const std::string folder = core::DataFolder();
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        const std::string path = folder + "/" + name;
        if (logging::StartLoggingTo(logging::MainLogFile, path) != 1) {
            why = "The log file " + path + " cannot be opened.";
            return {};
        }
        ShowLogSwitch(1);
        return path;
    };
    s.logStop = [] {
        logging::StopLogging(logging::MainLogFile);
        ShowLogSwitch(0);
    };
    // The pauses between the closing lines keep the window's thread free.
    s.dark = [](std::function<void(bool)> done) {
        if (engine::MainContext.connected.load() != 1) {
            done(false);
            return;
        }
        tk::ScheduleOnPool([done = std::move(done)] {
            ports::SendClosingLines(ports::MainPortChooser);
            tk::PostDeferredCall([] { engine::ShowLedsOff(engine::MainContext.mainBinding); });
            done(true);
        });
    };
    s.quit = [] { CloseProgramItem(0, 0, nullptr, 0); };
    return s;
}

// Scripts reach the bound panels through the operator's path, follow the
// traffic through the engine's taps and every control change through the
// toolkit, show on the chooser and the Options menu, start with the program
// when asked for and end before the link closes.
void WireAutomation(ShellModules& m) {
    automation::Automation& scripts = Scripts();
    scripts.SetServices(ScriptServices(scripts));
    tk::SetChangeObserver([&scripts](const tk::Change& change) { scripts.ControlChanged(change); });
    engine::TrafficTaps& taps = engine::MainContext.neighbours.taps;
    taps.written = [&scripts](std::string_view line) { scripts.LineWritten(line); };
    taps.received = [&scripts](std::string_view line) { scripts.ReplyLine(line); };
    MainMenu.scriptsAllowed = [&scripts] { return scripts.On(); };
    MainMenu.scriptsHandler.fn = [&scripts](int, const std::string&) {
        return scripts.Toggle() ? 1 : 0;
    };
    m.initialisers.push_back([&scripts] { scripts.StartAsConfigured(); });
    m.attachPortChooser = [&scripts, attach = m.attachPortChooser](int panel, int control) {
        if (attach) attach(panel, control);
        ports::ShowScriptState(ports::MainPortChooser, scripts.On(), scripts.Scripts());
    };
    m.closeLink = [&scripts, close = m.closeLink] {
        scripts.Stop("The program is ending.");
        if (close) close();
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
    ShellModules modules = ShellNeeds();
    WireAutomation(modules);
    return modules;
}

}  // namespace app
