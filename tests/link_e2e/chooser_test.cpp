// The port chooser on the real COMCombo panel over real product panels, with
// qnl-devsim as the devices.
#include <thread>

#include "chooser_fixture.h"

namespace linke2e {
namespace {

// Hook calls that marking the link down leaves behind, in this order. Tests compare whole lists,
// so a missing, extra or swapped call fails them.
const Calls kMarkDown = {"connected 0", "stopped 1", "graphs deleted"};

Calls Join(std::initializer_list<Calls> parts) {
    Calls all;
    for (const Calls& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// ---- attaching ----------------------------------------------------------------

struct AttachCase {
    const char* name;
    const char* definition;
    const char* section;  // [Section] and [DEBUG] lines; COM9 is always a simulator
    bool opens;           // COM9 is open afterwards
    bool binds;
    bool fullSize;
    Geometry chooser;  // inside the product panel
};

void PrintTo(const AttachCase& c, std::ostream* os) {
    *os << c.name;
}

class AttachTest : public ChooserTest, public ::testing::WithParamInterface<AttachCase> {};

TEST_P(AttachTest, LayoutPortAndBindingFollowTheSavedChoice) {
    const AttachCase& c = GetParam();
    // Written before Attach, which acts on the saved port. COM9 leads to a running simulator in
    // each case, so when it stays closed the settings decided that and not a missing device.
    WriteConfig(std::string(c.section) + "[PORTS]\nCOM9=" + Sim("A").link() + "\n");
    Attach(c.definition);

    EXPECT_EQ(port_.portNumber.load(), c.opens ? 9 : -1);
    EXPECT_EQ(TakeCalls(), c.binds ? Calls{"bind"} : Calls{});
    // Full size is the panel's own; compact is the chooser plus 20 pixels.
    EXPECT_EQ(PanelGeometry(panel_),
              c.fullSize ? Centred(combo_.productWidth, combo_.productHeight) : Centred(300, 92));
    EXPECT_EQ(PanelGeometry(chooser_), c.chooser);
    EXPECT_EQ(tk::GetPanelAttrInt(chooser_, tk::Attr::ScaleContentsOnResize), 1);
    EXPECT_EQ(tk::GetPanelAttrInt(chooser_, tk::Attr::Visible), 1);
    // The status stays blank until a device answers or a choice fails.
    EXPECT_EQ(StatusText(), " ");
    EXPECT_TRUE(Popups().empty());
}

// The chooser fills the width of the compact panel below a strip of 20 pixels: 20 + 72 gives the
// 92 of its height.
const Geometry kCompactChooser{0, 20, 300, 72};

// An open port binds the panel but leaves it compact, since full size waits for the device to
// answer. With force_open=1 the panel is bound and laid out in full although no port opens, even
// with COM9 saved and mapped; the chooser then sits at the place that belongs to the definition,
// 12,12 in one and 22,42 in the other. COM4 has no entry in [PORTS], so that saved choice ends
// like having none.
INSTANTIATE_TEST_SUITE_P(
    Saved, AttachTest,
    ::testing::Values(AttachCase{"NoSavedPort", "KORVALIS.UIR", "", false, false, false,
                                 kCompactChooser},
                      AttachCase{"SavedPortOpens", "KORVALIS.UIR", "[Section]\nCOM_Port=9\n", true,
                                 true, false, kCompactChooser},
                      AttachCase{"SavedPortNotMapped", "KORVALIS.UIR", "[Section]\nCOM_Port=4\n",
                                 false, false, false, kCompactChooser},
                      AttachCase{"ForceOpenNeedsNoDevice",
                                 "KORVALIS.UIR",
                                 "[Section]\nCOM_Port=9\n[DEBUG]\nforce_open=1\n",
                                 false,
                                 true,
                                 true,
                                 {12, 12, 300, 72}},
                      AttachCase{"ForceOpenOnTheProductChoice",
                                 "GETPRODUCT.UIR",
                                 "[DEBUG]\nforce_open=1\n",
                                 false,
                                 true,
                                 true,
                                 {22, 42, 300, 72}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChooserTest, AttachingRemembersBothSizes) {
    WriteConfig("");
    Attach("KORVALIS.UIR");
    // The panel itself is 300 x 92 by now, so its full size has to be recorded before the
    // shrinking or there would be nothing to restore.
    EXPECT_EQ(combo_.productWidth, 1265);
    EXPECT_EQ(combo_.productHeight, 660);
    EXPECT_EQ(combo_.chooserWidth, 300);
    EXPECT_EQ(combo_.chooserHeight, 72);
    EXPECT_EQ(combo_.placeholderCtrl, placeholder_);
    EXPECT_EQ(combo_.productPanel, panel_);
}

// Until a device answers, a start panel shows only the chooser and the strip
// above it: what shows of the panel there shows whole, never cut by the chooser
// or the panel's edge (the first start's heading was cut in half).
TEST_F(ChooserTest, TheCompactLayoutCutsNoControlOfTheStartPanel) {
    WriteConfig("");
    for (const char* definition : {"GETPRODUCT.UIR", "KORVALIS.UIR", "DOVRA_WORK.UIR",
                                   "MARVOTH-02-USB.UIR", "MARVOTH-02-USB-DOVRA.UIR",
                                   "DINAMIC_LEDS.UIR", "DINAMIC_LEDS_WHELL.UIR", "PELAR.UIR",
                                   "VANTOR.UIR", "MAINUISPECTRA.UIR", "GRAPH3DUI.UIR",
                                   "SETHARDWAREINFO.UIR", "TESTOPTIONS.UIR"}) {
        SCOPED_TRACE(definition);
        Attach(definition);
        const Geometry panel = PanelGeometry(panel_), chooser = PanelGeometry(chooser_);
        for (int id : tk::ControlIds(panel_)) {
            if (id == placeholder_ || !tk::GetCtrlAttrInt(panel_, id, tk::Attr::Visible)) continue;
            const auto at = [&](tk::Attr attr) { return tk::GetCtrlAttrInt(panel_, id, attr); };
            const long long left = at(tk::Attr::Left), top = at(tk::Attr::Top);
            const long long right = left + at(tk::Attr::Width), bottom = top + at(tk::Attr::Height);
            // The chooser starts at 20 and covers everything below, and the panel ends at 300, so
            // a control counts only if it begins inside that strip. One at top 2 with height 16
            // ends at 18 and fits; with height 24 it would end at 26 and be cut.
            const bool showsSome = left < panel.width && top < chooser.top;
            if (!showsSome) continue;
            EXPECT_LE(right, panel.width) << tk::GetCtrlAttrText(panel_, id, tk::Attr::ConstantName);
            EXPECT_LE(bottom, chooser.top)
                << tk::GetCtrlAttrText(panel_, id, tk::Attr::ConstantName);
        }
        tk::DiscardPanel(panel_);
    }
}

// ---- the list ------------------------------------------------------------------

TEST_F(ChooserTest, TheListStartsWithRefreshThenThePresentPortsByNumber) {
    // MappedOnly just asks whether the path exists, so empty files will do as devices. COM7 names
    // a file that is never made and drops out, and COM5 stands before COM3 in the settings to show
    // that the list is sorted.
    const std::string there = (dir_ / "there").string(), also = (dir_ / "also").string();
    std::ofstream(there) << "";
    std::ofstream(also) << "";
    WriteConfig("[PORTS]\nCOM5=" + there + "\nCOM3=" + also + "\nCOM7=" + (dir_ / "gone").string() +
                "\n");
    Attach();
    const std::vector<std::string> expected = {ports::kRefreshItem, "COM3", "COM5"};
    EXPECT_EQ(Items(), expected);
    // Each port says which device it is.
    EXPECT_EQ(Labels(),
              (std::vector<std::string>{ports::kRefreshItem, "COM3 - " + also, "COM5 - " + there}));
    EXPECT_EQ(tk::GetCtrlIndex(chooser_, ring_), 0);
    // Refreshing twice lists every port once.
    Choose(ports::kRefreshItem);
    Choose(ports::kRefreshItem);
    EXPECT_EQ(Items(), expected);
    EXPECT_EQ(tk::GetCtrlIndex(chooser_, ring_), 0);
}

TEST_F(ChooserTest, WithoutPortsOnlyRefreshIsListed) {
    WriteConfig("");
    Attach();
    EXPECT_EQ(Items(), std::vector<std::string>{ports::kRefreshItem});
}

// ---- choosing --------------------------------------------------------------------

TEST_F(ChooserTest, ChoosingThePortThatIsOpenDoesNothing) {
    WriteConfig("[Section]\nCOM_Port=9\n[PORTS]\nCOM9=" + Sim("A").link() + "\n");
    Attach();
    ASSERT_EQ(port_.portNumber.load(), 9);
    TakeCalls();
    Choose("COM9");
    EXPECT_EQ(TakeCalls(), Calls{});
    EXPECT_EQ(port_.portNumber.load(), 9);
    EXPECT_EQ(StatusText(), " ");
}

TEST_F(ChooserTest, ChoosingAnotherPortShowsRedWaitsThenOpensIt) {
    WriteConfig("[Section]\nCOM_Port=9\n[PORTS]\nCOM9=" + Sim("A").link() +
                "\nCOM3=" + Sim("B").link() + "\n");
    Attach();
    ASSERT_EQ(port_.portNumber.load(), 9);
    TakeCalls();
    std::string statusInPause;
    long long colourInPause = 0;
    // The sleep hook calls this in the middle of the change, on the test thread, which gives a
    // look at the status as it stands between marking the link down and binding the panel.
    onPause_ = [&] {
        statusInPause = StatusText();
        colourInPause = StatusColour();
    };
    Choose("COM3");
    EXPECT_EQ(TakeCalls(), Join({kMarkDown, {"pause 500", "bind"}}));
    EXPECT_EQ(statusInPause, "Fail connect");
    EXPECT_EQ(colourInPause, ports::kColourRed);
    ASSERT_EQ(port_.portNumber.load(), 3);
    // Lines now reach the newly chosen device.
    serial::WriteLine(port_, "V:0", serial::Pacing::AtOnce);
    EXPECT_TRUE(WaitFor([&] { return Sim("B").Got("V:0"); }));
    EXPECT_FALSE(Sim("A").Got("V:0"));
    // Red until the device answers.
    EXPECT_EQ(StatusText(), "Fail connect");
}

TEST_F(ChooserTest, APortThatDoesNotOpenIsMarkedDownAgainWithoutAMessage) {
    const std::string notASerialDevice = (dir_ / "plain").string();
    // The file exists, so COM4 is listed and can be chosen, but it is no serial device and opening
    // it fails.
    std::ofstream(notASerialDevice) << "x";
    WriteConfig("[PORTS]\nCOM4=" + notASerialDevice + "\n");
    Attach();
    TakeCalls();
    Choose("COM4");
    // The first mark-down belongs to leaving the old state, the second to the failed opening;
    // without a port there is no bind.
    EXPECT_EQ(TakeCalls(), Join({kMarkDown, {"pause 500"}, kMarkDown}));
    EXPECT_EQ(port_.portNumber.load(), -1);
    EXPECT_EQ(StatusText(), "Fail connect");
    EXPECT_EQ(StatusColour(), ports::kColourRed);
    EXPECT_TRUE(Popups().empty()) << "only a missing permission needs the operator";
}

TEST_F(ChooserTest, RefreshSendsIShrinksRebuildsTheListAndClosesThePort) {
    WriteConfig("[Section]\nCOM_Port=9\n[PORTS]\nCOM9=" + Sim("A").link() + "\n");
    Attach();
    ASSERT_EQ(port_.portNumber.load(), 9);
    // Without the full size first, the check for the compact layout below would pass even if
    // refreshing shrank nothing.
    ports::RestoreLayout(combo_);  // as after the device answered
    ASSERT_EQ(PanelGeometry(panel_).width, 1265);
    // A port mapped meanwhile appears after the refresh.
    core::WriteIniString("PORTS", "COM2", Sim("B").link());
    TakeCalls();

    Choose(ports::kRefreshItem);
    EXPECT_EQ(TakeCalls(), Join({kMarkDown, {"pause 100", "connected 0"}}));
    // The line has to go out before the port closes, which is why the simulator still gets it
    // although no port is open after the refresh.
    EXPECT_TRUE(WaitFor([&] { return Sim("A").Got("I:"); }));
    EXPECT_EQ(port_.portNumber.load(), -1);
    EXPECT_EQ(PanelGeometry(panel_), Centred(300, 92));
    EXPECT_EQ(PanelGeometry(chooser_), (Geometry{0, 20, 300, 72}));
    // COM2 was added to the settings after attaching, so its presence shows that the ports are
    // read again and not kept from the first list.
    EXPECT_EQ(Items(), (std::vector<std::string>{ports::kRefreshItem, "COM2", "COM9"}));
    EXPECT_EQ(StatusText(), "Fail connect");
}

// ---- keys ------------------------------------------------------------------------

struct KeyCase {
    const char* name;
    int key;
    Calls calls;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyTest : public ChooserTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTest, KeysOnTheRing) {
    WriteConfig("");
    Attach();
    TakeCalls();
    // Bounds the recorded connect time from below; the clock runs on, so an exact value cannot be
    // expected. Keys that set no time skip the check.
    const double before = tk::CurrentDateTime();
    tk::OperatorKeyPress(chooser_, ring_, GetParam().key);
    const Calls calls = TakeCalls();
    EXPECT_EQ(calls, GetParam().calls);
    if (std::find(calls.begin(), calls.end(), "connect time") != calls.end()) {
        EXPECT_GE(connectTime_, before);
        EXPECT_LE(connectTime_, tk::CurrentDateTime());
    }
}

// Ctrl stops F10 and Shift stops F11, while Shift leaves Enter working. No port is open here, yet
// choosing Refresh still marks the link down and gives five calls: the three of kMarkDown, the
// pause and a second "connected 0".
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTest,
    ::testing::Values(
        KeyCase{"F10OpensTheDebugConsole", tk::VKEY_F10, {"dialog DebugFile.uir", "connect time"}},
        KeyCase{"CtrlF10IsIgnored", tk::VKEY_F10 | tk::KEY_CTRL, {}},
        KeyCase{"F11ShowsTheErrorList", tk::VKEY_F11, {"error list"}},
        KeyCase{"ShiftF11IsIgnored", tk::VKEY_F11 | tk::KEY_SHIFT, {}},
        // Enter chooses whatever is selected, here Refresh.
        KeyCase{"EnterChooses", tk::VKEY_ENTER, Join({kMarkDown, {"pause 100", "connected 0"}})},
        KeyCase{"ShiftEnterChooses", tk::VKEY_ENTER | tk::KEY_SHIFT,
                Join({kMarkDown, {"pause 100", "connected 0"}})},
        KeyCase{"OtherKeysAreIgnored", 'a', {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- states ----------------------------------------------------------------------

TEST_F(ChooserTest, ColouredStatesFromAnyThread) {
    WriteConfig("[Section]\nCOM_Port=9\n[PORTS]\nCOM9=" + Sim("A").link() + "\n");
    Attach();
    struct Case {
        int colour;
        const char* text;
        const char* ring;
    };
    // The rows build on each other. The ring still shows Refresh at the start although COM9 is
    // open, green moves it to the open port, and the second red proves that going red does not
    // move it back.
    const Case cases[] = {
        {ports::kColourRed, "Fail connect", ports::kRefreshItem},
        {ports::kColourGreen, "Connected", "COM9"},
        {ports::kColourRed, "Fail connect", "COM9"},  // red leaves the ring alone
        {ports::kColourBlue, "Connected", "COM9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        int result = 0;
        // The engine's output thread and the error list call it.
        std::thread([&] { result = ports::ShowLinkState(combo_, c.colour); }).join();
        EXPECT_EQ(result, 1);
        EXPECT_EQ(StatusColour(), c.colour);
        EXPECT_EQ(StatusText(), c.text);
        EXPECT_EQ(RingValue(), c.ring);
    }
}

TEST_F(ChooserTest, ConnectedWithoutAnOpenPortLeavesTheRingAlone) {
    WriteConfig("[DEBUG]\nforce_open=1\n");
    Attach();
    EXPECT_EQ(ports::ShowLinkState(combo_, ports::kColourGreen), 1);
    EXPECT_EQ(StatusText(), "Connected");
    // No port is open under force_open, so green has no COM item to select.
    EXPECT_EQ(RingValue(), ports::kRefreshItem);
}

TEST_F(ChooserTest, RecordingTheProductSizeWithItsFlags) {
    WriteConfig("");
    Attach();
    struct Case {
        int width, height, flags;
        int changed;
        int recordedWidth, recordedHeight;
        bool relaid;
    };
    const int grow = ports::kParentSizeGrowOnly, apply = ports::kParentSizeApply;
    // With the grow flag each side is raised on its own: 1300 x 500 against 1265 x 660 records
    // 1300 x 660. If neither side is larger, the call returns 0 and leaves size and layout alone.
    // Without that flag the size is replaced even by a smaller one. Only the apply flag lays the
    // panel out anew; otherwise it stays at 300 x 92.
    const Case cases[] = {
        {1000, 500, grow | apply, 0, 1265, 660, false},  // smaller: nothing at all
        {1265, 660, grow | apply, 0, 1265, 660, false},  // the same
        {1300, 500, grow | apply, 1, 1300, 660, true},   // one side grows
        {1400, 700, grow, 1, 1400, 700, false},          // recorded only
        {1000, 500, 0, 1, 1000, 500, false},             // replaced, recorded only
        {1000, 500, apply, 1, 1000, 500, true},          // replaced and applied
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " flags " +
                     std::to_string(c.flags));
        // Starting compact and from the same recorded size keeps the rows independent: a layout
        // left over from the row before would hide whether this call applied anything.
        combo_.productWidth = 1265;
        combo_.productHeight = 660;
        ports::CompactLayout(combo_);
        EXPECT_EQ(ports::SetProductSize(combo_, c.width, c.height, c.flags), c.changed);
        EXPECT_EQ(combo_.productWidth, c.recordedWidth);
        EXPECT_EQ(combo_.productHeight, c.recordedHeight);
        EXPECT_EQ(PanelGeometry(panel_),
                  c.relaid ? Centred(c.recordedWidth, c.recordedHeight) : Centred(300, 92));
    }
}

// ---- closing -----------------------------------------------------------------------

TEST_F(ChooserTest, TheExitButtonClosesOnceAndEndsTheLoop) {
    WriteConfig("[Section]\nCOM_Port=9\n[PORTS]\nCOM9=" + Sim("A").link() + "\n");
    Attach();
    ASSERT_EQ(port_.portNumber.load(), 9);
    TakeCalls();

    tk::OperatorCommit(chooser_, exit_);
    // The order is part of the check: the exchange is stopped before the two pauses, and the log
    // and the 3D map close only after them.
    EXPECT_EQ(TakeCalls(), (Calls{"wheel closed", "spectrum closed", "graph stopped", "stopped 1",
                                  "pause 200", "pause 200", "log closed", "3d closed"}));
    EXPECT_TRUE(combo_.closed.load());
    EXPECT_EQ(port_.portNumber.load(), -1);
    EXPECT_EQ(serial::LockWriteStatus(port_.pacing), nullptr) << "the write status is finished";
    // The loop ends at once: the exit button asked it to. A watchdog ends a
    // loop that was not asked, with another code.
    std::atomic<bool> ended{false};
    std::thread watchdog([&] {
        if (!WaitFor([&] { return ended.load(); }, std::chrono::seconds(3)))
            tk::QuitUserInterface(99);
    });
    EXPECT_EQ(tk::RunUserInterface(), 0);
    ended = true;
    watchdog.join();

    // Start-up closes again when the loop has ended: nothing happens.
    ports::CloseLink(combo_);
    EXPECT_EQ(TakeCalls(), Calls{});
    ASSERT_TRUE(WaitFor([&] { return Sim("A").Got("I:"); }));
    const auto lines = Sim("A").Received();
    // "I:" is the last line expected, so once it is there "O:0" has arrived too, and comparing the
    // whole list shows that each was received once.
    EXPECT_EQ(lines, (std::vector<std::string>{"O:0", "I:"}));
}

TEST_F(ChooserTest, OtherEventsOnTheExitButtonDoNothing) {
    WriteConfig("");
    Attach();
    TakeCalls();
    // Enter chooses on the ring, but here a plain key press must leave the link open; closing it
    // takes a commit.
    tk::OperatorKeyPress(chooser_, exit_, tk::VKEY_ENTER);
    EXPECT_EQ(TakeCalls(), Calls{});
    EXPECT_FALSE(combo_.closed.load());
}

}  // namespace
}  // namespace linke2e
