// A device unplugged while its port is open: qnl-devsim hangs its terminal up
// ("hangup" directive) and comes back a moment later on a new one behind the
// same link. The link must go down as the chooser takes it down, leave no
// reader behind, and come back when the operator chooses the port again.
#include <gtest/gtest.h>

#include <string>

#include "chooser_fixture.h"
#include "program_fixture.h"

namespace linke2e {
namespace {

const Calls kMarkDown = {"connected 0", "stopped 1", "graphs deleted"};

Calls Join(std::initializer_list<Calls> parts) {
    Calls all;
    for (const Calls& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// ---- the chooser, its hooks recorded ----------------------------------------------

TEST_F(ChooserTest, AHangUpMarksTheLinkDownOnceAndTheSamePortReconnectsWhenTheDeviceIsBack) {
    Simulator& sim = Sim("A");
    WriteConfig("[Section]\nCOM_Port=9\n[PORTS]\nCOM9=" + sim.link() + "\n");
    Attach();
    ASSERT_EQ(serial::MainPort.portNumber.load(), 9);
    ASSERT_EQ(TakeCalls(), Calls{"bind"});

    // Away long enough for the choice below to find it missing.
    sim.Directive("hangup 3000");
    ASSERT_TRUE(fe_->runUntil([&] { return StatusText() == "Fail connect"; }, 8000));
    EXPECT_EQ(StatusColour(), ports::kColourRed);
    EXPECT_EQ(TakeCalls(), kMarkDown);
    EXPECT_EQ(serial::MainPort.portNumber.load(), -1);
    EXPECT_FALSE(serial::ReaderRunning(serial::MainPort));
    EXPECT_TRUE(Popups().empty());

    // Chosen while the device is still away: the usual failed choice.
    Choose("COM9");
    EXPECT_EQ(TakeCalls(), Join({kMarkDown, {"pause 500"}, kMarkDown}));
    EXPECT_EQ(serial::MainPort.portNumber.load(), -1);
    EXPECT_EQ(StatusText(), "Fail connect");

    ASSERT_TRUE(WaitFor([&] { return sim.running(); }));
    Choose("COM9");
    EXPECT_EQ(TakeCalls(), Join({kMarkDown, {"pause 500", "bind"}}));
    EXPECT_EQ(serial::MainPort.portNumber.load(), 9);
    EXPECT_TRUE(serial::ReaderRunning(serial::MainPort));
    // The line works both ways again.
    EXPECT_EQ(serial::WriteLine(serial::MainPort, "V:0", 0), 4);
    EXPECT_TRUE(WaitFor([&] { return sim.Got("V:0"); }));
    char reply[255] = {};
    EXPECT_TRUE(WaitFor([&] { return serial::RingTake(serial::MainReceiveRing, reply, 254) > 0; }));
    EXPECT_EQ(std::string(reply), "V0_3_1");
}

// ---- the whole program ---------------------------------------------------------------

// The operator picks the item with this label on the running program's chooser.
void ChooseOnProgram(RunningProgram& program, const std::string& label) {
    const int chooser = program.chooser();
    const int ring = ports::MainPortChooser.portRing.load();
    for (int i = 0; i < tk::GetNumListItems(chooser, ring); ++i) {
        std::string item;
        tk::GetLabelFromIndex(chooser, ring, i, item);
        if (item != label) continue;
        tk::OperatorSetIndex(chooser, ring, i);
        return;
    }
    ADD_FAILURE() << "no item " << label;
}

bool ExchangeThreadsEnded() {
    return engine::MainContext.inThreadStarted.load() == 0 &&
           engine::MainContext.outThreadStarted.load() == 0;
}

TEST_F(ProgramE2ETest, AnUnpluggedDeviceStopsTheExchangeAndChoosingThePortAgainReconnects) {
    program_ = std::make_unique<RunningProgram>();
    ASSERT_TRUE(WaitFor([&] { return program_->Status() == "Connected"; }));
    const long identifications = sim_->Count("V:0");
    ASSERT_GT(identifications, 0);

    sim_->Directive("hangup 1000");
    ASSERT_TRUE(WaitFor([&] { return program_->Status() == "Fail connect"; }));
    EXPECT_EQ(program_->StatusColour(), ports::kColourRed);
    EXPECT_EQ(serial::MainPort.portNumber.load(), -1);
    EXPECT_EQ(engine::MainContext.exchangeStopped.load(), 1);
    EXPECT_EQ(engine::MainContext.connected.load(), 0);
    EXPECT_TRUE(WaitFor(ExchangeThreadsEnded));
    EXPECT_FALSE(serial::ReaderRunning(serial::MainPort));

    ASSERT_TRUE(WaitFor([&] { return sim_->running(); }));
    ChooseOnProgram(*program_, "COM9");
    // Binding again restarts the exchange, which identifies the device anew.
    EXPECT_TRUE(WaitFor([&] { return sim_->Count("V:0") > identifications; }));
    EXPECT_TRUE(WaitFor([&] { return program_->Status() == "Connected"; }));
    EXPECT_EQ(program_->StatusColour(), ports::kColourGreen);
    EXPECT_EQ(program_->Ring(), "COM9");
    EXPECT_EQ(serial::MainPort.portNumber.load(), 9);
    EXPECT_EQ(engine::MainContext.exchangeStopped.load(), 0);
    EXPECT_TRUE(serial::ReaderRunning(serial::MainPort));

    program_->Close();
    EXPECT_EQ(program_->status(), 0);
    EXPECT_FALSE(serial::ReaderRunning(serial::MainPort));
    ExpectClosingLinesOnce();
}

TEST_F(ProgramE2ETest, TheProgramClosesNormallyWhileTheDeviceIsAway) {
    program_ = std::make_unique<RunningProgram>();
    ASSERT_TRUE(WaitFor([&] { return program_->Status() == "Connected"; }));
    sim_->Directive("hangup 60000");
    ASSERT_TRUE(WaitFor([&] { return program_->Status() == "Fail connect"; }));

    program_->Close();
    EXPECT_EQ(program_->status(), 0);
    EXPECT_TRUE(ports::MainPortChooser.closed.load());
    EXPECT_FALSE(serial::ReaderRunning(serial::MainPort));
    EXPECT_TRUE(WaitFor(ExchangeThreadsEnded));
    // The closing lines had no device to go to.
    EXPECT_FALSE(sim_->Got("O:0"));
}

}  // namespace
}  // namespace linke2e
