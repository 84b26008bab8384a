// A device unplugged while its port is open: qnl-devsim hangs its terminal up
// ("hangup" directive) and comes back a moment later on a new one behind the
// same link. The link must go down as the chooser takes it down, leave no
// reader behind, and come back by itself when the device is back, or when the
// operator chooses the port again.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chooser_fixture.h"
#include "program_fixture.h"

namespace linke2e {
namespace {

using namespace std::chrono_literals;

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
    ASSERT_EQ(port_.portNumber.load(), 9);
    ASSERT_EQ(TakeCalls(), Calls{"bind"});

    // Away long enough for the choice below to find it missing.
    sim.Directive("hangup 3000");
    ASSERT_TRUE(fe_->runUntil([&] { return StatusText() == "Disconnected"; }, 8000));
    EXPECT_EQ(StatusColour(), ports::kColourRed);
    EXPECT_EQ(TakeCalls(), kMarkDown);
    EXPECT_EQ(port_.portNumber.load(), -1);
    EXPECT_FALSE(serial::ReaderRunning(port_));
    EXPECT_TRUE(Popups().empty());

    // Chosen while the device is still away: the usual failed choice.
    Choose("COM9");
    EXPECT_EQ(TakeCalls(), Join({kMarkDown, {"pause 500"}, kMarkDown}));
    EXPECT_EQ(port_.portNumber.load(), -1);
    EXPECT_EQ(StatusText(), "Fail connect");

    ASSERT_TRUE(WaitFor([&] { return sim.running(); }));
    Choose("COM9");
    EXPECT_EQ(TakeCalls(), Join({kMarkDown, {"pause 500", "bind"}}));
    EXPECT_EQ(port_.portNumber.load(), 9);
    EXPECT_TRUE(serial::ReaderRunning(port_));
    // The line works both ways again.
    EXPECT_EQ(serial::WriteLine(port_, "V:0", serial::Pacing::AtOnce), 4);
    EXPECT_TRUE(WaitFor([&] { return sim.Got("V:0"); }));
    char reply[255] = {};
    EXPECT_TRUE(WaitFor([&] { return serial::RingTake(received_, reply, 254) > 0; }));
    EXPECT_EQ(std::string(reply), "V0_3_1");
}

TEST_F(ChooserTest, TheDeviceBackUnderItsPathIsOpenedAndBoundWithoutTheOperator) {
    Simulator& sim = Sim("A");
    WriteConfig("[Section]\nCOM_Port=9\n[PORTS]\nCOM9=" + sim.link() + "\n");
    Attach();
    ASSERT_EQ(TakeCalls(), Calls{"bind"});

    sim.Directive("hangup 1000");
    ASSERT_TRUE(fe_->runUntil([&] { return StatusText() == "Disconnected"; }, 8000));
    EXPECT_EQ(TakeCalls(), kMarkDown);
    EXPECT_EQ(combo_.awaitedPort.load(), 9);

    ASSERT_TRUE(fe_->runUntil([&] { return port_.portNumber.load() == 9; }, 8000));
    EXPECT_EQ(TakeCalls(), Calls{"bind"});
    EXPECT_EQ(combo_.awaitedPort.load(), 0);
    EXPECT_FALSE(combo_.returnWatch.Watching());
    EXPECT_TRUE(Popups().empty());
    EXPECT_EQ(serial::WriteLine(port_, "V:0", serial::Pacing::AtOnce), 4);
    EXPECT_TRUE(WaitFor([&] { return sim.Got("V:0"); }));
}

TEST_F(ChooserTest, ChoosingAnotherPortEndsTheWaitForTheUnpluggedOne) {
    Simulator& a = Sim("A");
    Simulator& b = Sim("B");
    WriteConfig("[Section]\nCOM_Port=9\n[PORTS]\nCOM9=" + a.link() + "\nCOM10=" + b.link() + "\n");
    Attach();
    a.Directive("hangup 1500");
    ASSERT_TRUE(fe_->runUntil([&] { return StatusText() == "Disconnected"; }, 8000));
    Choose("COM10");
    ASSERT_EQ(port_.portNumber.load(), 10);
    ASSERT_TRUE(WaitFor([&] { return a.running(); }));
    // Time for a return of COM9 to have been acted on, had it still been awaited.
    fe_->runUntil([] { return false; }, 1500);
    EXPECT_EQ(port_.portNumber.load(), 10);
    EXPECT_EQ(combo_.awaitedPort.load(), 0);
}

// ---- the whole program ---------------------------------------------------------------

bool ExchangeThreadsEnded(const engine::Context& context) {
    return context.inThreadStarted.load() == 0 && context.outThreadStarted.load() == 0;
}

// Unplugged for 3 s and back: the program finds the device by itself,
// identifies it again and polls it, and sends no LED state on its own (the
// unit restarted dark; switching on is the operator's choice).
TEST_F(ProgramE2ETest, AnUnpluggedDeviceThatReturnsIsIdentifiedAndPolledAgainByItself) {
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return program_->Status() == "Connected"; }));
    ASSERT_TRUE(WaitFor([&] { return sim_->Got("D"); }));

    sim_->Directive("hangup 3000");
    ASSERT_TRUE(WaitFor([&] { return program_->Status() == "Disconnected"; }));
    EXPECT_EQ(program_->StatusColour(), ports::kColourRed);
    const std::size_t before = sim_->Received().size();
    EXPECT_EQ(P().context.exchangeStopped.load(), 1);
    EXPECT_EQ(P().context.connected.load(), 0);
    EXPECT_TRUE(WaitFor([this] { return ExchangeThreadsEnded(P().context); }));
    EXPECT_FALSE(serial::ReaderRunning(P().port));

    ASSERT_TRUE(WaitFor([&] { return program_->Status() == "Connected"; }, 15s));
    EXPECT_EQ(program_->StatusColour(), ports::kColourGreen);
    EXPECT_EQ(P().port.portNumber.load(), 9);
    const long polls = sim_->Count("D");
    EXPECT_TRUE(WaitFor([&] { return sim_->Count("D") > polls + 2; }));

    const std::vector<std::string> all = sim_->Received();
    const std::vector<std::string> after(all.begin() + static_cast<long>(before), all.end());
    EXPECT_NE(std::find(after.begin(), after.end(), "V:0"), after.end());
    for (const std::string& line : after)
        EXPECT_TRUE(line.rfind("P:", 0) != 0 && line.rfind("K:", 0) != 0) << line;

    program_->Close();
    EXPECT_EQ(program_->status(), 0);
    ExpectClosingLinesOnce();
}

TEST_F(ProgramE2ETest, TheProgramClosesNormallyWhileTheDeviceIsAway) {
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return program_->Status() == "Connected"; }));
    sim_->Directive("hangup 60000");
    ASSERT_TRUE(WaitFor([&] { return program_->Status() == "Disconnected"; }));

    program_->Close();
    EXPECT_EQ(program_->status(), 0);
    EXPECT_TRUE(P().portChooser.closed.load());
    EXPECT_FALSE(serial::ReaderRunning(P().port));
    EXPECT_TRUE(WaitFor([this] { return ExchangeThreadsEnded(P().context); }));
    // The closing lines had no device to go to.
    EXPECT_FALSE(sim_->Got("O:0"));
}

}  // namespace
}  // namespace linke2e
