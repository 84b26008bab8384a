// LED rows built at run time next to the "LED_LEFTPIX" anchor.
#include <string>

#include "behaviours_fixture.h"

namespace {

using behaviourstest::BehavioursTest;

// The expected positions below start from this anchor's left 10, top 75 and width 600.
constexpr char kAnchor[] =
    R"({"id": 1, "name": "LED_LEFTPIX", "kind": "text_message", "type": "text",
        "left": 10, "top": 75, "width": 600, "height": 20, "hidden": true})";

// Gives the tests a product panel with an anchor and lets them read controls by name, since the
// ids of generated controls are not known beforehand.
class LedRowsTest : public BehavioursTest {
  protected:
    // Binds a product panel holding the anchor (and `extra` controls), 200 wide.
    int Product(const std::string& extra = "") {
        // `extra` is put straight behind the anchor's definition, so it has to begin with a comma.
        AddDefinition("LEDS.uir", std::string(kAnchor) + extra);
        const int panel = Bind("LEDS.uir");
        // Narrower than the rows need (one LED already takes 347), so the panel has to grow for
        // the width checks to pass.
        tk::SetPanelAttribute(panel, tk::Attr::Width, 200LL);
        // Comes after the width is set: it copies the panel's present size into the chooser, which
        // applies the grown width.
        AttachProduct(panel);
        return panel;
    }

    long long Attr(int panel, const std::string& name, tk::Attr a) {
        return tk::GetCtrlAttrInt(panel, Id(panel, name), a);
    }
    std::string Text(int panel, const std::string& name, tk::Attr a) {
        return tk::GetCtrlAttrText(panel, Id(panel, name), a);
    }
    std::string Value(int panel, const std::string& name) {
        std::string v;
        tk::GetCtrlVal(panel, Id(panel, name), v);
        return v;
    }
};

// One LED count with the values that depend on it; sizes, spacing and captions follow the same
// rule for every count and are worked out in the test.
struct RowCase {
    int n;
    int firstSlideLeft;
    int panelWidth;
    std::string template_;
};

class LedRowTest : public LedRowsTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(LedRowTest, BuildsRowsNamesPositionsAndTemplate) {
    const RowCase& c = GetParam();
    const int panel = Product();
    ASSERT_EQ(engine::AddLedRows(ledRows_, panel, c.n), 1);

    for (int i = 0; i < c.n; ++i) {
        // A single LED has bare names; from two on the index starts at _0.
        const std::string suffix = c.n == 1 ? "" : "_" + std::to_string(i);
        const std::string slide = "P_F_INW" + suffix;
        const std::string button = "1_P_F_INW" + suffix;
        // Slides stand 113 apart: with twelve LEDs the last is at 49 + 11 * 113 = 1292.
        EXPECT_EQ(Attr(panel, slide, tk::Attr::Left), c.firstSlideLeft + 113 * i) << slide;
        EXPECT_EQ(Attr(panel, slide, tk::Attr::Top), 75);
        EXPECT_EQ(Attr(panel, slide, tk::Attr::Width), 13);
        EXPECT_EQ(Attr(panel, slide, tk::Attr::Height), 300);
        EXPECT_EQ(Attr(panel, slide, tk::Attr::Kind), static_cast<long long>(tk::Kind::Slide));
        EXPECT_EQ(Attr(panel, slide, tk::Attr::DataType),
                  static_cast<long long>(tk::ValueType::Float));
        EXPECT_EQ(Text(panel, slide, tk::Attr::LabelText), "Power" + suffix);
        EXPECT_EQ(tk::GetCtrlAttrDouble(panel, Id(panel, slide), tk::Attr::MaxValue), 100.0);

        // The button is wider than its slide and starts 35 to the left of it: with three LEDs the
        // first slide is at 110 and its button at 75.
        EXPECT_EQ(Attr(panel, button, tk::Attr::Left), c.firstSlideLeft - 35 + 113 * i) << button;
        // The slide ends at 75 + 300 = 375, so its button at 420 leaves 45 between them.
        EXPECT_EQ(Attr(panel, button, tk::Attr::Top), 75 + 345);
        EXPECT_EQ(Attr(panel, button, tk::Attr::Width), 78);
        EXPECT_EQ(Attr(panel, button, tk::Attr::Height), 28);
        EXPECT_EQ(Attr(panel, button, tk::Attr::LabelVisible), 0);
        EXPECT_EQ(Attr(panel, button, tk::Attr::OnColor), 0x64FF00);
        EXPECT_EQ(Attr(panel, button, tk::Attr::OffColor), 0xBFBFBF);
        // Indexes 0 to 10 get F1 to F11. From 11 on the letter is the character 54 + i: 65 is A
        // for the twelfth button, 76 is L for the one with index 22.
        const std::string caption =
            i < 11 ? "On / Off (F" + std::to_string(i + 1) + ")"
                   : std::string("On/Off(Ctrl") + static_cast<char>(54 + i) + ")";
        // Splits at the same index as the caption, so the key shown on a button is the key that
        // works it.
        const int key = i < 11 ? tk::FunctionKey(i + 1) : tk::CtrlKey(static_cast<char>(54 + i));
        EXPECT_EQ(Text(panel, button, tk::Attr::OnText), caption);
        EXPECT_EQ(Text(panel, button, tk::Attr::OffText), caption);
        EXPECT_EQ(Attr(panel, button, tk::Attr::ShortcutKey), key) << button;
    }
    // The hidden text control holds the template that the two "All" buttons go by.
    EXPECT_EQ(Value(panel, "B_OUD_5"), c.template_);
    EXPECT_EQ(Attr(panel, "B_OUD_5", tk::Attr::Visible), 0);
    EXPECT_EQ(tk::GetPanelAttrInt(panel, tk::Attr::Width), c.panelWidth);

    // A single LED has no group to switch, so neither "All" button is made.
    const bool all = c.n > 1;
    EXPECT_EQ(engine::FindPanelControl(panel, "B_OTH_5_1") > 0, all);
    EXPECT_EQ(engine::FindPanelControl(panel, "B_OTH_5_0") > 0, all);
    if (all) {
        const std::string last = "1_P_F_INW_" + std::to_string(c.n - 1);
        // Both stand under the last LED's button. That one ends at 420 + 28 = 448, "On All"
        // follows at 460 and "Off All" at 498.
        const long long xa = Attr(panel, last, tk::Attr::Left);
        EXPECT_EQ(Attr(panel, "B_OTH_5_1", tk::Attr::Left), xa);
        EXPECT_EQ(Attr(panel, "B_OTH_5_1", tk::Attr::Top), 75 + 385);
        EXPECT_EQ(Text(panel, "B_OTH_5_1", tk::Attr::LabelText), "On All");
        EXPECT_EQ(Attr(panel, "B_OTH_5_0", tk::Attr::Top), 75 + 423);
        EXPECT_EQ(Text(panel, "B_OTH_5_0", tk::Attr::LabelText), "Off All");
    }
}

// Each name ends in a semicolon and one more closes the list: for 2 it is
// "ON=1_P_F_INW_0;1_P_F_INW_1;;VA1=". It always writes an index, so it does not fit a single LED,
// whose template is spelled out where it is needed.
std::string GroupText(int n) {
    std::string t = "ON=";
    for (int i = 0; i < n; ++i) t += "1_P_F_INW_" + std::to_string(i) + ";";
    return t + ";VA1=";
}

// The panel must reach 5 past the right edge of the last button, which is 78 wide: for twelve LEDs
// 14 + 11 * 113 + 78 + 5 = 1340, where 14 is the first button's left, 49 - 35.
INSTANTIATE_TEST_SUITE_P(Counts, LedRowTest,
                         ::testing::Values(
                             // One LED: centred in the anchor plus 39; names without an index.
                             RowCase{1, 10 + 250 + 39, 299 - 35 + 78 + 5, "ON=1_P_F_INW;;VA1="},
                             // The worked example: slides at 110, 223, 336; panel at least 384.
                             RowCase{3, 110, 384, GroupText(3)},
                             // Wider than the anchor: starts at L + 39; twelfth button is Ctrl+A.
                             RowCase{12, 49, 14 + 11 * 113 + 78 + 5, GroupText(12)},
                             // The longest row: every control it makes fills the record.
                             RowCase{engine::kDynamicMaxLeds, 49,
                                     14 + (engine::kDynamicMaxLeds - 1) * 113 + 78 + 5,
                                     GroupText(engine::kDynamicMaxLeds)}));

TEST_F(LedRowsTest, ACountPastTheLongestRowIsRefusedWithAMessage) {
    // A garbled identification such as "V0_3_2000" must not build (or freeze on) a huge row.
    for (const int n : {engine::kDynamicMaxLeds + 1, 2000, 2147483647}) {
        const int panel = Product();
        // Popups add up over the rounds; without this the count of one would hold for the first
        // round only.
        fe_->clearShown();
        // The count has to be refused before anything is worked out from it: 113 times the largest
        // int no longer fits an int.
        EXPECT_EQ(engine::AddLedRows(ledRows_, panel, n), 0) << n;
        ASSERT_EQ(fe_->shown().size(), 1u) << n;
        EXPECT_EQ(fe_->shown()[0].title, "Error occured");
        EXPECT_EQ(fe_->shown()[0].text,
                  "The device reports " + std::to_string(n) + " LEDs\nAt most 23 can be shown");
        // FindPanelControl gives a positive id for a control that exists. Neither the first slide
        // nor the template may be there, so nothing was built halfway.
        EXPECT_LE(engine::FindPanelControl(panel, "P_F_INW_0"), 0);
        EXPECT_LE(engine::FindPanelControl(panel, "B_OUD_5"), 0);
        tk::DiscardPanel(panel);
    }
}

TEST_F(LedRowsTest, AFullRecordStillSetsUpEveryNewButton) {
    // Builds on earlier panels can fill the record; the new row must still be complete.
    while (ledRows_.createdCtrls.push_back(0)) {
    }
    const int panel = Product();
    // None of the new ids fits into the full record, so captions, shortcuts and ranges must not
    // depend on a control being listed there.
    ASSERT_EQ(engine::AddLedRows(ledRows_, panel, 3), 1);
    EXPECT_EQ(Value(panel, "B_OUD_5"), GroupText(3));
    EXPECT_EQ(Text(panel, "1_P_F_INW_2", tk::Attr::OnText), "On / Off (F3)");
    EXPECT_EQ(Attr(panel, "1_P_F_INW_2", tk::Attr::ShortcutKey), tk::FunctionKey(3));
    EXPECT_EQ(tk::GetCtrlAttrDouble(panel, Id(panel, "P_F_INW_2"), tk::Attr::MaxValue), 100.0);
}

TEST_F(LedRowsTest, AllButtonsMoveBesideAnOccupyingControl) {
    // 3 LEDs: "On All" would sit at (301, 460).
    const int panel = Product(
        R"(, {"id": 2, "name": "BLOCK", "kind": "numeric", "type": "int",
              "left": 320, "top": 465, "width": 50, "height": 20})");
    ASSERT_EQ(engine::AddLedRows(ledRows_, panel, 3), 1);
    // The blocking control ends at 320 + 50 = 370, and the buttons go 10 to the right of that.
    EXPECT_EQ(Attr(panel, "B_OTH_5_1", tk::Attr::Left), 380);
    // "Off All" at 498 would clear the blocking control, which ends at 485, but it moves along so
    // the pair stays in one column.
    EXPECT_EQ(Attr(panel, "B_OTH_5_0", tk::Attr::Left), 380);
    // The panel has to grow for the moved pair as well: 380 plus the button's 78 and the margin of
    // 5.
    EXPECT_GE(tk::GetPanelAttrInt(panel, tk::Attr::Width), 380 + 83);
}

TEST_F(LedRowsTest, ExistingControlKeepsItsSettings) {
    const int panel = Product(
        R"(, {"id": 2, "name": "P_F_INW_0", "kind": "slide", "type": "int",
              "left": 5, "top": 5, "width": 20, "height": 100, "max": 4095})");
    ASSERT_EQ(engine::AddLedRows(ledRows_, panel, 2), 1);
    const int kept = Id(panel, "P_F_INW_0");
    // The build looks for the name first and takes over what it finds, with its id, range and
    // type; only the missing P_F_INW_1 is made with the usual range of 100.
    EXPECT_EQ(kept, 2);
    EXPECT_EQ(tk::GetCtrlAttrInt(panel, kept, tk::Attr::MaxValue), 4095);
    EXPECT_EQ(tk::GetCtrlAttrInt(panel, kept, tk::Attr::DataType),
              static_cast<long long>(tk::ValueType::Int));
    EXPECT_EQ(tk::GetCtrlAttrDouble(panel, Id(panel, "P_F_INW_1"), tk::Attr::MaxValue), 100.0);
}

TEST_F(LedRowsTest, SecondBuildCreatesNothingAndKeepsTheTemplate) {
    const int panel = Product();
    ASSERT_EQ(engine::AddLedRows(ledRows_, panel, 2), 1);
    const std::size_t count = ledRows_.createdCtrls.size();
    // A text the build would never write itself, so a template written again would show.
    tk::SetCtrlVal(panel, Id(panel, "B_OUD_5"), "operator text");
    ASSERT_EQ(engine::AddLedRows(ledRows_, panel, 2), 1);
    EXPECT_EQ(ledRows_.createdCtrls.size(), count);
    EXPECT_EQ(Value(panel, "B_OUD_5"), "operator text");
}

// A device that comes back with another LED count gets rows for that count
// only: no old row left bound beside the new ones, and the group template
// covers every new button.
TEST_F(LedRowsTest, AnotherCountReplacesTheRows) {
    struct Change {
        int from, to;
    };
    // Going to or from one LED also changes the names between bare and indexed, so rows cannot be
    // matched by name alone.
    for (const Change c : {Change{2, 4}, Change{4, 1}, Change{1, 3}}) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        const int panel = Product();
        // Every round has a new panel but shares ledRows_; without the reset the record would
        // still hold the controls of the round before and the last count would be wrong.
        engine::InitDynamicControls(ledRows_);
        ASSERT_EQ(engine::AddLedRows(ledRows_, panel, c.from), 1);
        ASSERT_EQ(engine::AddLedRows(ledRows_, panel, c.to), 1);
        int slides = 0, buttons = 0;
        for (int id = tk::GetFirstCtrl(panel); id != 0; id = tk::GetNextCtrl(panel, id)) {
            const std::string name = tk::GetCtrlConstantName(panel, id);
            // rfind with position 0 tests only the start of the name, so the slides' count leaves
            // out the buttons, which begin with "1_". Each comparison adds 0 or 1.
            slides += name.rfind("P_F_INW", 0) == 0;
            buttons += name.rfind("1_P_F_INW", 0) == 0;
        }
        EXPECT_EQ(slides, c.to);
        EXPECT_EQ(buttons, c.to);
        EXPECT_EQ(Value(panel, "B_OUD_5"), c.to == 1 ? "ON=1_P_F_INW;;VA1=" : GroupText(c.to));
        EXPECT_EQ(engine::FindPanelControl(panel, "B_OTH_5_1") > 0, c.to > 1);
        // A slide and a button for each LED, the template, and from two LEDs on the two "All"
        // buttons: 4 LEDs make 11, a single one makes 3.
        EXPECT_EQ(ledRows_.createdCtrls.size(),
                  static_cast<std::size_t>(2 * c.to + (c.to > 1 ? 3 : 1)));
    }
}

TEST_F(LedRowsTest, ClosingLinesShowEveryLedButtonOff) {
    const int panel = Product(
        R"(, {"id": 2, "name": "1_I_D_INR_0", "kind": "toggle_button", "type": "int"},
             {"id": 3, "name": "2_ALL", "kind": "toggle_button", "type": "int"})");
    ASSERT_EQ(engine::AddLedRows(ledRows_, panel, 2), 1);
    for (const char* name : {"1_P_F_INW_0", "1_P_F_INW_1", "1_I_D_INR_0", "2_ALL"})
        tk::SetCtrlVal(panel, Id(panel, name), 1);
    // The test does not bind again after adding the rows, yet the generated buttons must go off
    // just like the one the panel defines.
    engine::ShowLedsOff(context_.mainBinding);
    for (const char* name : {"1_P_F_INW_0", "1_P_F_INW_1", "1_I_D_INR_0"})
        EXPECT_EQ(Value(panel, name), "0") << name;
    // The pause switch is no LED: it stays as the operator left it.
    EXPECT_EQ(Value(panel, "2_ALL"), "1");
}

TEST_F(LedRowsTest, NoAnchorBuildsNothingSilently) {
    AddDefinition("PLAIN.uir", R"({"id": 1, "name": "X", "kind": "numeric", "type": "int"})");
    const int panel = Bind("PLAIN.uir");
    // A panel without the anchor is an ordinary panel: the result is 0 as for a bad count, but no
    // message comes up.
    EXPECT_EQ(engine::AddLedRows(ledRows_, panel, 3), 0);
    EXPECT_LE(engine::FindPanelControl(panel, "P_F_INW_0"), 0);
    EXPECT_TRUE(fe_->shown().empty());
}

TEST_F(LedRowsTest, NoLedsShowsTheMessage) {
    const int panel = Product();
    EXPECT_EQ(engine::AddLedRows(ledRows_, panel, 0), 0);
    ASSERT_EQ(fe_->shown().size(), 1u);
    EXPECT_EQ(fe_->shown()[0].title, "Error occured");
    EXPECT_EQ(fe_->shown()[0].text, "No DAC\nCheck switch power on");
    // Asks for the bare name, the one a row of a single LED would have.
    EXPECT_LE(engine::FindPanelControl(panel, "P_F_INW"), 0);
}

TEST_F(LedRowsTest, IdentificationBindsTheRowsAndAsksForNames) {
    const int panel = Product();
    // The follow-up takes the number of LEDs from here, so it is stored first.
    context_.channelCount.store(3);
    engine::IdentificationFollowUp(context_);
    // Held while the table is read, because binding rebuilds the tables under the same lock.
    std::lock_guard lock(context_.mainBinding.tablesLock);
    const engine::Binding& b = context_.mainBinding;
    bool power = false;
    for (const engine::CommandEntry& in : b.inTable) {
        if (in.letter != 'P') continue;
        power = true;
        EXPECT_EQ(in.ctrl[0], Id(panel, "P_F_INW_0"));
        EXPECT_EQ(in.ctrl[2], Id(panel, "P_F_INW_2"));
        // Three channels fill places 0 to 2; a 0 marks a place without a control.
        EXPECT_EQ(in.ctrl[3], 0);
    }
    // Without this a table with no P entry would pass, as the loop would have checked nothing.
    EXPECT_TRUE(power);
    const auto lines = Written();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "S:0"), 1);
}

TEST_F(LedRowsTest, AllButtonsSwitchTheWholeGroupThroughTheTemplate) {
    const int panel = Product();
    context_.channelCount.store(3);
    engine::IdentificationFollowUp(context_);
    auto states = [&] {
        std::vector<int> v;
        for (int i = 0; i < 3; ++i) {
            // Neither on nor off, so a read that fails cannot pass for a state.
            int on = -1;
            tk::GetCtrlVal(panel, Id(panel, "1_P_F_INW_" + std::to_string(i)), on);
            v.push_back(on);
        }
        return v;
    };
    // One commit has to reach all three buttons, through the names in the template.
    tk::CallCtrlCallback(panel, Id(panel, "B_OTH_5_1"), tk::EVENT_COMMIT, 0, 0);
    EXPECT_EQ(states(), (std::vector<int>{1, 1, 1}));
    tk::CallCtrlCallback(panel, Id(panel, "B_OTH_5_0"), tk::EVENT_COMMIT, 0, 0);
    EXPECT_EQ(states(), (std::vector<int>{0, 0, 0}));
}

TEST_F(LedRowsTest, SavedValuesReachTheGeneratedControlsAfterIdentification) {
    // Kept in the device's units: 1638 of 4095 is 40 % on the slides.
    WriteConfig("[SAVE]\r\nP_F_INW_1=1638\r\n");
    const int panel = Product();
    context_.channelCount.store(2);
    // P_F_INW_1 does not exist when the panel is bound and comes only with this call, so the saved
    // value has to be applied after the row is built.
    engine::IdentificationFollowUp(context_);
    double v = 0;
    tk::GetCtrlVal(panel, Id(panel, "P_F_INW_1"), v);
    EXPECT_NEAR(v, 40.0, 0.01);
}

}  // namespace
