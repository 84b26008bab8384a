// The engine end to end with qnl-devsim: identification, operator commands,
// replies into controls, templates, and a rebinding during traffic.
#include <algorithm>
#include <string>
#include <vector>

#include "devsim_fixture.h"

namespace {

using enginetest::DevsimTest;
using Lines = std::vector<std::string>;

TEST_F(DevsimTest, KorvalisConnectsAndIsOperated) {
    Start("korvalis", "KORVALIS.uir");
    Bind();
    // Binding sends the "_ONE" line; then identification, the exposure, and the
    // follow-up after the rebinding, which lays out the one LED's row ("S:0").
    ASSERT_TRUE(Until([&] { return Received("V:1"); }));
    Lines order = ReceivedWithoutPolls();
    // "V:0" repeats every 500 ms until the answer is handled; a slow machine may see two.
    order.erase(std::unique(order.begin(), order.end(),
                            [](const std::string& a, const std::string& b) {
                                return a == b && a == "V:0";
                            }),
                order.end());
    EXPECT_EQ(order, (Lines{"G:0,0", "V:0", "E:15", "G:0,0", "S:0", "V:3", "V:1"}));
    EXPECT_EQ(context_.connected.load(), 1);
    EXPECT_EQ(context_.channelCount.load(), 1);

    // The "D" poll fills the data displays.
    ASSERT_TRUE(Until([&] { return Text("D_S_OUT").rfind("D", 0) == 0; }));
    EXPECT_EQ(Text("D_S_OUT").size(), 1u + 6 * 4 - 1);
    EXPECT_NE(Text("D_D_OUT_1"), "0");

    ASSERT_TRUE(StartUpHandled());
    // The gain ring sends the G line; the device's answer keeps the ring in step.
    tk::OperatorSetIndex(panel_, Id("G_D_INQ_1"), 5);
    ASSERT_TRUE(Until([&] { return Received("G:1,6"); }));
    EXPECT_TRUE(Until([&] { return Received("Y:0"); }));  // the line that is always sent

    // The stability switch sends K; the reply sets the switch and, once the
    // stabiliser locks, colours it; the gain ring is dimmed meanwhile.
    tk::OperatorSetValue(panel_, Id("K_D_INQ_1"), 1LL);
    ASSERT_TRUE(Until([&] { return Received("K:1,8,1"); }));
    ASSERT_TRUE(Until([&] { return Attr("K_D_INQ_1", tk::Attr::OnColor) == 0x8CFF00; }));
    EXPECT_EQ(Text("K_D_INQ_1"), "1");
    EXPECT_EQ(Attr("G_D_INQ_1", tk::Attr::Dimmed), 1);
    tk::OperatorSetValue(panel_, Id("K_D_INQ_1"), 0LL);
    ASSERT_TRUE(Until([&] { return Attr("K_D_INQ_1", tk::Attr::OnColor) == 0xF0F0F0; }));
    EXPECT_EQ(Attr("G_D_INQ_1", tk::Attr::Dimmed), 0);

    // A firmware message reaches the error list.
    sim_->Directive("send Zoverheat");
    ASSERT_TRUE(Until([&] { return !Errors().empty(); }));
    EXPECT_EQ(Errors(), Lines{"overheat"});
}

TEST_F(DevsimTest, PelarWaitsForTheAllSwitchAndHonoursEnables) {
    Start("pelar", "PELAR.uir");
    Bind();
    ASSERT_TRUE(Until([&] { return Received("V:1"); }));
    EXPECT_EQ(context_.sendEnabled.load(), 0);
    tk::OperatorSetValue(panel_, Id("I_D_INR_1"), 50LL);
    // Paused: the slide's line waits for the switch.
    Until([] { return false; }, 300);
    for (const auto& line : sim_->Received()) EXPECT_NE(line.rfind("I:", 0), 0u) << line;

    tk::OperatorSetValue(panel_, Id("2_ALL"), 1LL);
    EXPECT_EQ(context_.sendEnabled.load(), 1);
    EXPECT_EQ(Attr("I_D_INR_1", tk::Attr::Dimmed), 0);
    ASSERT_TRUE(Until([&] { return Received("I:0,0,0"); }));  // every LED switched off
    tk::OperatorSetValue(panel_, Id("1_I_D_INR_1"), 1LL);
    ASSERT_TRUE(Until([&] { return Received("I:0,511,0"); }));
    ASSERT_TRUE(Until([&] {
        const auto sent = sim_->Sent();
        return std::find(sent.begin(), sent.end(), "I0,511,0") != sent.end();
    }));

    tk::OperatorSetValue(panel_, Id("2_ALL"), 0LL);
    EXPECT_EQ(Attr("I_D_INR_1", tk::Attr::Dimmed), 1);
    EXPECT_EQ(Attr("2_ALL", tk::Attr::Dimmed), 0);
    tk::OperatorSetValue(panel_, Id("I_D_INR_1"), 100LL);
    Until([] { return false; }, 300);
    EXPECT_FALSE(Received("I:0,1023,0"));
}

TEST_F(DevsimTest, VantorStartsAndStopsThePulseTrain) {
    Start("vantor", "VANTOR.uir");
    Bind();
    ASSERT_TRUE(Until([&] { return Received("V:1"); }));
    EXPECT_EQ(sim_->Received().front(), "J:4,0,5,0");
    // After the follow-up the states are played by the device.
    ASSERT_TRUE(Until([&] { return context_.currentBinding.load() == nullptr; }));
    tk::OperatorCommit(panel_, Id("4_O"));
    ASSERT_TRUE(Until([&] { return Received("O:40,996,-1,0,0,0,0"); }));
    ASSERT_TRUE(Until([&] { return Attr("4_O", tk::Attr::Dimmed) == 1; }));
    EXPECT_EQ(Attr("9_STOPCOMAND", tk::Attr::Dimmed), 0);
    tk::OperatorCommit(panel_, Id("9_STOPCOMAND"));
    ASSERT_TRUE(Until([&] { return Received("O:0"); }));
    ASSERT_TRUE(Until([&] { return Attr("4_O", tk::Attr::Dimmed) == 0; }));
    EXPECT_EQ(Attr("9_STOPCOMAND", tk::Attr::Dimmed), 1);
}

// "B5,1" from the unit switches the LED group on, which sends the powers. One
// garbled character in its place ("B5x") must switch nothing and send nothing.
TEST_F(DevsimTest, GroupStateWithoutADigitSwitchesNoLightOn) {
    Start("dinamic", "DINAMIC_LEDS.uir", {"--leds", "2"});
    Bind();
    ASSERT_TRUE(Until([&] { return Received("V:1"); }));
    ASSERT_TRUE(Until([this] { return context_.currentBinding.load() == nullptr; }));
    ASSERT_GT(Id("1_P_F_INW_0"), 0);
    tk::OperatorSetValue(panel_, Id("P_F_INW_0"), 50.0);
    ASSERT_TRUE(Until([&] { return Received("P:0,0"); }));  // its button is off
    const std::size_t before = ReceivedWithoutPolls().size();
    // What the start-up exchange may have refused is not this test's concern.
    const auto rejectedBefore = context_.rejectedFields.load();
    // Lines are handled in order: once the message behind it arrived, the state was read.
    sim_->Directive("send B5x");
    sim_->Directive("send Zafter the state");
    ASSERT_TRUE(Until([&] { return !Errors().empty(); }));
    Until([] { return false; }, 300);
    EXPECT_EQ(ReceivedWithoutPolls().size(), before);
    for (const char* button : {"1_P_F_INW_0", "1_P_F_INW_1"}) EXPECT_EQ(Text(button), "0");
    EXPECT_EQ(context_.rejectedFields.load(), rejectedBefore + 1);
    // With its digit the same state does switch the group on.
    sim_->Directive("send B5,1");
    ASSERT_TRUE(Until([&] { return Received("P:2048,0"); }));
    for (const char* button : {"1_P_F_INW_0", "1_P_F_INW_1"}) EXPECT_EQ(Text(button), "1");
}

TEST_F(DevsimTest, RebindingDuringTrafficKeepsTheExchangeWhole) {
    Start("korvalis", "KORVALIS.uir");
    tk::SetCtrlVal(panel_, Id("TIME"), 60);  // a fast poll: plenty of replies
    Bind();
    ASSERT_TRUE(Until([&] { return Received("V:1"); }));
    for (int round = 0; round < 30; ++round) {
        context_.bindControls(context_.mainBinding, panel_, nullptr);
        tk::OperatorSetIndex(panel_, Id("G_D_INQ_1"), round % 6);
        tk::OperatorSetValue(panel_, Id("K_D_INQ_1"), static_cast<long long>(round % 2));
        Until([] { return false; }, 20);
    }
    const std::size_t before = sim_->Received().size();
    tk::ResetTextBox(panel_, Id("D_S_OUT"), "");
    ASSERT_TRUE(Until([&] { return Text("D_S_OUT").rfind("D", 0) == 0; }));
    // Demands made during the rebindings may have been lost to a full queue;
    // one made now goes out.
    tk::OperatorSetIndex(panel_, Id("G_D_INQ_1"), 2);
    ASSERT_TRUE(Until([&] {
        const auto lines = sim_->Received();
        return std::find(lines.begin() + static_cast<long>(before), lines.end(), "G:1,3") !=
               lines.end();
    }));
    EXPECT_TRUE(Errors().empty());
}

// The device answers each gain change, and its template sets the ring from the
// answer. With the fastest data poll beside it, an answer that is handled late
// would set the ring back to an older gain after the operator chose a newer one.
TEST_F(DevsimTest, LateRepliesNeverSetTheGainBackOverANewerChoice) {
    Start("korvalis", "KORVALIS.uir");
    tk::SetCtrlVal(panel_, Id("TIME"), 50);
    Bind();
    ASSERT_TRUE(Until([&] { return Received("V:1"); }));
    ASSERT_TRUE(Until([this] { return context_.currentBinding.load() == nullptr; }));
    ASSERT_TRUE(StartUpHandled());
    const int ring = Id("G_D_INQ_1");
    auto gain = [&] {
        int v = 0;
        tk::GetCtrlVal(panel_, ring, v);
        return v;
    };
    int setBack = 0;
    for (int step = 0; step < 24; ++step) {
        tk::OperatorSetIndex(panel_, ring, step % 6);
        const int chosen = gain();
        // An operator's pace: a tenth of a second to the next change.
        Until(
            [&] {
                if (gain() != chosen) ++setBack;
                return false;
            },
            100);
    }
    const int chosen = gain();
    Until(
        [&] {
            if (gain() != chosen) ++setBack;
            return false;
        },
        1500);
    EXPECT_EQ(setBack, 0);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(DevsimTest, StoppedExchangeEndsBothThreadsAndANewBindingRestartsThem) {
    Start("korvalis", "KORVALIS.uir");
    Bind();
    ASSERT_TRUE(Until([&] { return Received("V:1"); }));
    engine::SetExchangeStopped(context_, true);
    ASSERT_TRUE(enginetest::WaitFor([this] {
        return context_.inThreadStarted.load() == 0 &&
               context_.outThreadStarted.load() == 0;
    }));
    context_.connected.store(0);
    const std::size_t before = sim_->Received().size();
    Bind();
    EXPECT_EQ(context_.inThreadStarted.load(), 1);
    ASSERT_TRUE(Until([&] {
        const auto lines = sim_->Received();
        return std::count(lines.begin() + static_cast<long>(before), lines.end(), "V:1") == 1;
    }));
}

}  // namespace
