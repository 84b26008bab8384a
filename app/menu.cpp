// Menu wiring by constant name, the dialog slot and the menu's external actions.
#include "app/menu.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>

#include <unistd.h>

#include "app/app.h"
#include "app/popup.h"
#include "core/config.h"
#include "engine/engine.h"
#include "link/port.h"

namespace app {

namespace {

constexpr int kRed = 0xFF0000;

bool BeginsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

Menu* RecordOf(void* data) {
    return static_cast<Menu*>(data);
}

engine::Context& EngineOf(Menu& r) {
    return *r.engine;
}

serial::Port& PortOf(Menu& r) {
    return *EngineOf(r).port;
}

// What an item's prefix installs; a later matching row replaces an earlier one.
enum class Data { Record, MainHandler, Graph3DHandler, ScriptsHandler };
struct WiringRule {
    std::string_view prefix;
    tk::MenuCallback handler;
    Data data;
};

const std::array<WiringRule, 9>& WiringRules() {
    static const std::array<WiringRule, 9> rules{{
        {"LOAD_", LoadDialogItem, Data::Record},
        {"LOAD0_", LoadDialogItem, Data::Record},
        {"LOAD2_", LoadDialogItem, Data::Record},
        {"GR3D_", LoadClassItem, Data::Graph3DHandler},
        {"MAIN_", LoadClassItem, Data::MainHandler},
        {"EXEC_", RunAppItem, Data::Record},
        {"EROR_FIRM", ShowMessagesItem, Data::Record},
        {"EXIT_ALL", CloseProgramItem, Data::Record},
        {"SCRIPTS_", LoadClassItem, Data::ScriptsHandler},
    }};
    return rules;
}

void* DataFor(Menu& r, Data data) {
    switch (data) {
        case Data::MainHandler:
            return &r.mainHandler;
        case Data::Graph3DHandler:
            return &r.graph3DHandler;
        case Data::ScriptsHandler:
            return &r.scriptsHandler;
        case Data::Record:
            break;
    }
    return &r;
}

void WireItem(Menu& r, int menuBar, int item) {
    const std::string name = tk::GetMenuConstantName(menuBar, item);
    const WiringRule* chosen = nullptr;
    for (const WiringRule& rule : WiringRules())
        if (BeginsWith(name, rule.prefix)) chosen = &rule;
    if (chosen) tk::InstallMenuCallback(menuBar, item, chosen->handler, DataFor(r, chosen->data));
}

// Opens the dialog; `mayLoseFocus` becomes the focus flag once it is open, so
// a refused request leaves the open dialog's behaviour as it was.
int OpenDialog(Menu& r, const std::string& file, DialogPlace place, int mayLoseFocus) {
    engine::Context& engine = EngineOf(r);
    if (engine.otherBinding.panel.load() != 0) return 0;
    std::string error;
    const int parent = place == DialogPlace::Child ? r.mainPanel : 0;
    const int panel = LoadPanelFile(file, parent, 1, &error);
    if (panel <= 0) {
        // Definitions ship with the program: whoever installed it learns what is missing.
        std::fprintf(stderr, "qnl: cannot open the dialog: %s\n", error.c_str());
        return panel < 0 ? panel : -1;
    }
    r.focusFlag = mayLoseFocus;
    r.exitPageCtrl = 0;
    tk::DisplayPanel(panel);
    tk::InstallPanelCallback(panel, DialogPanelHandler, &r);
    const engine::BindSecondaryPanelFn bind =
        engine.bindSecondaryPanel ? engine.bindSecondaryPanel : engine::BindSecondaryPanel;
    bind(engine, &r, panel);
    // The dialog's commands go out at the next send pass: the About and status
    // dialogs fill from the device's answers to them.
    engine::RequestSend(engine.otherBinding);
    return panel;
}

void CloseDialog(Menu& r, int panel) {
    engine::Context& engine = EngineOf(r);
    if (engine.otherBinding.panel.load() == panel) {
        const engine::UnbindSecondaryPanelFn release = engine.unbindSecondaryPanel
                                                           ? engine.unbindSecondaryPanel
                                                           : engine::UnbindSecondaryPanel;
        release(engine);
        r.exitPageCtrl = 0;
    }
    tk::DiscardPanel(panel);
}

// A configured address is used only when it is a web address, so the setting
// can never make the viewer open a local file or another kind of handler.
std::string WebSite() {
    const std::string configured = core::ReadIniLongValue("Section", "WebSite", kDefaultWebSite);
    for (std::string_view scheme : {"https://", "http://"}) {
        if (configured.size() > scheme.size() && BeginsWith(configured, scheme)) return configured;
    }
    return kDefaultWebSite;
}

// The user manual that ships with the program, in the shared folder.
constexpr const char* kBundledManual = "manual.md";

// A PDF manual a lab puts in the program folder opens in the desktop's viewer;
// without one the manual that ships with the program opens in the help window.
void OpenManual(const std::string& pdf) {
    if (tk::FileExists(pdf)) {
        tk::OpenDocument(pdf);
        return;
    }
    const std::string bundled = core::Locations().sharedFolder + "/" + kBundledManual;
    if (tk::ShowHelpDocument(bundled) > 0) return;
    tk::MessagePopup("User Manual",
                     "No user manual was found.\nLooked for " + pdf + "\nand " + bundled + ".");
}

// The product's own manual, when the configuration names the reported product
// and the file is in the program folder; else the hardware manual.
std::string HardwareManual(Menu& r) {
    const std::string folder = core::Locations().sharedFolder;
    const int product = EngineOf(r).productCode.load();
    const std::string name = core::ReadIniValue("PRODUCT_NAME", std::to_string(product), "");
    // The name may not lead out of the program folder.
    const bool plainName = name.find_first_of("/\\") == std::string::npos;
    if (name.size() >= 2 && plainName) {
        const std::string own = folder + "/" + name + "-Manaul.pdf";
        if (tk::FileExists(own)) return own;
    }
    return folder + "/Hardware-User-Manual.pdf";
}

// The device is told to enter its loader ("I:"), the port is let go at once so
// the updater can take it, and the updater is started. Without an updater to
// start nothing is touched: the device would wait in its loader for nobody.
void FirmwareUpdate(Menu& r) {
    const std::string updater = core::Locations().sharedFolder + "/Firmware/FrimwareUpdate.exe";
    if (::access(updater.c_str(), X_OK) != 0) {
        const std::string why =
            tk::FileExists(updater)
                ? "The firmware updater " + updater + " cannot be run: it is not executable."
                : "The firmware updater is not installed: it is looked for at " + updater + ".";
        tk::MessagePopup("Firmware Update", why + "\nThe device stays connected.");
        return;
    }
    serial::Port& port = PortOf(r);
    serial::WriteLine(port, "I:", serial::Pacing::AtOnce);
    // Opening "no port" closes the open one at once, without draining it.
    serial::OpenPort(port, -1);
    if (const auto& show = EngineOf(r).neighbours.link.showStatus) show(kRed);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (tk::LaunchExecutable(updater) != 0)
        tk::MessagePopup("Firmware Update",
                         updater + " could not be started; the device waits for the updater.");
}

}  // namespace

void InitMenu(Menu& record) {
    record.menuBar = 0;
    record.focusFlag = 0;
    record.mainPanel = 0;
    record.exitPageCtrl = 0;
    record.closeHandler = CloseDialogHandler;
    record.mainHandler.fn = [&record](int, const std::string& name) {
        engine::Context& engine = EngineOf(record);
        return engine.loadFromMenu ? engine.loadFromMenu(engine, name)
                                   : engine::LoadFromMenu(engine, name);
    };
    // The 3D map's handler is given once by the composition root and outlives a reset.
    if (!record.graph3DHandler.fn)
        record.graph3DHandler.fn = [](int, const std::string&) { return -1; };
}

int InstallMenus(Menu& record, int panel, const std::string& file, int number) {
    record.mainPanel = panel;
    const int bar = file.empty() ? -1 : LoadMenuBarFile(panel, file, number);
    if (bar <= 0) return 0;
    record.menuBar = bar;
    for (int menu = tk::GetFirstMenu(bar); menu > 0; menu = tk::GetNextMenu(bar, menu))
        for (int item = tk::GetFirstMenuItem(bar, menu); item > 0;
             item = tk::GetNextMenuItem(bar, item))
            WireItem(record, bar, item);
    ShowScriptsAllowed(record, record.scriptsAllowed && record.scriptsAllowed());
    return 1;
}

void ShowScriptsAllowed(Menu& record, bool on) {
    const int bar = record.menuBar;
    if (bar <= 0) return;
    for (int menu = tk::GetFirstMenu(bar); menu > 0; menu = tk::GetNextMenu(bar, menu))
        for (int item = tk::GetFirstMenuItem(bar, menu); item > 0;
             item = tk::GetNextMenuItem(bar, item))
            if (BeginsWith(tk::GetMenuConstantName(bar, item), "SCRIPTS_"))
                tk::SetMenuItemChecked(bar, item, on);
}

int OpenDialogPanel(Menu& record, const std::string& file, DialogPlace place) {
    return OpenDialog(record, file, place, 0);
}

void PressDialogExit(Menu& r) {
    if (!tk::IsUiThread()) {
        tk::PostDeferredCall([&r] { PressDialogExit(r); });
        return;
    }
    const int panel = EngineOf(r).otherBinding.panel.load();
    if (panel > 0)
        CloseDialogHandler(panel, r.exitPageCtrl, tk::EVENT_COMMIT,
                           static_cast<engine::ExitOwner*>(&r), 0, 0);
}

void LoadDialogItem(int menuBar, int item, void* data, int) {
    if (!data) return;
    Menu& r = *RecordOf(data);
    const std::string name = tk::GetMenuConstantName(menuBar, item);
    int mayLoseFocus = 0;
    std::size_t drop = 5;  // "LOAD_"
    if (Contains(name, "LOAD2_")) {
        mayLoseFocus = 1;
        drop = 6;
    } else if (Contains(name, "LOAD0_")) {
        drop = 6;
    }
    const std::string file = (name.size() > drop ? name.substr(drop) : std::string()) + ".uir";
    OpenDialog(r, file, Contains(name, "LOAD0_") ? DialogPlace::TopLevel : DialogPlace::Child,
               mayLoseFocus);
}

void LoadClassItem(int menuBar, int item, void* data, int panel) {
    const auto* handler = static_cast<const MenuItemHandler*>(data);
    if (!handler || !handler->fn) return;
    const int result = handler->fn(panel, tk::GetMenuConstantName(menuBar, item));
    if (result == 1 || result == 0) tk::SetMenuItemChecked(menuBar, item, result == 1);
}

void RunAppItem(int menuBar, int item, void* data, int) {
    if (!data) return;
    Menu& r = *RecordOf(data);
    const std::string name = tk::GetMenuConstantName(menuBar, item);
    const char which = name.size() > 5 ? name[5] : '\0';
    const std::string folder = core::Locations().sharedFolder;
    switch (which) {
        case '1':
            tk::OpenDocument(WebSite());
            break;
        case '2':
            FirmwareUpdate(r);
            break;
        case '3':
            OpenManual(folder + "/Software-User-Manual.pdf");
            break;
        case '4':
            OpenManual(HardwareManual(r));
            break;
        case '5':
            OpenManual(folder + "/User-Manual.pdf");
            break;
        default:
            tk::OpenDocument(folder);
            break;
    }
}

void ShowMessagesItem(int, int, void* data, int) {
    Menu* r = RecordOf(data);
    if (r && r->messages) ShowMessages(*r->messages, *r);
}

void CloseProgramItem(int, int, void*, int) {
    tk::QuitUserInterface(0);
}

int CloseDialogHandler(int panel, int, int event, void* data, int, int) {
    if (event != tk::EVENT_COMMIT) return 0;
    auto* owner = static_cast<engine::ExitOwner*>(data);
    if (owner) CloseDialog(static_cast<Menu&>(*owner), panel);
    return 0;
}

int DialogPanelHandler(int panel, int, int event, void* data, int, int) {
    if (!data) return 0;
    Menu& r = *RecordOf(data);
    if (event == tk::EVENT_CLOSE) {
        CloseDialog(r, panel);
    } else if (event == tk::EVENT_LOST_FOCUS && r.focusFlag != 1) {
        // Stays in front until closed.
        tk::SetActivePanel(panel);
    }
    return 0;
}

}  // namespace app
