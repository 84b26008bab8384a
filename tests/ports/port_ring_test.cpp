#include "tests/app/program_fixture.h"

#include <memory>
#include <utility>

#include "link/port.h"
#include "link/receive_ring.h"
#include "ports/port_ring.h"
#include "tests/support/simulator.h"
#include "tests/support/wiring.h"

namespace {

struct Item {
    std::string label, value;
    bool operator==(const Item&) const = default;
};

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
        records_.portRing.services.listPorts = [] { return std::vector<std::string>{"COM3", "COM7"}; };
        records_.portRing.services.openPort = [this](int n) {
            Record("open " + std::to_string(n));
            if (n != 3) return -1;
            open_ = n;
            return 1;
        };
        records_.portRing.services.openPortNumber = [this] { return open_.load(); };
        records_.portRing.services.closePort = [this] { Record("close"), open_ = -1; };
        records_.portRing.services.bindPanel = [this](int) { Record("bind"); };
        // The ring opens its dialogs as top-level windows.
        records_.portRing.services.openDialog = [this](const std::string& f) {
            Record("dialog " + f + " 0");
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
    EXPECT_EQ(tk::GetPanelAttrInt(panel_, tk::Attr::Width), records_.portRing.width + 50);
    EXPECT_EQ(tk::GetPanelAttrInt(panel_, tk::Attr::Height), records_.portRing.height + 50);
    const std::vector<Item> expected{{"COM3", "COM3"}, {"COM7", "COM7"}, {"Refresh", "Refresh"}};
    EXPECT_EQ(Items(panel_, ring_), expected);
    EXPECT_EQ(tk::GetCtrlIndex(panel_, ring_), 0);

    // Refresh twice lists each port once, and the full size is still remembered.
    const int fullWidth = records_.portRing.panelX, fullHeight = records_.portRing.panelY;
    Choose(2);
    Choose(2);
    EXPECT_EQ(Items(panel_, ring_), expected);
    EXPECT_EQ(tk::GetCtrlAttrInt(panel_, ring_, tk::Attr::TextColor), 0xFF0000);

    Choose(0);  // COM3 opens: the panel comes back at full size and is bound
    WaitFor([&] { return open_ == 3; });
    EXPECT_EQ(tk::GetPanelAttrInt(panel_, tk::Attr::Width), fullWidth);
    EXPECT_EQ(tk::GetPanelAttrInt(panel_, tk::Attr::Height), fullHeight);
    EXPECT_EQ(tk::GetCtrlAttrInt(panel_, ring_, tk::Attr::Left), records_.portRing.left);
    auto calls = Calls();
    EXPECT_EQ(calls.back(), "bind");
}

TEST_F(PortRingTest, AFailedOpenColoursTheRingRedAndTheOpenPortIsNotReopened) {
    Choose(1);  // COM7 fails
    EXPECT_EQ(tk::GetCtrlAttrInt(panel_, ring_, tk::Attr::TextColor), 0xFF0000);
    Choose(0);
    Choose(0);  // already open: nothing happens
    auto calls = Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "open 3"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "open 7"), 1);
}

// The exchange threads must not write to, or read from, a port that is being
// replaced: like the chooser, the ring stops them first.
TEST_F(PortRingTest, TheExchangeIsStoppedBeforeAPortOpens) {
    records_.portRing.services.setExchangeStopped = [this](bool s) {
        Record(s ? "stopped 1" : "stopped 0");
    };
    records_.portRing.services.setConnected = [this](bool c) {
        Record(c ? "connected 1" : "connected 0");
    };
    Choose(0);
    WaitFor([&] { return open_ == 3; });
    const auto calls = Calls();
    const auto open = std::find(calls.begin(), calls.end(), "open 3");
    ASSERT_NE(open, calls.end());
    EXPECT_NE(std::find(calls.begin(), open, "stopped 1"), open);
    EXPECT_NE(std::find(calls.begin(), open, "connected 0"), open);
}

TEST_F(PortRingTest, F10OpensTheDebugConsoleAndOtherKeysDoNothing) {
    tk::OperatorKeyPress(panel_, ring_, tk::VKEY_F10 | tk::KEY_CTRL);
    tk::OperatorKeyPress(panel_, ring_, tk::VKEY_F10);
    WaitFor([&] { return !Calls().empty() && Calls().back().rfind("dialog", 0) == 0; });
    auto calls = Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "dialog DebugFile.uir 0"), 1);
    tk::OperatorKeyPress(panel_, ring_, tk::VKEY_ENTER | tk::KEY_SHIFT);  // Enter chooses
    WaitFor([&] { return open_ == 3; });
    EXPECT_EQ(open_, 3);
}

// The ring on the real link, with qnl-devsim on COM9 playing the device.
class PortRingUnplugTest : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        sim_ = std::make_unique<testsupport::Simulator>(folder_, "SIM");
        ASSERT_TRUE(sim_->running());
        records_.portRing.services.listPorts = [] { return std::vector<std::string>{"COM9"}; };
        records_.portRing.services.setConnected = [this](bool c) {
            Record(c ? "connected 1" : "connected 0");
        };
        records_.portRing.services.setExchangeStopped = [this](bool s) {
            Record(s ? "stopped 1" : "stopped 0");
        };
        records_.portRing.services.deleteGraphs = [this] { Record("graphs deleted"); };
        records_.portRing.services.bindPanel = [this](int) { Record("bind"); };
        records_.portRing.services.openPort = [this](int n) {
            return serial::OpenPort(records_.port, n) == 1 ? 1 : 0;
        };
        records_.portRing.services.closePort = [this] { serial::ClosePort(records_.port); };
        records_.portRing.services.openPortNumber = [this] {
            return records_.port.portNumber.load();
        };
        // The real link's records start, and are wired, as the program has them.
        testsupport::WirePort(records_.port, records_.portChooser, records_.portRing);
        modules_.initialisers = {[this] { serial::InitReceiveRing(records_.receiveRing); },
                                 [this] { serial::InitPort(records_.port); }};
        WriteConfig("[Section]\nKey=GraphUI.uir\n[PORTS]\nCOM9=" + sim_->link() + "\n");
        panel_ = Start();
        ring_ = tk::GetCtrlByName(panel_, "PORTCOMBO");
        TakeCalls();
    }

    void TearDown() override {
        ProgramTest::TearDown();
        // The close-all sequence is a recorder here: the port is closed by hand.
        serial::SetHangUpHandler(records_.port, nullptr);
        serial::ClosePort(records_.port);
        sim_.reset();
    }

    // The operator picks COM9 (the first item), as often as they like.
    void ChoosePort() {
        tk::OperatorSetIndex(panel_, ring_, 0);
        tk::RunOnUiThreadAndWait([] {});
    }

    std::vector<std::string> TakeCalls() {
        std::lock_guard lock(mutex_);
        return std::exchange(calls_, {});
    }

    long long RingColour() { return tk::GetCtrlAttrInt(panel_, ring_, tk::Attr::TextColor); }

    std::unique_ptr<testsupport::Simulator> sim_;
    int panel_ = 0, ring_ = 0;
};

TEST_F(PortRingUnplugTest, AHangUpShowsTheLinkDownAndChoosingThePortAgainReconnects) {
    ASSERT_GT(ring_, 0);
    const long long ownColour = RingColour();
    ASSERT_NE(ownColour, 0xFF0000);
    const std::vector<std::string> opened{"connected 0", "stopped 1", "bind"};
    ChoosePort();
    ASSERT_EQ(records_.port.portNumber.load(), 9);
    EXPECT_EQ(TakeCalls(), opened);

    // Away long enough for the choice below to find it missing.
    sim_->Directive("hangup 3000");
    ASSERT_TRUE(WaitFor([&] { return RingColour() == 0xFF0000; }));
    const std::vector<std::string> markDown{"connected 0", "stopped 1", "graphs deleted"};
    EXPECT_EQ(TakeCalls(), markDown);
    EXPECT_EQ(records_.port.portNumber.load(), -1);
    EXPECT_FALSE(serial::ReaderRunning(records_.port));

    // Chosen while the device is still away: the usual failed choice.
    ChoosePort();
    EXPECT_EQ(TakeCalls(), markDown);
    EXPECT_EQ(records_.port.portNumber.load(), -1);
    EXPECT_EQ(RingColour(), 0xFF0000);

    // Back again: the same choice opens the port, binds and no longer shows red.
    ASSERT_TRUE(WaitFor([&] { return sim_->running(); }));
    ChoosePort();
    EXPECT_EQ(TakeCalls(), opened);
    EXPECT_EQ(records_.port.portNumber.load(), 9);
    EXPECT_TRUE(serial::ReaderRunning(records_.port));
    EXPECT_EQ(RingColour(), ownColour);
    EXPECT_EQ(serial::WriteLine(records_.port, "V:0", serial::Pacing::AtOnce), 4);
    EXPECT_TRUE(WaitFor([&] { return sim_->Got("V:0"); }));

    // A second unplug is seen as well.
    sim_->Directive("hangup 500");
    ASSERT_TRUE(WaitFor([&] { return RingColour() == 0xFF0000; }));
    EXPECT_EQ(TakeCalls(), markDown);
    EXPECT_EQ(records_.port.portNumber.load(), -1);
}

TEST_F(ProgramTest, TheProductRingListsTheConfiguredProducts) {
    WriteConfig("[PRODUCT_NAME]\n1=A\nnot an entry\n2=B\n");
    const int panel = Start();
    std::atomic<int> ring{0};
    fe_->post([&] {
        ring = tk::NewCtrl(panel, tk::Kind::Ring, tk::ValueType::Text, "D_S_INN_1", "", 0, 0);
        ports::FillProductRing(panel, ring);
    });
    ASSERT_TRUE(WaitFor([&] { return ring > 0 && tk::GetNumListItems(panel, ring) == 3; }));
    EXPECT_EQ(Items(panel, ring),
              (std::vector<Item>{{"Select Product", ""}, {"A", "1"}, {"B", "2"}}));
}

}  // namespace
