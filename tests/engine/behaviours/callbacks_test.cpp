// Deferred actions and the panel-level handlers that binding installs.
#include <algorithm>
#include <string>
#include <vector>

#include "behaviours_fixture.h"

namespace {

using behaviourstest::BehavioursTest;

// Actions and replies end as popups that the pool and the user interface bring up later, so the
// tests start something, let RunUiUntil drain both sides and only then read what fe_ recorded.
class CallbacksTest : public BehavioursTest {
  protected:
    // Joins title and text with a bar, so one comparison covers both, in the order the popups came
    // up.
    std::vector<std::string> PopupTexts() {
        std::vector<std::string> texts;
        for (const auto& p : fe_->shown()) texts.push_back(p.title + "|" + p.text);
        return texts;
    }
    // Work from the pool may reach the user thread and the other way round, so both are drained
    // twice. The first runUntil stops as soon as `shown` popups are there; the second has a
    // condition that never holds and runs out its limit, which lets one popup too many show
    // itself. With 0 the first wait ends at once and only that last stretch can reveal an unwanted
    // popup.
    void RunUiUntil(std::size_t shown) {
        tk::WaitForPool();
        fe_->runUntil([&] { return fe_->shown().size() >= shown; }, 2000);
        tk::WaitForPool();
        fe_->runUntil([] { return false; }, 50);
    }
};

// Each control has a default of its own, so a popup's text tells which control the action read.
constexpr char kTexts[] =
    R"({"id": 1, "name": "T1", "kind": "string", "type": "text", "default": "one"},
       {"id": 2, "name": "T2", "kind": "string", "type": "text", "default": "two"},
       {"id": 3, "name": "T3", "kind": "string", "type": "text", "default": "three"})";

TEST_F(CallbacksTest, InfoActionShowsTheControlsTextOnTheUserThread) {
    AddDefinition("TEXTS.uir", kTexts);
    const int panel = Bind("TEXTS.uir");
    engine::RunDeferredAction(context_, panel, 1, Id(panel, "T2"), 0);
    RunUiUntil(1);
    EXPECT_EQ(PopupTexts(), std::vector<std::string>{"Info|two"});
    // The slot is given back once the action is done; one left busy would be lost to later
    // actions.
    EXPECT_EQ(engine::DeferredSlots(context_)[0].busy, 0);
}

TEST_F(CallbacksTest, ThirdActionWithinThePauseReplacesSlotZero) {
    // Long enough that all three actions are requested before the first pause ends; with the
    // fixture's 20 the first slot could be free again in time.
    context_.deferredPauseMs.store(300);
    AddDefinition("TEXTS.uir", kTexts);
    const int panel = Bind("TEXTS.uir");
    for (const char* name : {"T1", "T2", "T3"})
        engine::RunDeferredAction(context_, panel, 1, Id(panel, name), 0);
    RunUiUntil(3);
    auto texts = PopupTexts();
    std::sort(texts.begin(), texts.end());
    // T1 takes slot 0 and T2 slot 1; T3 finds both busy and overwrites slot 0. The run started for
    // T1 still takes place and reads the slot only after its pause, so "three" shows twice and
    // "one" not at all. The texts are sorted because the order of the runs is not part of the
    // rule.
    EXPECT_EQ(texts, (std::vector<std::string>{"Info|three", "Info|three", "Info|two"}));
}

TEST_F(CallbacksTest, ActionForAControlThatIsGoneShowsNothing) {
    AddDefinition("TEXTS.uir", kTexts);
    const int panel = Bind("TEXTS.uir");
    // No control of the panel has the id 999; the next call has a real control but an action
    // number that shows nothing.
    engine::RunDeferredAction(context_, panel, 1, 999, 0);
    engine::RunDeferredAction(context_, panel, 7, Id(panel, "T1"), 0);
    RunUiUntil(0);
    EXPECT_TRUE(fe_->shown().empty());
    // An action that finds nothing to show must free its slot all the same.
    EXPECT_EQ(engine::DeferredSlots(context_)[0].busy + engine::DeferredSlots(context_)[1].busy, 0);
}

TEST_F(CallbacksTest, LedClosedNoticeUnlessSuppressed) {
    std::vector<std::pair<std::string, int>> opened;
    // Records the file and the parent instead of opening a panel, which lets the test count the
    // requests.
    context_.neighbours.shell.openPopup = [&](const std::string& file, int parent) {
        opened.emplace_back(file, parent);
        return 1;
    };
    AddDefinition("TEXTS.uir", kTexts);
    const int panel = Bind("TEXTS.uir");
    // A "BX" reply plays action 2 on the product panel.
    engine::DispatchLine(context_, "BX");
    RunUiUntil(0);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::make_pair(std::string("DialogLEDClose.uir"), panel));

    // The list is not cleared in between, so a size still at 1 after the same reply means no
    // second notice.
    context_.ledClosedSuppressed.store(1);
    engine::DispatchLine(context_, "BX");
    RunUiUntil(0);
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(CallbacksTest, ResizeSwitchGrowsAndShrinksThePanel) {
    AddDefinition("RESIZE.uir",
                  R"({"id": 1, "name": "RESIZE_V_920", "kind": "binary_switch", "type": "int"},
                     {"id": 2, "name": "RESIZE_H_50", "kind": "toggle_button", "type": "int"},
                     {"id": 3, "name": "RESIZE_V_10", "kind": "numeric", "type": "int"})");
    const int panel = Bind("RESIZE.uir");
    const long long width = tk::GetPanelAttrInt(panel, tk::Attr::Width);
    const long long height = tk::GetPanelAttrInt(panel, tk::Attr::Height);
    // The value is set before the commit, because the handler goes by it: 1 adds the amount in the
    // control's name, 0 takes it off again. V changes the width and H the height.
    auto press = [&](const char* name, int value) {
        tk::SetCtrlVal(panel, Id(panel, name), value);
        tk::CallCtrlCallback(panel, Id(panel, name), tk::EVENT_COMMIT, 0, 0);
    };
    press("RESIZE_V_920", 1);
    EXPECT_EQ(tk::GetPanelAttrInt(panel, tk::Attr::Width), width + 920);
    press("RESIZE_H_50", 1);
    EXPECT_EQ(tk::GetPanelAttrInt(panel, tk::Attr::Height), height + 50);
    // Only the width goes back; the 50 added to the height by the other switch must stay.
    press("RESIZE_V_920", 0);
    EXPECT_EQ(tk::GetPanelAttrInt(panel, tk::Attr::Width), width);
    // A numeric is no switch: its name fits the pattern, yet neither dimension may change.
    press("RESIZE_V_10", 1);
    EXPECT_EQ(tk::GetPanelAttrInt(panel, tk::Attr::Width), width);
    EXPECT_EQ(tk::GetPanelAttrInt(panel, tk::Attr::Height), height + 50);
}

TEST_F(CallbacksTest, BrowseFileRecordsIntoTheChosenFile) {
    std::string answer;
    // An empty answer plays the cancelled dialog and returns 0. The hook reads `answer` at each
    // call, so setting it later turns the next press into a real choice.
    context_.neighbours.log.chooseNewFile = [&](std::string& path) {
        path = answer;
        return answer.empty() ? 0 : 1;
    };
    AddDefinition("BROWSE.uir",
                  R"({"id": 1, "name": "BROWSE_FILE", "kind": "check_box", "type": "int"})");
    const int panel = Bind("BROWSE.uir");
    const int box = Id(panel, "BROWSE_FILE");
    auto press = [&](int value) {
        tk::SetCtrlVal(panel, box, value);
        tk::CallCtrlCallback(panel, box, tk::EVENT_COMMIT, 0, 0);
    };
    press(1);  // cancelled
    EXPECT_EQ(context_.commandLogMode.load(), engine::CommandLog::Off);
    EXPECT_FALSE(engine::CommandLogPath(context_));
    answer = "/tmp/chosen.csv";
    press(1);
    // A file the operator picks is recorded as Plain, not as Stamped.
    EXPECT_EQ(context_.commandLogMode.load(), engine::CommandLog::Plain);
    ASSERT_TRUE(engine::CommandLogPath(context_));
    EXPECT_EQ(*engine::CommandLogPath(context_), answer);
    press(0);
    EXPECT_EQ(context_.commandLogMode.load(), engine::CommandLog::Off);
    // Switching off drops the path too, not just the mode.
    EXPECT_FALSE(engine::CommandLogPath(context_));
}

TEST_F(CallbacksTest, ClosingTheLinkClosesTheAccessoriesInOrder) {
    std::vector<std::string> calls;
    engine::Neighbours& e = context_.neighbours;
    // Each hook leaves its own word, so the one comparison below checks the order and that none is
    // called twice or left out.
    e.accessories.closeScan = [&] { calls.push_back("scan"); };
    e.accessories.stopSpectrum = [&] { calls.push_back("stop"); };
    e.log.forgetFiles = [&] { calls.push_back("list"); };
    e.accessories.closeActiveSpectrum = [&] { calls.push_back("run"); };
    engine::CloseAccessories(context_);
    EXPECT_EQ(calls, (std::vector<std::string>{"scan", "stop", "list", "run"}));
}

}  // namespace
