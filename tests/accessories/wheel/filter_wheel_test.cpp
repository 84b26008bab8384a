// The wheel sub-panel over the product panel's placeholder, driven against
// the stand-in wheel library: slots, moves, read-back, the wheel's faults,
// a missing library, binding again and closing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "accessories/filter_wheel.h"
#include "panels/headless.h"
#include "panels/toolkit.h"
#include "tests/support/program_folder.h"
#include "tests/support/wait.h"

namespace {

using accessories::FilterWheel;
using testsupport::WaitFor;

class FilterWheelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("QNL_WHEEL_LOG", log_.c_str(), 1);
        setenv("QNL_WHEEL_MOVE_MS", "20", 1);
        unsetenv("QNL_WHEEL_STANDIN");
        unsetenv("QNL_WHEEL_SLOT");
        auto fe = std::make_unique<tk::HeadlessFrontEnd>();
        // The toolkit takes ownership of the front end below. This plain pointer is kept only to
        // read the popups, and must not be used after tk::Close.
        fe_ = fe.get();
        ASSERT_EQ(tk::Init(std::move(fe), std::string(QNL_BIN_DIR) + "/definitions"), 0);
        panel_ = tk::LoadPanel(0, "DINAMIC_LEDS_WHELL.UIR", 1);
        space_ = tk::GetCtrlByName(panel_, "WHELL_SPACE");
        ASSERT_GT(space_, 0);
        accessories::InitFilterWheel(wheel_);
    }

    void TearDown() override {
        // The wheel is closed while the toolkit that holds its sub-panel is still up. The test
        // that closes the wheel itself comes through here too, so closing twice has to work.
        accessories::CloseFilterWheel(wheel_);
        tk::Close();
        for (const char* v :
             {"QNL_WHEEL_LOG", "QNL_WHEEL_MOVE_MS", "QNL_WHEEL_STANDIN", "QNL_WHEEL_SLOT"})
            unsetenv(v);
    }

    // The calls the library received, one line each.
    std::vector<std::string> Calls() const {
        // The log is read afresh on each call. A log that was never created gives an empty list,
        // which is what the test without a library expects.
        std::vector<std::string> lines;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    bool Called(const std::string& line) const {
        const auto calls = Calls();
        return std::find(calls.begin(), calls.end(), line) != calls.end();
    }
    bool MovedAtAll() const {
        for (const auto& line : Calls())
            if (line.rfind("EFWSetPosition", 0) == 0) return true;
        return false;
    }
    // The operator picks item `index` of the slot selector.
    void Choose(int index) { tk::OperatorSetIndex(wheel_.subPanel, wheel_.slotSelector, index); }
    // Where the wheel stands once it has stopped turning; -1 when it does not say.
    int StoppedAt() {
        int slot = -1;
        // A move goes on after the call that starts it, and until it ends the library does not
        // answer kWheelOk, so the position is asked for repeatedly.
        WaitFor([&] {
            return wheel_.entries.getPosition(wheel_.wheelId.load(), &slot) ==
                   accessories::kWheelOk;
        });
        return slot;
    }
    std::vector<tk::ShownPopup> Shown() const { return fe_->shown(); }

    // The log's path is built from this folder, and members are initialised in the order they are
    // declared, so the folder has to stay above it.
    testsupport::ProgramFolder folder_{testsupport::TestFolderName("qnl_wheel_"),
                                       testsupport::ProgramFolder::Definitions::None};
    const std::string log_ = (folder_.path() / "wheel.log").string();
    tk::HeadlessFrontEnd* fe_ = nullptr;
    int panel_ = 0, space_ = 0;
    FilterWheel wheel_;
};

TEST_F(FilterWheelTest, SubPanelLiesOverThePlaceholderWithFiveSlots) {
    ASSERT_EQ(accessories::OpenWheelPanel(wheel_, panel_, space_), 1);
    const int sub = wheel_.subPanel;
    EXPECT_EQ(tk::GetPanelParent(sub), panel_);
    // The expected rectangle is read from the placeholder itself, so the test still holds when the
    // definition moves or resizes it.
    for (tk::Attr a : {tk::Attr::Top, tk::Attr::Left, tk::Attr::Width, tk::Attr::Height})
        EXPECT_EQ(tk::GetPanelAttrInt(sub, a), tk::GetCtrlAttrInt(panel_, space_, a));
    EXPECT_EQ(tk::GetPanelAttrInt(sub, tk::Attr::Visible), 1);
    ASSERT_EQ(tk::GetNumListItems(sub, wheel_.slotSelector), 5);
    for (int i = 0; i < 5; ++i) {
        std::string label;
        tk::Value value;
        tk::GetLabelFromIndex(sub, wheel_.slotSelector, i, label);
        tk::GetValueFromIndex(sub, wheel_.slotSelector, i, value);
        EXPECT_EQ(label, "Slot " + std::to_string(i));
        // Labels and values both count from 0: item 3 reads "Slot 3" and carries the value 3, the
        // number later seen in EFWSetPosition.
        EXPECT_EQ(std::get<long long>(value), i);
    }
    EXPECT_TRUE(Shown().empty());
}

TEST_F(FilterWheelTest, ChoosingSlot3MovesTheFirstOfTwoWheelsThere) {
    setenv("QNL_WHEEL_STANDIN", "two", 1);
    ASSERT_EQ(accessories::OpenWheelPanel(wheel_, panel_, space_), 1);
    EXPECT_EQ(wheel_.wheelId.load(), 7);
    Choose(3);
    // There is no wait here: the move command has to be in the log by the time the operator's
    // action returns. Only the turning takes longer, which StoppedAt allows for.
    EXPECT_TRUE(Called("EFWSetPosition 7 3"));
    EXPECT_FALSE(Called("EFWOpen 8"));
    EXPECT_EQ(StoppedAt(), 3);
}

TEST_F(FilterWheelTest, AWheelAtSlot2ShowsSlot2WhenThePanelOpens) {
    setenv("QNL_WHEEL_SLOT", "2", 1);
    ASSERT_EQ(accessories::OpenWheelPanel(wheel_, panel_, space_), 1);
    // The start value is no slot, so a read that fails cannot pass for a position.
    int value = -1;
    tk::GetCtrlVal(wheel_.subPanel, wheel_.slotSelector, value);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(tk::GetCtrlIndex(wheel_.subPanel, wheel_.slotSelector), 2);
}

struct FaultCase {
    const char* mode;
    std::vector<std::pair<std::string, std::string>> messages;
};

TEST_F(FilterWheelTest, AWheelThatIsMissingOrDoesNotAnswerIsReportedAndNeverMoved) {
    const std::vector<FaultCase> cases = {
        {"none", {{"Whell Problem", "Whell not found.\r\nPlease connect the whell"}}},
        {"no-id", {{"Whell Problem", "Whell problem\r\nPlease check the whell."}}},
        {"no-property",
         {{"Whell Problem", "Whell problem\r\nGetProperty."}, {"", "ID1=7,Status=7"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        setenv("QNL_WHEEL_STANDIN", c.mode, 1);
        // The cases share one wheel and one front end, so the popups of the case before are
        // dropped. The log is not cleared, which makes the check for moves cover the earlier cases
        // as well.
        fe_->clearShown();
        // The result 0 means that no wheel was opened, although the sub-panel has been built.
        EXPECT_EQ(accessories::OpenWheelPanel(wheel_, panel_, space_), 0);
        std::vector<std::pair<std::string, std::string>> shown;
        for (const auto& p : Shown()) shown.emplace_back(p.title, p.text);
        EXPECT_EQ(shown, c.messages);
        // The panel is there, its slots move nothing.
        EXPECT_EQ(tk::GetNumListItems(wheel_.subPanel, wheel_.slotSelector), 5);
        Choose(3);
        EXPECT_FALSE(MovedAtAll());
        EXPECT_EQ(wheel_.opened.load(), 0);
    }
}

TEST_F(FilterWheelTest, AMoveTheWheelRefusesIsNotReported) {
    setenv("QNL_WHEEL_STANDIN", "stuck", 1);
    ASSERT_EQ(accessories::OpenWheelPanel(wheel_, panel_, space_), 1);
    Choose(4);
    // The command did reach the library. The refusal shows only in the wheel staying at slot 0,
    // with no popup.
    EXPECT_TRUE(Called("EFWSetPosition 7 4"));
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(StoppedAt(), 0);
}

TEST_F(FilterWheelTest, WithoutTheLibraryThePanelShowsAndNothingElseHappens) {
    // The name has to be changed before OpenWheelPanel, which loads the library by it.
    wheel_.libraryName = "EFW_absent";
    EXPECT_EQ(accessories::OpenWheelPanel(wheel_, panel_, space_), 0);
    EXPECT_GT(wheel_.subPanel, 0);
    EXPECT_EQ(tk::GetPanelAttrInt(wheel_.subPanel, tk::Attr::Visible), 1);
    EXPECT_EQ(tk::GetNumListItems(wheel_.subPanel, wheel_.slotSelector), 5);
    Choose(3);
    EXPECT_TRUE(Shown().empty());
    EXPECT_TRUE(Calls().empty());
    EXPECT_FALSE(wheel_.library);
}

TEST_F(FilterWheelTest, BindingAgainReplacesTheSubPanelAndReadsTheWheelAgain) {
    ASSERT_EQ(accessories::OpenWheelPanel(wheel_, panel_, space_), 1);
    const int first = wheel_.subPanel;
    Choose(1);
    // The wheel must have stopped before the panel is bound again, since a turning wheel gives no
    // position to read back.
    ASSERT_EQ(StoppedAt(), 1);
    ASSERT_EQ(accessories::OpenWheelPanel(wheel_, panel_, space_), 1);
    EXPECT_FALSE(tk::PanelExists(first));
    // Comparing the whole list of children shows that the new sub-panel replaced the old one and
    // was not stacked on top of it.
    EXPECT_EQ(tk::ChildPanels(panel_), std::vector<int>{wheel_.subPanel});
    EXPECT_EQ(tk::GetCtrlIndex(wheel_.subPanel, wheel_.slotSelector), 1);
}

TEST_F(FilterWheelTest, ClosingClosesTheWheelAndTheSlotsMoveNothingAfter) {
    ASSERT_EQ(accessories::OpenWheelPanel(wheel_, panel_, space_), 1);
    accessories::CloseFilterWheel(wheel_);
    EXPECT_TRUE(Called("EFWClose 7"));
    EXPECT_EQ(wheel_.opened.load(), 0);
    EXPECT_FALSE(wheel_.library);
    Choose(2);
    // Nothing was chosen before the close, so any move in the log could only come from the choice
    // just made.
    EXPECT_FALSE(MovedAtAll());
}

}  // namespace
