// The program as main() builds it, with an operator of its own: a thread that
// moves the slides, switches LEDs and the gain, and opens and closes dialogs
// through the toolkit's operator calls, on the Qt or the headless front end.
// For scripts/soak; it never ships.
//
//   qnl-soak FOLDER SECONDS [--qt] [--console]
//
// FOLDER is the program folder (QNL_Config.ini with the port mapped to the
// simulator). Where the panel has them, the data period is set to the fastest
// the program polls at, Data Log writes FOLDER/soak_log.csv and the time graph
// runs. --console keeps the debug console (F10) open for the whole run instead
// of opening and closing it. After SECONDS the operator closes the main window.
// Pop-ups are written to FOLDER/popups.txt; the threads still running once the
// program has ended go to FOLDER/threads_left.txt, and the exit status is 3 when
// there are any.
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/menu.h"
#include "app/program.h"
#include "app/signals.h"
#include "core/config.h"
#include "logging/logging.h"
#include "panels/headless.h"
#include "panels/model.h"
#include "ports/port_chooser.h"
#include "tests/support/menu_items.h"
#ifdef QNL_SOAK_WITH_QT
#include "panels/qt/qt_front_end.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The operator at the screen answers every pop-up: the log file dialog with
// the soak's log file, anything else by noting it and pressing the default.
class AnsweringFrontEnd : public tk::FrontEnd {
  public:
    AnsweringFrontEnd(std::unique_ptr<tk::FrontEnd> inner, std::string folder)
        : inner_(std::move(inner)), folder_(std::move(folder)) {}

    int run() override { return inner_->run(); }
    void quit(int code) override { inner_->quit(code); }
    void post(std::function<void()> fn) override { inner_->post(std::move(fn)); }
    void processEvents() override { inner_->processEvents(); }
    void notify(const tk::Change& change) override { inner_->notify(change); }
    tk::PopupAnswer popup(const tk::PopupRequest& request) override {
        tk::PopupAnswer answer;
        if (request.kind == tk::PopupRequest::FileSelect) {
            answer.result = tk::kNewFileSelected;
            answer.files = {folder_ + "/soak_log.csv"};
            return answer;
        }
        std::ofstream(folder_ + "/popups.txt", std::ios::app)
            << request.title << ": " << request.text << "\n";
        if (request.kind == tk::PopupRequest::Prompt) answer.result = -1;
        return answer;
    }
    void beep() override { inner_->beep(); }
    void screenSize(int& width, int& height) const override { inner_->screenSize(width, height); }
    bool openDocument(const std::string&) override { return false; }
    bool launchExecutable(const std::string&, const std::vector<std::string>&) override {
        return false;
    }
    std::shared_ptr<tk::Graph3D> create3DGraph(int panel, int control) override {
        return inner_->create3DGraph(panel, control);
    }

  private:
    std::unique_ptr<tk::FrontEnd> inner_;
    std::string folder_;
};

std::vector<std::string> ThreadNames() {
    std::vector<std::string> names;
    DIR* dir = ::opendir("/proc/self/task");
    if (dir == nullptr) return names;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(std::string(e->d_name) + " " + name);
    }
    ::closedir(dir);
    return names;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit,
             const std::atomic<bool>& stop) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (stop.load() || Clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

int PanelWithDefinition(const std::string& definition) {
    for (int p : tk::TopLevelPanels()) {
        const auto state = tk::SnapshotPanel(p);
        if (state && state->definition == definition) return p;
    }
    return 0;
}

class Operator {
  public:
    Operator(app::Program& program, std::chrono::seconds length, bool keepConsole)
        : program_(program), length_(length), keepConsole_(keepConsole) {}

    void Run() {
        const auto start = Clock::now();
        std::mt19937 rng(20261216);
        if (!WaitFor([&] { return MainPanel() > 0 && Connected(); }, 30s, stop_)) {
            Say("the device was never connected");
        } else {
            Prepare();
            WarmUp(rng);
        }
        while (!stop_.load() && Clock::now() - start < length_) {
            Act(rng);
            std::this_thread::sleep_for(std::chrono::milliseconds(150 + rng() % 250));
        }
        if (!stop_.load()) tk::OperatorClosePanel(MainPanel());
    }
    void Stop() { stop_.store(true); }

  private:
    static int MainPanel() {
        const auto top = tk::TopLevelPanels();
        return top.empty() ? 0 : top.front();
    }
    static int Ctrl(const std::string& name) { return tk::GetCtrlByName(MainPanel(), name); }
    bool Connected() {
        const int chooser = program_.portChooser.chooserPanel.load();
        if (chooser <= 0) return false;
        std::string status;
        tk::GetCtrlVal(chooser, program_.portChooser.statusCtrl.load(), status);
        return status == "Connected";
    }
    static void Say(const std::string& text) {
        std::fprintf(stderr, "qnl-soak: %s\n", text.c_str());
    }

    // As the operator would: the data period at its fastest, the port chosen
    // again so the period takes effect, then the log and the graph switched on.
    void Prepare() {
        if (const int period = Ctrl("TIME"); period > 0) {
            tk::OperatorSetValue(MainPanel(), period, 1LL);
            const int chooser = program_.portChooser.chooserPanel.load();
            const int ring = program_.portChooser.portRing.load();
            tk::OperatorSetIndex(chooser, ring, 0);  // "Refresh": the port closes
            WaitFor([&] { return !Connected(); }, 5s, stop_);
            WaitFor([&] { return tk::GetNumListItems(chooser, ring) > 1; }, 5s, stop_);
            tk::OperatorSetIndex(chooser, ring, 1);
            if (!WaitFor([this] { return Connected(); }, 15s, stop_)) Say("the port did not open again");
        }
        if (const int log = Ctrl("LGFILD_1_2_0"); log > 0) {
            tk::OperatorSetValue(MainPanel(), log, 1LL);
            if (!WaitFor([this] { return program_.logFile.logging.load() == 1; }, 5s, stop_))
                Say("Data Log did not start");
        }
        if (WaitFor([this] { return program_.graph.initialised.load() == 1; }, 5s, stop_)) {
            const int graph = program_.graph.panel;
            tk::OperatorSetValue(graph, tk::GetCtrlByName(graph, "RUN_STOP_GRAPH"), 1LL);
        }
        if (keepConsole_) OpenConsole();
        slides_.clear();
        switches_.clear();
        for (int id : tk::ControlIds(MainPanel())) {
            const std::string name = tk::GetCtrlConstantName(MainPanel(), id);
            if (name.rfind("P_F_INW_", 0) == 0) slides_.push_back(name);
            if (name.rfind("1_P_F_INW_", 0) == 0 || name == "K_D_INQ_1") switches_.push_back(name);
        }
        std::fprintf(stderr, "qnl-soak: ready, %zu slides, %zu switches\n", slides_.size(),
                     switches_.size());
    }

    void OpenConsole() {
        const int chooser = program_.portChooser.chooserPanel.load();
        tk::OperatorKeyPress(chooser, program_.portChooser.portRing.load(), tk::VKEY_F10);
    }

    // Every kind of action once before the first minute's sample, so that
    // what a first use fills for good (the dialogs' definitions, fonts, the
    // style's pictures) is in place before memory is measured.
    void WarmUp(std::mt19937& rng) {
        for (int kind = 0; kind < kKinds; ++kind) Do(kind, rng);
        for (int index = 0; index < 6; ++index) SetGain(index);
        for (int dialog = 0; dialog < 3; ++dialog) OpenAndClose(dialog);
    }

    void Act(std::mt19937& rng) { Do(static_cast<int>(rng() % kKinds), rng); }

    static constexpr int kKinds = 10;

    void Do(int kind, std::mt19937& rng) {
        const int panel = MainPanel();
        if (panel <= 0) return;
        switch (kind) {
            case 0:
            case 1:
            case 2:
            case 3:
                if (!slides_.empty()) {
                    const int slide = Ctrl(slides_[rng() % slides_.size()]);
                    tk::OperatorSetValue(panel, slide, static_cast<double>(rng() % 101));
                }
                break;
            case 4:
            case 5:
                if (!switches_.empty()) {
                    const int sw = Ctrl(switches_[rng() % switches_.size()]);
                    long long on = 0;
                    tk::GetCtrlVal(panel, sw, on);
                    tk::OperatorSetValue(panel, sw, on ? 0LL : 1LL);
                }
                break;
            case 6:
                SetGain(static_cast<int>(rng() % 6));
                break;
            case 7:
                if (!keepConsole_) {
                    OpenConsole();
                    CloseDialogSoon("DEBUGFILE.UIR");
                }
                break;
            default:
                OpenAndClose(static_cast<int>(rng() % 3));
                break;
        }
    }

    void SetGain(int index) {
        if (const int gain = Ctrl("G_D_INQ_1"); gain > 0)
            tk::OperatorSetIndex(MainPanel(), gain, index);
    }

    void OpenAndClose(int which) {
        static const char* const kDialogs[][2] = {{"LOAD0_AboutFile", "ABOUTFILE.UIR"},
                                                  {"LOAD0_AboutSoft", "ABOUTSOFT.UIR"},
                                                  {"LOAD0_HardwareInfo", "HARDWAREINFO.UIR"}};
        const auto& d = kDialogs[which];
        const int bar = tk::GetPanelMenuBar(MainPanel());
        if (const int item = testsupport::ItemByName(bar, d[0]); item > 0) {
            tk::OperatorMenuItem(bar, item);
            CloseDialogSoon(d[1]);
        }
    }

    void CloseDialogSoon(const std::string& definition) {
        int dialog = 0;
        WaitFor([&] { return (dialog = PanelWithDefinition(definition)) > 0; }, 3s, stop_);
        std::this_thread::sleep_for(700ms);
        if (dialog > 0 && PanelWithDefinition(definition) == dialog) tk::OperatorClosePanel(dialog);
    }

    app::Program& program_;
    std::chrono::seconds length_;
    bool keepConsole_;
    std::atomic<bool> stop_{false};
    std::vector<std::string> slides_, switches_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "use: qnl-soak FOLDER SECONDS [--qt] [--console]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const auto seconds = std::chrono::seconds(std::atol(argv[2]));
    bool qt = false, console = false;
    for (int i = 3; i < argc; ++i) {
        qt = qt || std::strcmp(argv[i], "--qt") == 0;
        console = console || std::strcmp(argv[i], "--console") == 0;
    }
    app::BlockTerminationSignals();
    app::InstallFatalSignalHandlers();
    core::SetProgramFolderOverride(folder);

    std::unique_ptr<tk::FrontEnd> inner;
#ifdef QNL_SOAK_WITH_QT
    int qtArgc = 1;
    if (qt) inner = tk::MakeQtFrontEnd(qtArgc, argv);
#else
    if (qt) {
        std::fprintf(stderr, "qnl-soak: built without the Qt front end\n");
        return 2;
    }
#endif
    if (!inner) inner = std::make_unique<tk::HeadlessFrontEnd>();

    const auto program = std::make_unique<app::Program>();
    const app::FatalSignalPort darkenOnFatalSignal(program->port);
    const app::ShellModules modules = app::WireProgram(*program);
    app::StartOptions options;
    options.handleSignals = true;
    Operator op(*program, seconds, console);
    std::thread driver([&op] { op.Run(); });
    const int status = app::RunProgram(
        std::make_unique<AnsweringFrontEnd>(std::move(inner), folder), modules, options);
    op.Stop();
    driver.join();

    // Only this thread may be left; anything else the program started and
    // did not end. Qt keeps its D-Bus connection thread for the life of the
    // process (a global of the library, not of the program).
    const auto threads = ThreadNames();
    std::ofstream left(folder + "/threads_left.txt");
    const std::string self = std::to_string(::gettid());
    int others = 0;
    for (const auto& t : threads) {
        if (t.rfind(self + " ", 0) == 0) continue;
        if (qt && t.ends_with(" QDBusConnection")) continue;
        left << t << "\n";
        ++others;
    }
    if (others > 0) return 3;
    return status;
}
