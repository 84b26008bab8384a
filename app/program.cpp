// The composition root. The program's records are made here, each given the
// records it works on within its own module family, and every connection between the
// modules is made here, once, from the bottom layer up: the link's reports,
// the engine's neighbours and the controls other modules own, the port
// selectors' services, then what the shell itself needs. Modules never wire
// themselves.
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
#include "panels/toolkit.h"
#include "ports/debug_console.h"
#include "ports/port_chooser.h"
#include "ports/port_ring.h"

namespace app {

Program::Program() {
    // Each record is given the records of the program it works on.
    port.ring = &receiveRing;
    context.port = &port;
    context.ledRows = &dynamicControls;
    dynamicControls.owner = &context;
    graph.files = &logFile;
    scan.port = &port;
    portChooser.port = &port;
    menu.engine = &context;
    menu.messages = &messageList;
    popup.binding.owner = &context;
    messageList.engine = &context;
}

Program::~Program() {
    tk::SetChangeObserver(nullptr);
    serial::SetErrorSink(nullptr);
    core::SetWriteProblemSink(nullptr);
}

namespace {

// Damaged records of the receive ring reach the operator through the message list;
// the port's announcements and its hang-up go to the user-interface thread, where the
// port selectors take the hang-up.
void WireLink(Program& p) {
    serial::SetErrorSink([&list = p.messageList](const std::string& text) { AddMessage(list, text); });
    core::SetWriteProblemSink(
        [&list = p.messageList](const std::string& text) { AddMessage(list, text); });
    p.port.postToUi = [](std::function<void()> call) { tk::PostDeferredCall(std::move(call)); };
    serial::SetHangUpHandler(p.port, [&chooser = p.portChooser, &ring = p.portRing](int portNumber) {
        ports::PortHungUp(chooser, ring, portNumber);
    });
}

// Replies feed the log file and the time graph from the output thread.
void WireReplies(Program& p, engine::ReplySinks& r) {
    r.logLine = [&log = p.logFile](const engine::Reply& reply) {
        logging::LogReplyLine(log, reply);
    };
    r.graphLine = [&graph = p.graph](const engine::Reply& reply) {
        logging::AddReplyPoints(graph, reply);
    };
    r.nameGraphChannel = [&graph = p.graph](const std::string& label, int channel) {
        logging::NamePlot(graph, label, channel);
    };
}

// The chooser shows the link's state and lays the product panel out.
void WireLinkView(Program& p, engine::LinkStatusView& l) {
    ports::PortChooser& chooser = p.portChooser;
    l.showStatus = [&chooser](int colour) { ports::ShowLinkState(chooser, colour); };
    l.restoreLayout = [&chooser] { ports::RestoreLayout(chooser); };
    l.widenLayout = [&chooser](int width) {
        ports::SetProductSize(chooser, width, 0,
                              ports::kParentSizeGrowOnly | ports::kParentSizeApply);
    };
    l.fillPortRing = [&chooser](int panel, int control) {
        ports::FillPortList(chooser, panel, control);
    };
    l.fillProductRing = ports::FillProductRing;
    l.consoleClosed = [&console = p.debugConsole] { ports::ForgetConsole(console); };
    l.debugOption = [&console = p.debugConsole](engine::Binding& b, int panel, int control,
                                                int event) {
        return ports::DebugOption(console, b, panel, control, event);
    };
}

// The shell's message list and pop-up slot.
void WireShell(Program& p, engine::ShellServices& s) {
    s.reportError = [&list = p.messageList](const std::string& text) { AddMessage(list, text); };
    s.openPopup = [&popup = p.popup](const std::string& file, int parent) {
        return OpenPopup(file, parent, popup);
    };
    s.closePopup = PopupExitHandler;
    s.closePopupData = &p.popup;
}

// The recording of command lines.
void WireLog(Program& p, engine::LogService& l) {
    l.chooseNewFile = [](std::string& path) {
        return logging::ChooseDataFile(&path, logging::FileChoice::NameOnly);
    };
    l.appendLine = [&log = p.logFile](const std::string& line, const std::string& path,
                                      bool stamped) {
        logging::AppendTextLine(log, line, path,
                                stamped ? logging::LineStyle::Stamped : logging::LineStyle::Plain);
    };
    l.forgetFiles = [&log = p.logFile] { logging::ClearFileList(log); };
}

// A spectrometer run waits for the send pass; the closing sequence ends it and the scan.
void WireAccessoryLinks(Program& p, engine::AccessoryLinks& a) {
    accessories::Spectrometer& spectrometer = p.spectrometer;
    a.commandSent = [&spectrometer] { accessories::SpectraCommandSent(spectrometer); };
    a.stopSpectrum = [&spectrometer] { accessories::StopSpectra(spectrometer); };
    a.closeActiveSpectrum = [&spectrometer] { accessories::CloseSpectra(spectrometer); };
    a.closeScan = [&scan = p.scan] { accessories::CloseScan(scan); };
}

// Controls owned by other modules, in the order binding offers them.
void WireControlOwners(Program& p, engine::ControlOwners& o) {
    using Match = engine::ControlOwners::Match;
    logging::LogFile& log = p.logFile;
    o.Clear();
    o.Register("LGFIL", Match::Anywhere,
               [&log](engine::Binding& b, int panel, int control, const std::string& name) {
                   return logging::TakeLogSwitch(log, b, panel, control, name);
               });
    o.Register("WRITE_CTRL_HD", Match::Anywhere,
               [&log](engine::Binding&, int panel, int control, const std::string&) {
                   return logging::TakeHeaderButton(log, panel, control);
               });
    o.Register("WHELL_SP", Match::Anywhere,
               [&wheel = p.filterWheel](engine::Binding&, int panel, int control,
                                        const std::string&) {
                   return accessories::TakeWheelSpace(wheel, panel, control);
               });
    o.Register("GR3D_", Match::Prefix,
               [&map = p.map](engine::Binding&, int panel, int control, const std::string& name) {
                   return accessories::TakeMapControl(map, panel, control, name);
               });
    o.Register("GRAPH", Match::Anywhere,
               [&graph = p.graph](engine::Binding&, int panel, int control,
                                  const std::string& name) {
                   return logging::TakeGraph(graph, panel, control, name);
               });
    o.Register("SPC_", Match::Prefix,
               [&spectrometer = p.spectrometer](engine::Binding& b, int panel, int control,
                                                const std::string& name) {
                   return accessories::TakeSpectrometerControl(spectrometer, b, panel, control,
                                                               name);
               });
    o.Register("SCN_", Match::Prefix,
               [&scan = p.scan](engine::Binding& b, int panel, int control,
                                const std::string& name) {
                   return accessories::TakeScanControl(scan, b, panel, control, name);
               });
}

void WireEngine(Program& p) {
    engine::Neighbours& e = p.context.neighbours;
    WireReplies(p, e.replies);
    WireLinkView(p, e.link);
    WireShell(p, e.shell);
    WireLog(p, e.log);
    WireAccessoryLinks(p, e.accessories);
    WireControlOwners(p, e.owners);
}

// Spectra go to the spectrum graph, the data files and the debug console.
void WireSpectra(Program& p) {
    accessories::Spectrometer& s = p.spectrometer;
    logging::Graph& graph = p.graph;
    logging::LogFile& log = p.logFile;
    s.outputs.clearGraph = [&graph] { logging::ClearGraph(graph); };
    s.outputs.plot = [&graph](std::span<const double> x, std::span<const double> y, int index) {
        logging::PlotCurve(graph, x, y, index, -1, accessories::kSpectrumFrom,
                           accessories::kSpectrumTo);
    };
    s.outputs.writeSpectrum = [&log](std::span<const double> x, std::span<const double> y,
                                     const std::string& path) {
        return logging::WriteTwoColumnFile(log, x, y, path, accessories::kSpectrumFrom,
                                           accessories::kSpectrumTo);
    };
    s.outputs.console = [&console = p.debugConsole, &context = p.context](const std::string& text) {
        ports::AppendToConsole(console, context, text, 0, 1);
    };
    // The arithmetic buttons sit on the run's panel and work on its last run.
    accessories::SpectrumArithmetic& arithmetic = p.spectrumArithmetic;
    s.arithmetic.clearRows = [&arithmetic] { accessories::ClearRows(arithmetic); };
    s.arithmetic.takeButton = [&arithmetic](int panel, int control, const std::string& name) {
        accessories::TakeArithmeticButton(arithmetic, panel, control, name);
    };
    arithmetic.services.lastRunFiles = [&s] { return accessories::RunFiles(s); };
}

// The spectrum arithmetic reads and writes through the log module and draws
// on the spectrum graph.
void WireSpectrumArithmetic(Program& p) {
    using Span = std::span<const double>;
    accessories::ArithmeticServices& s = p.spectrumArithmetic.services;
    logging::LogFile& log = p.logFile;
    logging::Graph& graph = p.graph;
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
    s.clearGraph = [&graph] { logging::ClearGraph(graph); };
    s.plot = [&graph](Span x, Span y, int index, int colour, double from, double to) {
        logging::PlotCurve(graph, x, y, index, colour, from, to);
    };
    accessories::UseToolkitDialogs(s);
}

// The XY scan asks for its file through the log module, leaves the finished
// file as the only chosen one and closes its dialog through the menu module.
void WireScan(Program& p) {
    accessories::ScanServices& s = p.scan.services;
    s.chooseFile = [](std::string& path) {
        return logging::ChooseDataFile(&path, logging::FileChoice::Emptied);
    };
    s.rememberFile = [&log = p.logFile](const std::string& path) {
        logging::SetSingleFile(log, path);
    };
    s.closeDialog = [&menu = p.menu] { PressDialogExit(menu); };
    // The finished scan is shown on the map at once.
    s.loadIntoMap = [&map = p.map](const std::string& path) {
        accessories::LoadScanIntoMap(map, path);
    };
}

// What the chooser and the in-panel ring need of the engine, the graph, the
// log file and the shell.
ports::LinkServices PortServices(Program& p) {
    ports::LinkServices s;
    engine::Context& context = p.context;
    logging::Graph& graph = p.graph;
    logging::LogFile& log = p.logFile;
    s.setConnected = [&context](bool connected) { context.connected.store(connected); };
    s.setExchangeStopped = [&context](bool stopped) {
        engine::SetExchangeStopped(context, stopped);
    };
    // F10 on the chooser opens the console; its traffic times count from then.
    s.setConnectTime = [&context](double t) { context.connectTime.store(t); };
    s.bindPanel = [&context](int panel) { engine::BindPanel(context.mainBinding, panel); };
    s.closeAccessories = [&context] { engine::CloseAccessories(context); };
    s.deleteGraphs = [&graph] { logging::DeletePlots(graph, -1); };
    s.stopGraph = [&graph] { graph.running.store(false); };
    s.closeLog = [&log] { logging::CloseLog(log); };
    s.markLogGap = [&log](std::string_view text) { logging::MarkLogGap(log, text); };
    s.showLedsOff = [&context] { engine::ShowLedsOff(context.mainBinding); };
    s.openDialog = [&menu = p.menu](const std::string& file) {
        OpenDialogPanel(menu, file, DialogPlace::TopLevel);
    };
    s.showMessages = [&list = p.messageList, &menu = p.menu] { ShowMessages(list, menu); };
    s.closeFilterWheel = [&wheel = p.filterWheel] { accessories::CloseFilterWheel(wheel); };
    s.close3DMap = [&map = p.map] { accessories::CloseMap(map); };
    return s;
}

void WirePortSelectors(Program& p) {
    p.portChooser.services = PortServices(p);

    ports::LinkServices ring = PortServices(p);
    serial::Port& port = p.port;
    ring.openPort = [&port, &chooser = p.portChooser](int number) {
        if (serial::OpenPort(port, number) == 1) return 1;
        ports::TellOpenProblem(chooser, number);
        return 0;
    };
    ring.closePort = [&port] { serial::ClosePort(port); };
    ring.openPortNumber = [&port] { return port.portNumber.load(); };
    p.portRing.services = std::move(ring);
}

// The irradiance map takes its file from the log module's list of chosen
// files, the finished scan's sizes from the scan module, and the "GR3D_" menu items.
void WireMap(Program& p) {
    accessories::Map& map = p.map;
    logging::LogFile& log = p.logFile;
    map.files.names = [&log] { return logging::FileNames(log); };
    map.files.choose = [&log] { return logging::ChooseFiles(log); };
    map.files.setSingle = [&log](const std::string& path) { logging::SetSingleFile(log, path); };
    // A finished scan is shown with the sizes and steps the scan was given.
    map.scanSizes = [&scan = p.scan] {
        const accessories::ScanParameters s = accessories::LastParameters(scan);
        return std::optional(accessories::ScanSizes{
            static_cast<double>(s.sizeX), static_cast<double>(s.sizeY), s.stepX, s.stepY});
    };
    p.menu.graph3DHandler.fn = [&map](int, const std::string& item) {
        return accessories::MenuAction(map, item);
    };
}

// The binding whose panel holds the control; null for any other panel.
engine::Binding* BindingHolding(engine::Context& e, int panel) {
    if (panel > 0 && e.mainBinding.panel.load() == panel) return &e.mainBinding;
    if (panel > 0 && e.otherBinding.panel.load() == panel) return &e.otherBinding;
    return nullptr;
}

// The product panel's data log switch ("LGFIL"), shown as the log now is.
void ShowLogSwitch(const engine::Context& e, int on) {
    const int panel = e.mainBinding.panel.load();
    for (const int c : tk::ControlIds(panel))
        if (tk::GetCtrlConstantName(panel, c).find("LGFIL") != std::string::npos)
            tk::SetCtrlVal(panel, c, on);
}

automation::Services ScriptServices(Program& p) {
    automation::Services s;
    automation::Automation& scripts = p.scripts;
    engine::Context& context = p.context;
    s.status = [&scripts, &context, &port = p.port] {
        const engine::Context& e = context;
        automation::StatusFacts f;
        f.connected = e.connected.load() == 1;
        const int number = port.portNumber.load();
        if (number > 0) f.port = serial::MappedPath(number);
        f.code = e.productCode.load();
        if (f.code >= 0) f.product = core::ReadIniValue("PRODUCT_NAME", std::to_string(f.code), "");
        if (const auto panel = tk::SnapshotPanel(e.mainBinding.panel.load()))
            f.panel = panel->definition;
        f.firmware = scripts.Firmware();
        return f;
    };
    s.boundPanels = [&e = context] {
        return std::vector<int>{e.mainBinding.panel.load(), e.otherBinding.panel.load()};
    };
    s.onUi = [](std::function<void()> fn) { return tk::PostDeferredCall(std::move(fn)) == tk::kOk; };
    s.showState = [&chooser = p.portChooser, &menu = p.menu](bool on, int count) {
        tk::PostDeferredCall([&chooser, &menu, on, count] {
            ports::ShowScriptState(chooser, on, count);
            ShowScriptsAllowed(menu, on);
        });
    };
    s.reportProblem = [&list = p.messageList](const std::string& text) { AddMessage(list, text); };
    // A script's change takes the operator's path: value, then the control's callback.
    s.setValue = [](int panel, int control, const tk::Value& value) {
        tk::OperatorSetValue(panel, control, value);
    };
    s.setIndex = tk::OperatorSetIndex;
    s.press = tk::OperatorCommit;
    s.commandLetter = [&context](int panel, int control) -> char {
        engine::Binding* b = BindingHolding(context, panel);
        return b ? engine::CommandLetterOf(*b, control) : 0;
    };
    s.logStart = [&context, &log = p.logFile](const std::string& name,
                                               std::string& why) -> std::string {
        const std::string folder = core::DataFolder();
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        const std::string path = folder + "/" + name;
        if (logging::StartLoggingTo(log, path) != 1) {
            why = "The log file " + path + " cannot be opened.";
            return {};
        }
        ShowLogSwitch(context, 1);
        return path;
    };
    s.logStop = [&context, &log = p.logFile] {
        logging::StopLogging(log);
        ShowLogSwitch(context, 0);
    };
    // The pauses between the closing lines keep the window's thread free.
    s.dark = [&context, &chooser = p.portChooser](std::function<void(bool)> done) {
        if (!context.connected.load()) {
            done(false);
            return;
        }
        tk::ScheduleOnPool([&context, &chooser, done = std::move(done)] {
            ports::SendClosingLines(chooser);
            tk::PostDeferredCall([&context] { engine::ShowLedsOff(context.mainBinding); });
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
void WireAutomation(Program& p, ShellModules& m) {
    automation::Automation& scripts = p.scripts;
    scripts.SetServices(ScriptServices(p));
    tk::SetChangeObserver([&scripts](const tk::Change& change) { scripts.ControlChanged(change); });
    engine::TrafficTaps& taps = p.context.neighbours.taps;
    taps.written = [&scripts](std::string_view line) { scripts.LineWritten(line); };
    taps.received = [&scripts](std::string_view line) { scripts.ReplyLine(line); };
    p.menu.scriptsAllowed = [&scripts] { return scripts.On(); };
    p.menu.scriptsHandler.fn = [&scripts](int, const std::string&) {
        return scripts.Toggle() ? 1 : 0;
    };
    m.initialisers.push_back([&scripts] { scripts.StartAsConfigured(); });
    m.attachPortChooser = [&scripts, &chooser = p.portChooser,
                           attach = m.attachPortChooser](int panel, int control) {
        if (attach) attach(panel, control);
        ports::ShowScriptState(chooser, scripts.On(), scripts.Scripts());
    };
    m.closeLink = [&scripts, close = m.closeLink] {
        scripts.Stop("The program is ending.");
        if (close) close();
    };
}

ShellModules ShellNeeds(Program& p) {
    ShellModules m;
    m.initialisers = {
        [&p] { engine::InitContext(p.context); },
        [&p] { accessories::InitFilterWheel(p.filterWheel); },
        [&p] { accessories::InitScan(p.scan); },
        [&p] { ClearMessages(p.messageList); },
        [&p] { InitPopup(p.popup); },
        [&p] { serial::InitReceiveRing(p.receiveRing); },
        [&p] { serial::InitPort(p.port); },
        [&p] { logging::InitGraph(p.graph); },
        [&p] { logging::InitLogFile(p.logFile); },
        [&p] { InitMenu(p.menu); },
        [&p] { ports::InitPortChooser(p.portChooser); },
        [&p] { engine::InitDynamicControls(p.dynamicControls); },
        [&p] { accessories::InitMap(p.map); },
        [&p] { accessories::InitSpectrometer(p.spectrometer); },
    };
    m.attachPortChooser = [&chooser = p.portChooser](int panel, int control) {
        ports::AttachPortChooser(chooser, panel, control);
    };
    m.attachPortRing = [&ring = p.portRing](int panel, int control) {
        ports::AttachPortRing(ring, panel, control);
    };
    m.installMenus = [&menu = p.menu](int panel, const std::string& file) {
        InstallMenus(menu, panel, file, 1);
    };
    m.mainPanel = [&menu = p.menu] { return menu.mainPanel; };
    m.closeLink = [&chooser = p.portChooser] { ports::CloseLink(chooser); };
    engine::Context& context = p.context;
    m.saveState = [&context] { engine::SaveState(context); };
    m.setExposeTime = [&context](int exposeTime) { context.exposeTime.store(exposeTime); };
    m.stopThreads = [&context] { engine::StopExchange(context); };
    m.restart = [&context] { engine::LaunchRequestedRestart(context); };
    return m;
}

}  // namespace

ShellModules WireProgram(Program& program) {
    WireLink(program);
    WireEngine(program);
    WireSpectra(program);
    WireScan(program);
    WirePortSelectors(program);
    WireSpectrumArithmetic(program);
    WireMap(program);
    ShellModules modules = ShellNeeds(program);
    WireAutomation(program, modules);
    return modules;
}

}  // namespace app
