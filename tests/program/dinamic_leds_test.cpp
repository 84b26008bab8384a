// A multi-LED controller whose LED rows the program builds once the device has
// said how many LEDs it has: the rows, the commands they send, the menu's power
// resolution and the panel state kept from one start to the next.
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/popup.h"
#include "whole_program.h"

namespace programtest {
namespace {

class DinamicLedsTest : public WholeProgramTest {
  protected:
    void SetUp() override {
        StartSimulator("dinamic", {"--leds", "3"});
        // The operator's configuration names the controls whose state is kept.
        WriteConfig(
            "[Section]\nKey=DINAMIC_LEDS.uir\nMenu=DEFAULTMENU.UIR\nCOM_Port=9\n"
            "[SAVE]\nP_F_INW_0=0\nP_F_INW_2=2048");
    }

    // Starts the program and waits for the rows of three LEDs and their names.
    void StartAndWaitForRows() {
        Start();
        ASSERT_TRUE(WaitFor([&] { return Ctrl("B_OTH_5_0") > 0 && sim_->Got("V:1"); }));
    }

    long long Attr(const std::string& name, tk::Attr a) const {
        return tk::GetCtrlAttrInt(program_->panel(), Ctrl(name), a);
    }
    double Number(const std::string& name) const {
        double v = 0;
        tk::GetCtrlVal(program_->panel(), Ctrl(name), v);
        return v;
    }
    bool AllButtons(int on) const {
        for (int i = 0; i < 3; ++i)
            if (Number("1_P_F_INW_" + std::to_string(i)) != on) return false;
        return true;
    }
    std::size_t PowerLines() const { return ReceivedStartingWith("P:").size(); }
    // The first "P" line after the first `seen` that `accept` takes.
    std::string WaitForPowerLine(std::size_t seen,
                                 const std::function<bool(const std::string&)>& accept) {
        std::string found;
        WaitFor([&] {
            const auto lines = ReceivedStartingWith("P:");
            for (std::size_t i = seen; i < lines.size(); ++i) {
                if (!accept(lines[i])) continue;
                found = lines[i];
                return true;
            }
            return false;
        });
        return found;
    }
    // One operator action may send the powers more than once on its way (a
    // line per button that "Off All" switches), and a line of the action
    // before may still be arriving: the expected one must be among them.
    ::testing::AssertionResult PowerLineSent(std::size_t seen, const std::string& expected) {
        if (WaitForPowerLine(seen, [&](const std::string& l) { return l == expected; }) == expected)
            return ::testing::AssertionSuccess();
        const auto lines = ReceivedStartingWith("P:");
        auto failure = ::testing::AssertionFailure() << expected << " not among the lines since:";
        for (std::size_t i = seen; i < lines.size(); ++i) failure << " " << lines[i];
        return failure;
    }
};

TEST_F(DinamicLedsTest, IdentificationBuildsThreeRowsNamedByTheDeviceAndSendsTheFollowUp) {
    StartAndWaitForRows();
    const int panel = program_->panel();
    const int anchor = Ctrl("LED_LEFTPIX");
    ASSERT_GT(anchor, 0);
    const long long L = tk::GetCtrlAttrInt(panel, anchor, tk::Attr::Left);
    const long long W = tk::GetCtrlAttrInt(panel, anchor, tk::Attr::Width);
    const long long T = tk::GetCtrlAttrInt(panel, anchor, tk::Attr::Top);
    const long long span = 100 * (3 + 1);
    const long long x0 = W > span ? L + (W - span) / 2 : L + 39;

    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_EQ(Attr("P_F_INW_" + n, tk::Attr::Left), x0 + 113 * i);
        EXPECT_EQ(Attr("P_F_INW_" + n, tk::Attr::Top), T);
        EXPECT_EQ(Attr("1_P_F_INW_" + n, tk::Attr::Left), x0 - 35 + 113 * i);
        EXPECT_EQ(Attr("1_P_F_INW_" + n, tk::Attr::Top), T + 345);
        EXPECT_EQ(Attr("1_P_F_INW_" + n, tk::Attr::ShortcutKey), tk::FunctionKey(i + 1));
    }
    EXPECT_EQ(Attr("B_OTH_5_1", tk::Attr::Top), T + 385);
    EXPECT_EQ(Attr("B_OTH_5_0", tk::Attr::Top), T + 423);
    EXPECT_EQ(Attr("B_OUD_5", tk::Attr::Visible), 0);
    // Every control lies inside the panel, which grew to hold them.
    const long long width = tk::GetPanelAttrInt(panel, tk::Attr::Width);
    for (const char* name : {"P_F_INW_2", "1_P_F_INW_2", "B_OTH_5_1"})
        EXPECT_LE(Attr(name, tk::Attr::Left) + Attr(name, tk::Attr::Width), width) << name;

    // "S:0" follows the identification and comes before the version queries.
    const auto in = sim_->Received();
    const auto ident = std::find(in.begin(), in.end(), "V:0");
    const auto names = std::find(in.begin(), in.end(), "S:0");
    const auto version = std::find(names, in.end(), "V:3");
    ASSERT_NE(names, in.end());
    EXPECT_LT(ident, names);
    EXPECT_NE(version, in.end());
    EXPECT_NE(std::find(version, in.end(), "V:1"), in.end());

    // The slides carry the names from the device's own reply.
    const auto sent = sim_->Sent();
    const auto reply = std::find_if(sent.begin(), sent.end(), [](const std::string& l) {
        return l.size() > 1 && l[0] == 'S' && l.find(',') != std::string::npos;
    });
    ASSERT_NE(reply, sent.end());
    const auto ledNames = Split(reply->substr(1), ',');
    ASSERT_GE(ledNames.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const std::string slide = "P_F_INW_" + std::to_string(i);
        EXPECT_TRUE(WaitFor([&] {
            return tk::GetCtrlAttrText(panel, Ctrl(slide), tk::Attr::LabelText) ==
                   ledNames[static_cast<std::size_t>(i)];
        })) << slide;
    }
}

TEST_F(DinamicLedsTest, SlidesButtonsShortcutsAndPowerResolutionDriveTheDevice) {
    StartAndWaitForRows();
    const int panel = program_->panel();
    // Restored from the device's 2048 of 4095.
    ASSERT_TRUE(WaitFor([&] { return std::abs(Number("P_F_INW_2") - 50.0) < 0.05; }));

    // "On All" switches every button on; the device gets every power.
    std::size_t seen = PowerLines();
    tk::OperatorCommit(panel, Ctrl("B_OTH_5_1"));
    EXPECT_TRUE(WaitFor([&] { return AllButtons(1); }));
    EXPECT_TRUE(PowerLineSent(seen, "P:0,0,2048"));

    // Slide 1 at 40 % is 1638.
    seen = PowerLines();
    tk::OperatorSetValue(panel, Ctrl("P_F_INW_1"), 40.0);
    EXPECT_TRUE(PowerLineSent(seen, "P:0,1638,2048"));

    // "Off All": a button that is off sends its LED's power as 0.
    seen = PowerLines();
    tk::OperatorCommit(panel, Ctrl("B_OTH_5_0"));
    EXPECT_TRUE(WaitFor([&] { return AllButtons(0); }));
    EXPECT_TRUE(PowerLineSent(seen, "P:0,0,0"));

    // F2 is LED 1's button: on, then off again.
    seen = PowerLines();
    ASSERT_TRUE(tk::OperatorShortcut(panel, tk::FunctionKey(2)));
    EXPECT_TRUE(WaitFor([&] { return Number("1_P_F_INW_1") == 1; }));
    EXPECT_TRUE(PowerLineSent(seen, "P:0,1638,0"));
    EXPECT_EQ(Number("1_P_F_INW_0"), 0);
    seen = PowerLines();
    ASSERT_TRUE(tk::OperatorShortcut(panel, tk::FunctionKey(2)));
    EXPECT_TRUE(PowerLineSent(seen, "P:0,0,0"));

    // High resolution: the slides count to 4095 and the device gets the same powers.
    const int item = MenuItem("MAIN_PWR_RND");
    ASSERT_GT(item, 0);
    const int bar = tk::GetPanelMenuBar(panel);
    tk::OperatorMenuItem(bar, item);
    ASSERT_TRUE(WaitFor([&] { return Number("P_F_INW_1") == 1638; }));
    EXPECT_EQ(tk::GetCtrlAttrDouble(panel, Ctrl("P_F_INW_0"), tk::Attr::MaxValue), 4095.0);
    EXPECT_TRUE(WaitFor([&] { return tk::GetMenuItemChecked(bar, item); }));
    seen = PowerLines();
    tk::OperatorCommit(panel, Ctrl("B_OTH_5_1"));
    EXPECT_TRUE(PowerLineSent(seen, "P:0,1638,2048"));

    // And back to percent.
    tk::OperatorMenuItem(bar, item);
    ASSERT_TRUE(WaitFor([&] { return Number("P_F_INW_1") == 40; }));
    EXPECT_EQ(Number("P_F_INW_2"), 50);
    EXPECT_TRUE(WaitFor([&] { return !tk::GetMenuItemChecked(bar, item); }));
}

TEST_F(DinamicLedsTest, QuittingKeepsThePanelStateAndTheNextStartRestoresIt) {
    StartAndWaitForRows();
    tk::OperatorSetValue(program_->panel(), Ctrl("P_F_INW_2"), 25.0);
    ASSERT_TRUE(WaitFor([&] { return Number("P_F_INW_2") == 25.0; }));
    program_->Close();
    EXPECT_EQ(program_->status(), 0);
    // Kept in the device's units, 25 % of 4095; a control that was not moved keeps 0.
    EXPECT_EQ(Ini("SAVE", "P_F_INW_2"), "1024");
    EXPECT_EQ(Ini("SAVE", "P_F_INW_0"), "0");

    // Second start: the rows are built again and the kept value comes back.
    StopProgram();
    StartAndWaitForRows();
    EXPECT_TRUE(WaitFor([&] { return std::abs(Number("P_F_INW_2") - 25.0) < 0.05; }));
    EXPECT_EQ(Number("P_F_INW_0"), 0.0);
}

// With the key switch on the head off, the unit lights nothing and says so: the
// program shows its notice over the panel (it used to fall over instead).
class LedButtonOffTest : public DinamicLedsTest {
  protected:
    void SetUp() override {
        StartSimulator("dinamic", {"--leds", "3", "--fault", "ledbutton off"});
        WriteConfig("[Section]\nKey=DINAMIC_LEDS.uir\nMenu=DEFAULTMENU.UIR\nCOM_Port=9\n"
                    "[SAVE]\nP_F_INW_2=2048");
    }
    // The pop-up's record belongs to the user-interface thread: it is read there.
    std::pair<int, int> PopupOpenAndPanel() {
        std::pair<int, int> state;
        tk::RunOnUiThreadAndWait([&] { state = {P().popup.open, P().popup.panel}; });
        return state;
    }
    // "On All" asks for light; the unit's refusal brings the notice over `panel`.
    ::testing::AssertionResult NoticeShownFor(int panel) {
        tk::OperatorCommit(panel, Ctrl("B_OTH_5_1"));
        if (!WaitFor([this] { return PopupOpenAndPanel().first == 1; }))
            return ::testing::AssertionFailure() << "no notice";
        const int noticePanel = PopupOpenAndPanel().second;
        const auto notice = tk::SnapshotPanel(noticePanel);
        if (!notice || notice->parent != panel)
            return ::testing::AssertionFailure() << "not over the panel";
        if (tk::GetCtrlByName(noticePanel, "NT_SHOW_AGAIN") <= 0)
            return ::testing::AssertionFailure() << "not the LED button notice";
        return ::testing::AssertionSuccess();
    }
};

TEST_F(LedButtonOffTest, TheUnitsRefusalShowsTheLedButtonNotice) {
    StartAndWaitForRows();
    EXPECT_TRUE(NoticeShownFor(program_->panel()));
}

}  // namespace
}  // namespace programtest
