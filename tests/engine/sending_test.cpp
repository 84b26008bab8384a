// Send passes, on-demand letters, the send queue, retries and "_ONE" lines.
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

using enginetest::EngineTest;
using Lines = std::vector<std::string>;

const char* kSendPanel = R"(
    {"id": 1, "name": "P_D_INQ_0", "kind": "numeric", "type": "int", "default": 50, "min": 0, "max": 100},
    {"id": 2, "name": "Y_S_INR", "kind": "string", "type": "text", "default": "0"},
    {"id": 3, "name": "L_D_INL_0", "kind": "numeric", "type": "int", "default": 1},
    {"id": 4, "name": "Q_D_INQ_0", "kind": "numeric", "type": "int", "default": 7},
    {"id": 5, "name": "N_S_INN_0", "kind": "string", "type": "text", "default": "n"},
    {"id": 6, "name": "TEXT", "kind": "string", "type": "text", "default": "O:0"},
    {"id": 7, "name": "9_TEXT", "kind": "command_button", "type": "int"},
    {"id": 8, "name": "4_Q", "kind": "command_button", "type": "int"},
    {"id": 9, "name": "X_S_ONE", "kind": "string", "type": "text", "default": ";a;TEXT;"},
    {"id": 10, "name": "W_S_ONE1", "kind": "string", "type": "text", "default": ";1;-NO-;2;Q_D_INQ_0;;P_D_INQ_0;x"})";

class Sending : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        AddDefinition("SEND.UIR", kSendPanel);
        panel = Bind("SEND.uir");
        wire_->Clear();
    }
    Lines Pass() {
        wire_->Clear();
        engine::SendInCommands(context_);
        return Written();
    }
    int panel = 0;
    engine::Binding& main = context_.mainBinding;
};

TEST_F(Sending, PassSendsEntriesNotOnDemandAndBothHalvesTwice) {
    EXPECT_EQ(Pass(), (Lines{"Y:0", "L:1", "L:1"}));
}

TEST_F(Sending, RepeatedDemandsCollapseIntoOneSendOfTheLatestValue) {
    for (int value = 10; value <= 14; ++value) tk::OperatorSetValue(panel, 1, value);  // "P"
    tk::OperatorSetValue(panel, 4, 9);  // "Q": another letter is never crowded out
    EXPECT_EQ(main.pending.load(), 1);
    // 14 % of the 12-bit range.
    EXPECT_EQ(Pass(), (Lines{"P:573", "Y:0", "L:1", "Q:9", "L:1"}));
    EXPECT_EQ(main.pending.load(), 0);
    EXPECT_EQ(Pass(), (Lines{"Y:0", "L:1", "L:1"}));
    tk::OperatorCommit(panel, 8);  // "4_Q"
    tk::OperatorCommit(panel, 8);
    EXPECT_EQ(Pass(), (Lines{"Y:0", "L:1", "Q:9", "L:1"}));
}

TEST_F(Sending, NoChangeHandlerQueuesWithoutStartingAPass) {
    tk::OperatorSetValue(panel, 5, std::string("abc"));
    EXPECT_EQ(main.pending.load(), 0);
    EXPECT_EQ(Pass(), (Lines{"Y:0", "L:1", "N:abc", "L:1"}));
}

TEST_F(Sending, EveryLetterAskedForStaysPendingUntilAPassTakesIt) {
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (const char c : letters) {
        const std::string name = std::string("4_") + c;
        EXPECT_EQ(engine::QueueCommand(main, name, 1), 1);
        EXPECT_EQ(engine::QueueCommand(main, name, 1), 1);
    }
    EXPECT_EQ(main.pending.load(), 0);  // noSend keeps the pass for later
    std::lock_guard lock(context_.sendLock);
    EXPECT_EQ(main.pendingLetters.letters(), letters);
}

TEST_F(Sending, QueuedTextGoesOutVerbatimAfterTheFirstHalf) {
    tk::OperatorCommit(panel, 7);  // "9_TEXT"
    EXPECT_EQ(main.pending.load(), 1);
    EXPECT_EQ(Pass(), (Lines{"Y:0", "L:1", "O:0", "L:1"}));
    // Asked for again before the pass: one send, of the text as it is then.
    for (int i = 0; i < engine::kSendQueue + 1; ++i) tk::OperatorCommit(panel, 7);
    tk::SetCtrlVal(panel, 6, "O:1");
    EXPECT_EQ(Pass(), (Lines{"Y:0", "L:1", "O:1", "L:1"}));
}

TEST_F(Sending, SecondaryPanelPassAlsoSendsTheProductPanel) {
    AddDefinition(
        "OTHER.UIR",
        R"({"id": 1, "name": "V_S_IN2", "kind": "string", "type": "text", "default": "2"})");
    const int other = Load("OTHER.UIR");
    context_.bindSecondaryPanel(context_, nullptr, other);
    context_.otherBinding.pending.store(1);
    EXPECT_EQ(Pass(), (Lines{"Y:0", "L:1", "L:1", "V:2"}));
    EXPECT_EQ(context_.otherBinding.pending.load(), 0);
}

TEST_F(Sending, ABindingWhosePanelIsGoneSendsNothing) {
    // A pass can meet the product binding between its panel going and its tables being
    // cleared: it must not send lines of zeros, nor a queued text read from no control.
    tk::OperatorCommit(panel, 7);  // "9_TEXT" queued
    main.panel.store(0);
    EXPECT_EQ(Pass(), Lines{});
}

TEST_F(Sending, FailedWritesAreRetriedThenDropped) {
    {
        std::lock_guard lock(wire_->mutex);
        // The transport tries four times per line; two failed lines, then success.
        wire_->writeResults.assign(8, -5);
    }
    EXPECT_EQ(Pass(), (Lines{"Y:0", "L:1", "L:1"}));
    {
        std::lock_guard lock(wire_->mutex);
        wire_->writeResults.assign(44, -5);  // eleven failed lines: "Y:0" is dropped
    }
    EXPECT_EQ(Pass(), (Lines{"L:1", "L:1"}));
}

TEST_F(Sending, RecordingAndSpectrometerHooks) {
    std::vector<std::string> recorded;
    int signalled = 0;
    context_.neighbours.log.appendLine = [&](const std::string& line, const std::string& path,
                                             bool stamped) {
        recorded.push_back(line + "|" + path + "|" + (stamped ? "stamped" : "plain"));
    };
    context_.neighbours.accessories.commandSent = [&] { ++signalled; };
    Pass();
    EXPECT_TRUE(recorded.empty());
    EXPECT_EQ(signalled, 1);
    context_.commandLogMode.store(engine::CommandLog::Plain);
    engine::SetCommandLogPath(context_, "/tmp/x.csv");
    Pass();
    EXPECT_EQ(recorded,
              (Lines{"Y:0|/tmp/x.csv|plain", "L:1|/tmp/x.csv|plain", "L:1|/tmp/x.csv|plain"}));
}

TEST_F(Sending, OneLinesFromTheirLayouts) {
    engine::SendOneLine(main, engine::OneControls::One);
    EXPECT_EQ(Written(), Lines{"X:"});  // TEXT is no IN control: letter and ":" alone
    wire_->Clear();
    engine::SendOneLine(main, engine::OneControls::One1);
    // "1"/-NO-, then "2" with Q's value, then an empty literal with P's value;
    // the odd element at the end has no partner.
    EXPECT_EQ(Written(), Lines{"W:1,2,7,2047"});
}

TEST_F(Sending, StoredOneLines) {
    const int korvalis = Bind("KORVALIS.uir");
    ASSERT_GT(korvalis, 0);
    wire_->Clear();
    engine::RestoreThenSendOne(main, 1);
    EXPECT_EQ(Written(), Lines{"G:0,0"});

    const int vantor = Bind("VANTOR.uir");
    tk::SetCtrlVal(vantor, Id(vantor, "O_D_IN0_6"), 1);
    wire_->Clear();
    engine::RestoreThenSendOne(main, 3);  // only exactly 1 sends
    EXPECT_TRUE(Written().empty());
    engine::RestoreThenSendOne(main, 1);
    EXPECT_EQ(Written(), Lines{"J:4,1,5,0"});

    // "_ONE1" lines go out during the walk itself: a leading comma, as every literal is empty.
    const int scan = Load("SCANFILE.uir");
    main.panel.store(scan);
    std::string want = "E:";
    for (int k = 0; k < 4; ++k) {
        int v = -1;
        tk::GetCtrlVal(scan, Id(scan, "E_D_INQ_" + std::to_string(k)), v);
        want += ',';
        want += std::to_string(v);
    }
    wire_->Clear();
    engine::BindControls(main, scan, nullptr);
    EXPECT_EQ(Written(), Lines{want});
}

}  // namespace

namespace {

TEST_F(Sending, GainRingKeepsSendingAfterTheDeviceAnswers) {
    const int p = Bind("KORVALIS.uir");
    const int ring = Id(p, "G_D_INQ_1");
    for (int round = 0; round < 14; ++round) {
        const int index = round % 6;
        tk::OperatorSetIndex(p, ring, index);
        const Lines lines = Pass();
        const std::string want = "G:1," + std::to_string(index + 1);
        EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
        engine::DispatchLine(context_, "G1," + std::to_string(index + 1));
        engine::DispatchLine(context_, "Y00000");
    }
}

}  // namespace
