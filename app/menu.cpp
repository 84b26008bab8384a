// Menu wiring by constant name, the dialog slot and the menu's external actions.
#include "app/menu.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>

#include "app/app.h"
#include "app/popup.h"
#include "core/config.h"
#include "engine/engine.h"
#include "link/port_work.h"

MenuWorkingRecord MenuWorking;

namespace {

constexpr int kRed = 0xFF0000;

bool BeginsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

MenuWorkingRecord& RecordOf(void* data) {
    return data ? *static_cast<MenuWorkingRecord*>(data) : MenuWorking;
}

MainWorkRecord& EngineOf(MenuWorkingRecord& r) {
    return *r.engine;
}

PortWorkRecord& PortOf(MenuWorkingRecord& r) {
    return *EngineOf(r).port;
}

// What an item's prefix installs; a later matching row replaces an earlier one.
enum class Data { Record, MainHandler, Graph3DHandler };
struct WiringRule {
    std::string_view prefix;
    tk::MenuCallback handler;
    Data data;
};

const std::array<WiringRule, 8>& WiringRules() {
    static const std::array<WiringRule, 8> rules{{
        {"LOAD_", MenuStruct_LoadNewDialog, Data::Record},
        {"LOAD0_", MenuStruct_LoadNewDialog, Data::Record},
        {"LOAD2_", MenuStruct_LoadNewDialog, Data::Record},
        {"GR3D_", MenuStruct_LoadOtherClass, Data::Graph3DHandler},
        {"MAIN_", MenuStruct_LoadOtherClass, Data::MainHandler},
        {"EXEC_", MenuStruct_AppExecute, Data::Record},
        {"EROR_FIRM", MenuStruct_Errors, Data::Record},
        {"EXIT_ALL", MenuStruct_CloseProgram, Data::Record},
    }};
    return rules;
}

void* DataFor(MenuWorkingRecord& r, Data data) {
    switch (data) {
        case Data::MainHandler:
            return &r.mainHandler;
        case Data::Graph3DHandler:
            return &r.graph3DHandler;
        case Data::Record:
            break;
    }
    return &r;
}

void WireItem(MenuWorkingRecord& r, int menuBar, int item) {
    const std::string name = tk::GetMenuConstantName(menuBar, item);
    const WiringRule* chosen = nullptr;
    for (const WiringRule& rule : WiringRules())
        if (BeginsWith(name, rule.prefix)) chosen = &rule;
    if (chosen) tk::InstallMenuCallback(menuBar, item, chosen->handler, DataFor(r, chosen->data));
}

// Opens the dialog; `mayLoseFocus` becomes the focus flag once it is open, so
// a refused request leaves the open dialog's behaviour as it was.
int OpenDialog(MenuWorkingRecord& r, const std::string& file, int asChild, int mayLoseFocus) {
    MainWorkRecord& engine = EngineOf(r);
    if (engine.otherBinding.panel.load() != 0) return 0;
    std::string error;
    const int panel = LoadPanelGlobalM(file, asChild ? r.mainPanel : 0, 1, &error);
    if (panel <= 0) {
        // Definitions ship with the program: whoever installed it learns what is missing.
        std::fprintf(stderr, "qnl: cannot open the dialog: %s\n", error.c_str());
        return panel < 0 ? panel : -1;
    }
    r.focusFlag = mayLoseFocus;
    r.exitPageCtrl = 0;
    tk::DisplayPanel(panel);
    tk::InstallPanelCallback(panel, MenuStruct_panelClose, &r);
    const InitOtherPanelFn bind =
        engine.InitOtherPanel ? engine.InitOtherPanel : MainWorking_InitOtherPanel;
    bind(engine, &r, panel);
    // The dialog's commands go out at the next send pass: the About and status
    // dialogs fill from the device's answers to them.
    engine.otherBinding.pending.store(1);
    return panel;
}

void CloseDialog(MenuWorkingRecord& r, int panel) {
    MainWorkRecord& engine = EngineOf(r);
    if (engine.otherBinding.panel.load() == panel) {
        const CloseOtherPanelFn release =
            engine.CloseOtherPanel ? engine.CloseOtherPanel : MainWorking_CloseOtherPanel;
        release(engine);
        r.exitPageCtrl = 0;
    }
    tk::DiscardPanel(panel);
}

// A configured address is used only when it is a web address, so the setting
// can never make the viewer open a local file or another kind of handler.
std::string WebSite() {
    const std::string configured = ReadFromIniBuf("Section", "WebSite", kDefaultWebSite);
    for (std::string_view scheme : {"https://", "http://"}) {
        if (configured.size() > scheme.size() && BeginsWith(configured, scheme)) return configured;
    }
    return kDefaultWebSite;
}

// The product's own manual, when the configuration names the reported product
// and the file is in the program folder; else the hardware manual.
std::string HardwareManual(MenuWorkingRecord& r) {
    const std::string folder = GetThisPath();
    const int product = EngineOf(r).productCode.load();
    const std::string name = ReadFromIni("PRODUCT_NAME", std::to_string(product), "");
    // The name may not lead out of the program folder.
    const bool plainName = name.find_first_of("/\\") == std::string::npos;
    if (name.size() >= 2 && plainName) {
        const std::string own = folder + "/" + name + "-Manaul.pdf";
        if (tk::FileExists(own)) return own;
    }
    return folder + "/Hardware-User-Manual.pdf";
}

// The device is told to enter its loader ("I:"), the port is let go at once so
// the updater can take it, and the updater is started.
void FirmwareUpdate(MenuWorkingRecord& r) {
    PortWorkRecord& port = PortOf(r);
    PortWork_Write(port, "I:", 0);
    // Opening "no port" closes the open one at once, without draining it.
    PortWork_Init(port, -1);
    if (const auto& show = EngineOf(r).neighbours.link.showStatus) show(kRed);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    tk::LaunchExecutable(GetThisPath() + "/Firmware/FrimwareUpdate.exe");
}

}  // namespace

void MenuStruct_INIT_POINTERS(MenuWorkingRecord& record) {
    record.menuBar = 0;
    record.focusFlag = 0;
    record.mainPanel = 0;
    record.exitPageCtrl = 0;
    record.closeHandler = MenuStruct_CloseComit;
    record.Init = MenuStruct_Init;
    record.LoadUIDialog = MenuStruct_LoadUIDialog;
    record.CloseComit = MenuStruct_CloseComit;
    record.LoadNewDialog = MenuStruct_LoadNewDialog;
    record.AppExecute = MenuStruct_AppExecute;
    record.mainHandler.fn = [&record](int, const std::string& name) {
        MainWorkRecord& engine = EngineOf(record);
        return engine.LoadFromMenu ? engine.LoadFromMenu(engine, name)
                                   : MainWorking_LoadFromMenu(engine, name);
    };
    // The 3D map's handler is given once by the composition root and outlives a reset.
    if (!record.graph3DHandler.fn)
        record.graph3DHandler.fn = [](int, const std::string&) { return -1; };
}

int MenuStruct_Init(MenuWorkingRecord& record, int panel, const std::string& file, int number) {
    record.mainPanel = panel;
    const int bar = file.empty() ? -1 : LoadMenuGlobal(panel, file, number);
    if (bar <= 0) return 0;
    record.menuBar = bar;
    for (int menu = tk::GetFirstMenu(bar); menu > 0; menu = tk::GetNextMenu(bar, menu))
        for (int item = tk::GetFirstMenuItem(bar, menu); item > 0;
             item = tk::GetNextMenuItem(bar, item))
            WireItem(record, bar, item);
    return 1;
}

int MenuStruct_LoadUIDialog(MenuWorkingRecord& record, const std::string& file, int asChild) {
    return OpenDialog(record, file, asChild, 0);
}

void MenuStruct_GenerateButonClose(void* data) {
    MenuWorkingRecord& r = RecordOf(data);
    if (!tk::IsUiThread()) {
        tk::PostDeferredCall(MenuStruct_GenerateButonClose, &r);
        return;
    }
    const int panel = EngineOf(r).otherBinding.panel.load();
    if (panel > 0)
        MenuStruct_CloseComit(panel, r.exitPageCtrl, tk::EVENT_COMMIT, static_cast<ExitOwner*>(&r),
                              0, 0);
}

void MenuStruct_LoadNewDialog(int menuBar, int item, void* data, int) {
    MenuWorkingRecord& r = RecordOf(data);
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
    OpenDialog(r, file, Contains(name, "LOAD0_") ? 0 : 1, mayLoseFocus);
}

void MenuStruct_LoadOtherClass(int menuBar, int item, void* data, int panel) {
    const auto* handler = static_cast<const MenuClassHandler*>(data);
    if (!handler || !handler->fn) return;
    const int result = handler->fn(panel, tk::GetMenuConstantName(menuBar, item));
    if (result == 1 || result == 0) tk::SetMenuItemChecked(menuBar, item, result == 1);
}

void MenuStruct_AppExecute(int menuBar, int item, void* data, int) {
    MenuWorkingRecord& r = RecordOf(data);
    const std::string name = tk::GetMenuConstantName(menuBar, item);
    const char which = name.size() > 5 ? name[5] : '\0';
    const std::string folder = GetThisPath();
    switch (which) {
        case '1':
            tk::OpenDocument(WebSite());
            break;
        case '2':
            FirmwareUpdate(r);
            break;
        case '3':
            tk::OpenDocument(folder + "/Software-User-Manual.pdf");
            break;
        case '4':
            tk::OpenDocument(HardwareManual(r));
            break;
        case '5':
            tk::OpenDocument(folder + "/User-Manual.pdf");
            break;
        default:
            tk::OpenDocument(folder);
            break;
    }
}

void MenuStruct_Errors(int, int, void* data, int) {
    Error_ShowDialog(ErrorNet, RecordOf(data));
}

void MenuStruct_CloseProgram(int, int, void*, int) {
    tk::QuitUserInterface(0);
}

int MenuStruct_CloseComit(int panel, int, int event, void* data, int, int) {
    if (event != tk::EVENT_COMMIT) return 0;
    auto* owner = static_cast<ExitOwner*>(data);
    CloseDialog(owner ? static_cast<MenuWorkingRecord&>(*owner) : MenuWorking, panel);
    return 0;
}

int MenuStruct_panelClose(int panel, int, int event, void* data, int, int) {
    MenuWorkingRecord& r = RecordOf(data);
    if (event == tk::EVENT_CLOSE) {
        CloseDialog(r, panel);
    } else if (event == tk::EVENT_LOST_FOCUS && r.focusFlag != 1) {
        // Stays in front until closed.
        tk::SetActivePanel(panel);
    }
    return 0;
}
