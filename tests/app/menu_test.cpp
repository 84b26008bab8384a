// Menu items wired by constant name on the shipped menu bars: dialogs, check
// marks, documents, the firmware update and the end of the program.
#include <deque>
#include <map>
#include <thread>

#include "menus_fixture.h"

namespace {

using menustest::DefinitionOf;
using menustest::ItemByName;
using menustest::MenusTest;

// The engine's menu handler, scripted: each call takes the next result.
std::vector<std::string> g_engineMenuCalls;
// The script is kept outside the fixture because the handler is a plain function with no access to
// it. It outlives a test, so SetUp empties it.
std::deque<int> g_engineMenuResults;

int ScriptedEngineMenu(engine::Context&, std::string_view name) {
    g_engineMenuCalls.emplace_back(name);
    // With nothing queued the answer is 1, the result that ticks an item, so tests that do not
    // care about results need not queue any.
    if (g_engineMenuResults.empty()) return 1;
    const int result = g_engineMenuResults.front();
    g_engineMenuResults.pop_front();
    return result;
}

// Chooses menu items the way an operator does and compares what they caused: dialogs, lines on the
// wire, documents, launched programs, handler calls or the end of the program. The engine's
// handler and the scripts switch are replaced by functions that record the item's name. Effect
// packs everything one choice did into a single text and then restores the dialog slot and the
// port, so many items can be tried in a row on the same program.
class Menus : public MenusTest {
  protected:
    void SetUp() override {
        MenusTest::SetUp();
        g_engineMenuCalls.clear();
        g_engineMenuResults.clear();
        program_.context.loadFromMenu = ScriptedEngineMenu;
        // The script interface's switch as the composition root gives it: it turns on.
        program_.menu.scriptsHandler.fn = [](int, const std::string& name) {
            // This handler shares the call list with the engine's but takes nothing from the
            // queued results.
            g_engineMenuCalls.emplace_back(name);
            return 1;
        };
        // A machine with the firmware updater installed.
        Touch(kUpdater);
        // A file from Touch is not executable by itself, and the update item refuses an updater it
        // cannot run, so the permission is added here.
        std::filesystem::permissions(folder_.path() / kUpdater, std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::add);
    }

    void TearDown() override {
        program_.menu.scriptsHandler.fn = nullptr;
        MenusTest::TearDown();
    }

    static constexpr const char* kUpdater = "Firmware/FrimwareUpdate.exe";

    std::string Relative(std::string path) const {
        // The folder differs from test to test, so its path is replaced by "@": a manual in it
        // becomes "@/manual.md", and the folder itself just "@".
        if (path.rfind(Folder(), 0) == 0) path = "@" + path.substr(Folder().size());
        return path;
    }

    // Chooses an item and tells what it did, then undoes what it left open.
    std::string Effect(int bar, int item) {
        // The records only grow while an item runs. Whatever lies beyond the counts taken here was
        // caused by this choice, so nothing has to be cleared between items.
        const auto opened = fe_->opened().size(), launched = fe_->launched().size();
        const auto helped = fe_->helpShown().size();
        const auto written = wire_->Lines().size();
        const auto calls = g_engineMenuCalls.size();
        tk::OperatorMenuItem(bar, item);

        std::vector<std::string> parts;
        // The parts are collected by kind, always in this order, and not in the order they
        // happened. "write I:; launch ..." therefore does not prove that the write came before the
        // launch.
        if (const int dialog = OpenDialog(); dialog > 0)
            parts.push_back("dialog " + DefinitionOf(dialog) +
                            (tk::GetPanelParent(dialog) == 0 ? " top" : " child"));
        const auto lines = wire_->Lines();
        for (auto i = written; i < lines.size(); ++i) parts.push_back("write " + lines[i]);
        const auto docs = fe_->opened();
        for (auto i = opened; i < docs.size(); ++i) parts.push_back("open " + Relative(docs[i]));
        const auto help = fe_->helpShown();
        for (auto i = helped; i < help.size(); ++i) parts.push_back("help " + Relative(help[i]));
        const auto runs = fe_->launched();
        for (auto i = launched; i < runs.size(); ++i)
            parts.push_back("launch " + Relative(runs[i]));
        for (auto i = calls; i < g_engineMenuCalls.size(); ++i)
            parts.push_back("handler " + g_engineMenuCalls[i] +
                            (tk::GetMenuItemChecked(bar, item) ? " ticked" : ""));
        // The loop ends at once when the item quit it; else the fallback ends it.
        tk::PostDeferredCall([] { tk::QuitUserInterface(7); });
        if (tk::RunUserInterface() == 0) parts.push_back("quit");

        // Only one dialog can be open at a time, so one left behind would block the next item that
        // opens a dialog.
        if (OpenDialog() > 0) app::PressDialogExit(program_.menu);
        // The firmware update lets the port go. A new fake port on the same wire puts the link
        // back, and the lines recorded so far are kept.
        if (port_.portNumber.load() <= 0)
            serial::AttachPort(port_, 9, std::make_unique<testsupport::FakePort>(wire_));
        std::string effect;
        for (const std::string& part : parts) effect += (effect.empty() ? "" : "; ") + part;
        return effect;
    }
};

TEST_F(Menus, EveryShippedItemDoesWhatItsNameSays) {
    // The key is the item's constant name, and the value is the exact text Effect must return. A
    // name means the same on each of the three menu bars, so one table serves them all.
    const std::map<std::string, std::string> effects{
        {"EXIT_ALL", "quit"},
        {"EXEC_2", "write I:; launch @/Firmware/FrimwareUpdate.exe"},
        {"LOAD0_GetProductIn", "dialog GETPRODUCTIN.UIR top"},
        {"EROR_FIRM", "dialog ERRORDIALOG.UIR top"},
        {"LOAD0_HardwareInfo", "dialog HARDWAREINFO.UIR top"},
        {"LOAD0_CalibrationLED", "dialog CALIBRATIONLED.UIR top"},
        {"SEPARATOR", ""},
        {"MAIN_PWR_RND", "handler MAIN_PWR_RND ticked"},
        {"SCRIPTS_ALLOW", "handler SCRIPTS_ALLOW ticked"},
        {"EXEC_1", "open https://www.quenlor.com"},
        {"EXEC_3", "help @/manual.md"},
        {"EXEC_4", "help @/manual.md"},
        {"LOAD0_AboutFile", "dialog ABOUTFILE.UIR top"},
        {"LOAD0_AboutSoft", "dialog ABOUTSOFT.UIR top"},
    };
    // The folder holds no PDF manuals, so the manual items fall back to this file and open the
    // help window.
    Touch("manual.md");
    for (const char* file : {"DEFAULTMENU.uir", "MENUDOVRA.uir", "MENUPELAR.uir"}) {
        const int bar = WireMenu(file);
        const auto snapshot = tk::SnapshotMenuBar(bar);
        ASSERT_TRUE(snapshot) << file;
        for (const auto& menu : snapshot->menus) {
            for (const auto& item : menu.items) {
                const auto expected = effects.find(item.name);
                // An item without a row in the table fails the test, so a new item on a shipped
                // menu bar needs its effect added above.
                ASSERT_NE(expected, effects.end()) << file << " " << item.name;
                EXPECT_EQ(Effect(bar, item.id), expected->second) << file << " " << item.name;
            }
        }
        tk::DiscardMenuBar(bar);
    }
}

TEST_F(Menus, DialogItemsOpenTheNamedDefinitionAsChildOrWindow) {
    struct Row {
        const char* item;
        const char* definition;
        bool child;
        bool keepsFocus;
    };
    // The prefix decides how a dialog opens. LOAD2_ gives a child that may lose the focus, LOAD_ a
    // child that takes it back, and LOAD0_ a window of its own that takes it back. The rest of the
    // name selects the definition.
    const Row rows[] = {
        {"LOAD2_ScanFile", "SCANFILE.UIR", true, false},
        {"LOAD_DebugFile", "DEBUGFILE.UIR", true, true},
        {"LOAD0_AboutSoft", "ABOUTSOFT.UIR", false, true},
    };
    AddMenuDefinition("TESTMENU.UIR", {"LOAD2_ScanFile", "LOAD_DebugFile", "LOAD0_AboutSoft"});
    const int bar = WireMenu("TestMenu.uir");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.item);
        Choose(bar, row.item);
        const int dialog = OpenDialog();
        ASSERT_GT(dialog, 0);
        EXPECT_EQ(DefinitionOf(dialog), row.definition);
        EXPECT_EQ(tk::GetPanelParent(dialog), row.child ? mainPanel_ : 0);
        EXPECT_EQ(tk::GetPanelAttrInt(dialog, tk::Attr::Visible), 1);

        // The main panel is made active first, so a dialog that keeps the focus has to take it
        // back actively, while the other kind leaves the main panel active.
        tk::SetActivePanel(mainPanel_);
        tk::OperatorLostFocus(dialog);
        EXPECT_EQ(tk::GetActivePanel(), row.keepsFocus ? dialog : mainPanel_);

        // The id belongs to the dialog that is open now, so it is read afresh for each row and
        // before the dialog closes.
        const int exit = program_.menu.exitPageCtrl;
        ASSERT_GT(exit, 0);
        EXPECT_EQ(tk::GetCtrlConstantName(dialog, exit), "EXIT_PAGE");
        tk::OperatorCommit(dialog, exit);
        EXPECT_EQ(OpenDialog(), 0);
        // The panel has to be gone, not just hidden, and the slot free for the next row.
        EXPECT_FALSE(tk::PanelExists(dialog));
    }
}

TEST_F(Menus, OnlyOneDialogOpensAtATime) {
    const int bar = WireMenu("ScanFile.uir");
    Choose(bar, "LOAD2_ScanFile");
    const int scan = OpenDialog();
    ASSERT_GT(scan, 0);
    const auto windows = tk::TopLevelPanels().size();
    const auto children = tk::ChildPanels(mainPanel_).size();

    // A refused request returns 0, which differs from the positive panel id of an opened dialog
    // and from the negative result of a definition that cannot be loaded.
    EXPECT_EQ(app::OpenDialogPanel(program_.menu, "AboutSoft.uir", app::DialogPlace::TopLevel), 0);
    EXPECT_EQ(app::OpenDialogPanel(program_.menu, "DebugFile.uir", app::DialogPlace::Child), 0);
    app::ShowMessages(program_.messageList, program_.menu);
    EXPECT_EQ(OpenDialog(), scan);
    // The counts of windows and children show that no refused request left a panel behind, which
    // the slot alone would not reveal.
    EXPECT_EQ(tk::TopLevelPanels().size(), windows);
    EXPECT_EQ(tk::ChildPanels(mainPanel_).size(), children);
    // The refused requests leave the open dialog free to lose the focus.
    tk::SetActivePanel(mainPanel_);
    tk::OperatorLostFocus(scan);
    EXPECT_EQ(tk::GetActivePanel(), mainPanel_);

    tk::OperatorClosePanel(scan);  // the close box frees the slot as well
    EXPECT_EQ(OpenDialog(), 0);
    EXPECT_FALSE(tk::PanelExists(scan));
    EXPECT_GT(app::OpenDialogPanel(program_.menu, "AboutSoft.uir", app::DialogPlace::TopLevel), 0);
}

TEST_F(Menus, ADialogThatCannotBeLoadedLeavesTheSlotFree) {
    EXPECT_LT(app::OpenDialogPanel(program_.menu, "NoSuchDialog.uir", app::DialogPlace::Child), 0);
    EXPECT_EQ(OpenDialog(), 0);
    // A failed load must not occupy the only dialog slot, so the next dialog has to open normally.
    EXPECT_GT(app::OpenDialogPanel(program_.menu, "AboutSoft.uir", app::DialogPlace::TopLevel), 0);
}

TEST_F(Menus, CheckMarksFollowTheHandlersResults) {
    struct Row {
        const char* item;
        std::vector<int> results;
        std::vector<bool> ticks;
    };
    const std::vector<Row> rows{
        // 1 ticks, 0 unticks, anything else leaves the mark alone.
        {"MAIN_PWR_RND", {1, 0, -1, 1, 2}, {true, false, false, true, true}},
        {"GR3D_AUTOSCAL", {1, -1, 0, 0}, {true, true, false, false}},
    };
    std::deque<int> graphResults;
    std::vector<std::string> graphCalls;
    program_.menu.graph3DHandler.fn = [&](int panel, const std::string& name) {
        graphCalls.push_back(std::to_string(panel == mainPanel_) + " " + name);
        const int r = graphResults.front();
        graphResults.pop_front();
        return r;
    };
    AddMenuDefinition("TESTMENU.UIR", {"MAIN_PWR_RND", "GR3D_AUTOSCAL"});
    const int bar = WireMenu("TestMenu.uir");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.item);
        // Both queues get the row's results, although only the handler of the row's item uses them
        // up. Assigning replaces what the other queue still held from the row before.
        g_engineMenuResults.assign(row.results.begin(), row.results.end());
        graphResults.assign(row.results.begin(), row.results.end());
        const int item = ItemByName(bar, row.item);
        for (bool tick : row.ticks) {
            tk::OperatorMenuItem(bar, item);
            EXPECT_EQ(tk::GetMenuItemChecked(bar, item), tick);
        }
    }
    EXPECT_EQ(g_engineMenuCalls, std::vector<std::string>(5, "MAIN_PWR_RND"));
    // Four choices give four calls. The leading 1 tells that the handler was given the main panel.
    EXPECT_EQ(graphCalls, std::vector<std::string>(4, "1 GR3D_AUTOSCAL"));
}

// A manual a lab puts in the program folder opens in the desktop's viewer; the
// one that ships with the program opens in the help window when there is none.
TEST_F(Menus, ExecItemsOpenManualsFoldersAndTheWebSite) {
    struct Row {
        const char* item;
        const char* config;
        const char* file;  // made in the program folder first
        int product;
        std::string effect;  // "@" stands for the program folder
    };
    // A web address from the configuration is used only if it is of an accepted kind; the file:
    // row falls back to the built-in site. For EXEC_4 the name stored under the product's code
    // forms the file name, ending in "-Manaul.pdf". A one-letter name, a name stored under 11 when
    // the product is 12, and a name containing a slash are passed over even though the file
    // exists. An EXEC_ item with any other ending opens the program folder.
    const std::vector<Row> rows{
        {"EXEC_1", "", "", -1, "open https://www.quenlor.com"},
        {"EXEC_1", "[Section]\nWebSite=https://example.test/lamps\n", "", -1,
         "open https://example.test/lamps"},
        {"EXEC_1", "[Section]\nWebSite=file:///etc/passwd\n", "", -1,
         "open https://www.quenlor.com"},
        {"EXEC_3", "", "", -1, "help @/manual.md"},
        {"EXEC_3", "", "Software-User-Manual.pdf", -1, "open @/Software-User-Manual.pdf"},
        {"EXEC_5", "", "", -1, "help @/manual.md"},
        {"EXEC_5", "", "User-Manual.pdf", -1, "open @/User-Manual.pdf"},
        {"EXEC_4", "", "", 12, "help @/manual.md"},
        {"EXEC_4", "", "Hardware-User-Manual.pdf", 12, "open @/Hardware-User-Manual.pdf"},
        {"EXEC_4", "[PRODUCT_NAME]\n12=VANTOR\n", "VANTOR-Manaul.pdf", 12,
         "open @/VANTOR-Manaul.pdf"},
        {"EXEC_4", "[PRODUCT_NAME]\n12=VANTOR\n", "", 12, "help @/manual.md"},
        {"EXEC_4", "[PRODUCT_NAME]\n12=V\n", "V-Manaul.pdf", 12, "help @/manual.md"},
        {"EXEC_4", "[PRODUCT_NAME]\n11=VANTOR\n", "VANTOR-Manaul.pdf", 12, "help @/manual.md"},
        {"EXEC_4", "[PRODUCT_NAME]\n12=docs/VANTOR\n", "docs/VANTOR-Manaul.pdf", 12,
         "help @/manual.md"},
        {"EXEC_X", "", "", -1, "open @"},
        {"EXEC_9", "", "", -1, "open @"},
        {"EXEC_", "", "", -1, "open @"},
    };
    AddMenuDefinition("TESTMENU.UIR",
                      {"EXEC_1", "EXEC_3", "EXEC_4", "EXEC_5", "EXEC_X", "EXEC_9", "EXEC_"});
    Touch("manual.md");
    const int bar = WireMenu("TestMenu.uir");
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.item) + " " + row.config + " " + row.file);
        // The configuration, the file and the product code are all in place before the choice, on
        // a menu bar wired only once. The item therefore has to look them up when it is chosen.
        WriteConfig(row.config);
        if (*row.file) Touch(row.file);
        program_.context.productCode.store(row.product);
        EXPECT_EQ(Effect(bar, ItemByName(bar, row.item)), row.effect);
        // A manual left behind would be found by later rows that expect the fallback.
        if (*row.file) std::filesystem::remove(folder_.path() / row.file);
    }
    // Checked once after all rows: manuals, folders and the web site are opened as documents,
    // never launched as programs, and nothing is sent to the device.
    EXPECT_TRUE(fe_->launched().empty());
    EXPECT_TRUE(wire_->Lines().empty());
}

// Without any manual the operator is told where one was looked for.
TEST_F(Menus, ManualItemWithoutAnyManualSaysWhereItLooked) {
    AddMenuDefinition("TESTMENU.UIR", {"EXEC_3"});
    const int bar = WireMenu("TestMenu.uir");
    // Popups from the setup are dropped, so the single one counted below comes from the menu item.
    fe_->clearShown();
    Choose(bar, "EXEC_3");
    EXPECT_TRUE(fe_->opened().empty());
    EXPECT_TRUE(fe_->helpShown().empty());
    const auto shown = fe_->shown();
    ASSERT_EQ(shown.size(), 1u);
    // One message has to name both places: the PDF looked for first and the manual that would have
    // replaced it.
    EXPECT_NE(shown[0].text.find(Folder() + "/Software-User-Manual.pdf"), std::string::npos);
    EXPECT_NE(shown[0].text.find(Folder() + "/manual.md"), std::string::npos);
}

TEST_F(Menus, FirmwareUpdateLetsThePortGoAndStartsTheUpdater) {
    const int bar = WireMenu("DEFAULTMENU.uir");
    Choose(bar, "EXEC_2");
    // Exactly one line goes to the device, and afterwards the port number is -1, the mark of a
    // released port.
    EXPECT_EQ(wire_->Lines(), std::vector<std::string>{"I:"});
    EXPECT_EQ(port_.portNumber.load(), -1);
    EXPECT_EQ(Colours(), std::vector<int>{0xFF0000});
    EXPECT_EQ(fe_->launched(), std::vector<std::string>{Folder() + "/Firmware/FrimwareUpdate.exe"});
    // The program goes on without a port: later writes go nowhere.
    EXPECT_EQ(serial::WriteLine(port_, "V:0", serial::Pacing::AtOnce), 1);
    EXPECT_EQ(wire_->Lines().size(), 1u);
}

// Without an updater to take the device over, the device is not sent to its
// loader and the link stays; the operator learns where the updater was looked for.
TEST_F(Menus, FirmwareUpdateWithoutAnUpdaterToStartKeepsTheLinkAndSaysWhy) {
    const std::string updater = Folder() + "/" + kUpdater;
    // Each case pairs a state of the updater file with the full text the operator must read. The
    // two texts differ, because a missing file and one that cannot be run need different remedies.
    const struct {
        const char* name;
        bool present;  // there, but not executable
        std::string told;
    } cases[] = {
        {"missing", false,
         "The firmware updater is not installed: it is looked for at " + updater +
             ".\nThe device stays connected."},
        {"not executable", true,
         "The firmware updater " + updater +
             " cannot be run: it is not executable.\nThe device stays connected."},
    };
    const int bar = WireMenu("DEFAULTMENU.uir");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp has installed an updater that can be run, so it is removed first. Touch then makes
        // a new file without the permission to execute, which gives the second case.
        std::filesystem::remove(updater);
        if (c.present) Touch(kUpdater);
        // Popups pile up over the cases, so the check is for one more than before, and the newest
        // one is read.
        const auto before = fe_->shown().size();
        Choose(bar, "EXEC_2");
        // The updater has to be checked before anything is given up: no line sent, port 9 still
        // attached, no colour changed and nothing launched.
        EXPECT_TRUE(wire_->Lines().empty());
        EXPECT_EQ(port_.portNumber.load(), 9);
        EXPECT_TRUE(Colours().empty());
        EXPECT_TRUE(fe_->launched().empty());
        const auto shown = fe_->shown();
        ASSERT_EQ(shown.size(), before + 1);
        EXPECT_EQ(shown.back().title, "Firmware Update");
        EXPECT_EQ(shown.back().text, c.told);
    }
}

TEST_F(Menus, TheScanWorkerClosesTheDialogThroughTheUserInterfaceThread) {
    const int dialog = app::OpenDialogPanel(program_.menu, "ScanFile.uir", app::DialogPlace::Child);
    ASSERT_GT(dialog, 0);
    std::thread worker([this] { app::PressDialogExit(program_.menu); });
    // The worker is joined before any events are handled, so the dialog can only still be open
    // because the press was queued.
    worker.join();
    EXPECT_EQ(OpenDialog(), dialog);  // posted, not run on the worker
    // Handling the events on this thread runs the queued press, which closes the dialog and
    // discards its panel.
    tk::ProcessSystemEvents();
    EXPECT_EQ(OpenDialog(), 0);
    EXPECT_FALSE(tk::PanelExists(dialog));
    app::PressDialogExit(program_.menu);  // nothing open: nothing happens
    EXPECT_EQ(OpenDialog(), 0);
}

TEST_F(Menus, AMenuBarThatCannotBeLoadedWiresNothing) {
    // An empty name and a definition that does not exist both give 0 and leave the main panel
    // without a menu bar.
    EXPECT_EQ(app::InstallMenus(program_.menu, mainPanel_, "", 1), 0);
    EXPECT_EQ(app::InstallMenus(program_.menu, mainPanel_, "NoSuchMenu.uir", 1), 0);
    EXPECT_EQ(tk::GetPanelMenuBar(mainPanel_), 0);
    // The main panel is still the parent of child dialogs.
    EXPECT_EQ(program_.menu.mainPanel, mainPanel_);
    // The main panel is remembered even when wiring fails, so a child dialog still finds its
    // parent.
    const int dialog = app::OpenDialogPanel(program_.menu, "DebugFile.uir", app::DialogPlace::Child);
    EXPECT_EQ(tk::GetPanelParent(dialog), mainPanel_);
}

}  // namespace
