/*
 * Checks how a panel's port ring lists, opens and refreshes ports, with the port calls replaced by
 * lambdas that log into the same call list the tests read back. The fixture installs those lambdas
 * and writes the configuration before it starts the program, so start-up already runs against
 * them. Operator actions go in through the toolkit, and the tests then compare ring items, panel
 * attributes and the logged calls. The last test skips this fixture and fills a product ring of
 * its own.
 */
#include "program_fixture.h"

namespace {

struct Item {
    std::string label, value;
    bool operator==(const Item&) const = default;
};

// Number values are turned into decimal text, so one comparison covers rings of either value type;
// a value that is neither string nor long long throws from std::get.
std::vector<Item> Items(int panel, int ring) {
    std::vector<Item> out;
    for (int i = 0; i < tk::GetNumListItems(panel, ring); ++i) {
        Item it;
        tk::Value v;
        tk::GetLabelFromIndex(panel, ring, i, it.label);
        tk::GetValueFromIndex(panel, ring, i, v);
        it.value = std::holds_alternative<std::string>(v) ? std::get<std::string>(v)
                                                         : std::to_string(std::get<long long>(v));
        out.push_back(it);
    }
    return out;
}

class PortRingTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        Seams().ListPorts = [] { return std::vector<std::string>{"COM3", "COM7"}; };
        // Only port 3 opens. Any other number, such as 7 for COM7, is logged, returns -1 and
        // leaves open_ unchanged.
        Seams().PortOpen = [this](int n) {
            Record("open " + std::to_string(n));
            if (n != 3) return -1;
            open_ = n;
            return 1;
        };
        Seams().PortNumber = [this] { return open_.load(); };
        Seams().PortClose = [this] { Record("close"), open_ = -1; };
        Seams().MainWorking_InitAllControlsBegin = [this](int) { Record("bind"); };
        Seams().MenuStruct_LoadUIDialog = [this](const std::string& f, int child) {
            Record("dialog " + f + " " + std::to_string(child));
        };
        // Panel 1 of this definition carries its own "PORTCOMBO" ring.
        WriteConfig("[Section]\nKey=GraphUI.uir\n");
        panel_ = Start();
        ring_ = tk::GetCtrlByName(panel_, "PORTCOMBO");
    }

    void Choose(int index) {
        tk::OperatorSetIndex(panel_, ring_, index);
        tk::RunOnUiThreadAndWait([] {});  // the queue is in order: the commit has run
    }

    int panel_ = 0, ring_ = 0;
    std::atomic<int> open_{-1};
};

TEST_F(PortRingTest, TheWindowShrinksToTheRingListingPortsAndRefresh) {
    ASSERT_GT(ring_, 0);
    EXPECT_EQ(tk::GetCtrlAttrInt(panel_, ring_, tk::Attr::Left), 50);
    EXPECT_EQ(tk::GetCtrlAttrInt(panel_, ring_, tk::Attr::Top), 50);
    EXPECT_EQ(tk::GetPanelAttrInt(panel_, tk::Attr::Width), ComboWidth + 50);
    EXPECT_EQ(tk::GetPanelAttrInt(panel_, tk::Attr::Height), ComboHeight + 50);
    const std::vector<Item> expected{{"COM3", "COM3"}, {"COM7", "COM7"}, {"Refresh", "Refresh"}};
    EXPECT_EQ(Items(panel_, ring_), expected);
    EXPECT_EQ(tk::GetCtrlIndex(panel_, ring_), 0);

    // Refresh twice lists each port once, and the full size is still remembered.
    const int fullWidth = PanelX, fullHeight = PanalY;
    // Index 2 is "Refresh", after COM3 at 0 and COM7 at 1. A refresh that appended instead of
    // rebuilding would leave more than three items.
    Choose(2);
    Choose(2);
    EXPECT_EQ(Items(panel_, ring_), expected);
    EXPECT_EQ(tk::GetCtrlAttrInt(panel_, ring_, tk::Attr::TextColor), 0xFF0000);

    Choose(0);  // COM3 opens: the panel comes back at full size and is bound
    Until([&] { return open_ == 3; });
    EXPECT_EQ(tk::GetPanelAttrInt(panel_, tk::Attr::Width), fullWidth);
    EXPECT_EQ(tk::GetPanelAttrInt(panel_, tk::Attr::Height), fullHeight);
    EXPECT_EQ(tk::GetCtrlAttrInt(panel_, ring_, tk::Attr::Left), ComboXLeft);
    auto calls = Calls();
    EXPECT_EQ(calls.back(), "bind");
}

TEST_F(PortRingTest, AFailedOpenColoursTheRingRedAndTheOpenPortIsNotReopened) {
    Choose(1);  // COM7 fails
    EXPECT_EQ(tk::GetCtrlAttrInt(panel_, ring_, tk::Attr::TextColor), 0xFF0000);
    Choose(0);
    // PortNumber now reports 3, the port chosen again, so "open 3" must stay at one entry.
    Choose(0);  // already open: nothing happens
    auto calls = Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "open 3"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "open 7"), 1);
}

TEST_F(PortRingTest, F10OpensTheDebugConsoleAndOtherKeysDoNothing) {
    // Ctrl+F10 goes first, so the single "dialog" entry counted below shows that only the plain
    // key opened the console.
    tk::OperatorKeyPress(panel_, ring_, tk::VKEY_F10 | tk::KEY_CTRL);
    tk::OperatorKeyPress(panel_, ring_, tk::VKEY_F10);
    Until([&] { return !Calls().empty() && Calls().back().rfind("dialog", 0) == 0; });
    auto calls = Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "dialog DebugFile.uir 0"), 1);
    // The ring still stands at index 0, so COM3 is the port that opens.
    tk::OperatorKeyPress(panel_, ring_, tk::VKEY_ENTER | tk::KEY_SHIFT);  // Enter chooses
    Until([&] { return open_ == 3; });
    EXPECT_EQ(open_, 3);
}

TEST_F(ProgramTest, TheProductRingListsTheConfiguredProducts) {
    WriteConfig("[PRODUCT_NAME]\n1=A\nnot an entry\n2=B\n");
    const int panel = Start();
    std::atomic<int> ring{0};
    fe_->post([&] {
        ring = tk::NewCtrl(panel, tk::Kind::Ring, tk::ValueType::Text, "D_S_INN_1", "", 0, 0);
        ComboProductNumber_InitCombo(panel, ring);
    });
    // The id is stored before the ring is filled, so waiting for the id alone could read a partial
    // list. Three items are the "Select Product" entry plus two products; the line without "="
    // adds none.
    ASSERT_TRUE(Until([&] { return ring > 0 && tk::GetNumListItems(panel, ring) == 3; }));
    EXPECT_EQ(Items(panel, ring),
              (std::vector<Item>{{"Select Product", ""}, {"A", "1"}, {"B", "2"}}));
}

}  // namespace
