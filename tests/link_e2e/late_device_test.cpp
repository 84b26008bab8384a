// The device that is not there when the program starts (not plugged in yet, a
// simulator not started yet): the chooser says which path it waits for, and the
// device is opened and identified as soon as it appears, also behind a link
// that stays as it is while its target comes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/app.h"
#include "chooser_fixture.h"
#include "program_fixture.h"

namespace linke2e {
namespace {

using namespace std::chrono_literals;

// Identified within this long of the device's appearing: the kernel tells the
// watch at once, the rest is the identification's own exchange.
constexpr auto kFoundWithin = 2s;

// ---- the chooser, its hooks recorded ----------------------------------------------

TEST_F(ChooserTest, ASavedPortWhoseDeviceIsNotThereYetIsAwaitedAndOpenedWhenItAppears) {
    const std::string late = (dir_ / "ttyLATE").string();
    WriteConfig("[Section]\nCOM_Port=9\n[PORTS]\nCOM9=" + late + "\n");
    Attach();
    EXPECT_EQ(port_.portNumber.load(), -1);
    EXPECT_EQ(StatusText(), "Waiting for " + late);
    EXPECT_EQ(combo_.awaitedPort.load(), 9);
    EXPECT_EQ(TakeCalls(), Calls{});
    EXPECT_EQ(Items(), Calls{ports::kRefreshItem});

    Sim("LATE");
    ASSERT_TRUE(fe_->runUntil([&] { return port_.portNumber.load() == 9; }, 8000));
    EXPECT_EQ(TakeCalls(), Calls{"bind"});
    // Listed now, so that the link's state can show it chosen.
    EXPECT_EQ(Items(), (Calls{ports::kRefreshItem, "COM9"}));
    EXPECT_EQ(StatusText(), " ");
    EXPECT_EQ(combo_.awaitedPort.load(), 0);
    EXPECT_FALSE(combo_.returnWatch.Watching());
    EXPECT_TRUE(Popups().empty());
}

// ---- the whole program ---------------------------------------------------------------

class LateDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override { wired_ = std::make_unique<WiredProgram>(); }
    void TearDown() override {
        program_.reset();
        engine::StopExchange(wired_->records.context);
        tk::WaitForPool();
        serial::ClosePort(wired_->records.port);
        wired_.reset();
        core::ClearSessionValues();
        sim_.reset();
    }

    // Starts the program, which must wait for `path`; then the simulator
    // `name` in `simFolder`, which must be identified within kFoundWithin.
    void StartThenPlugIn(const std::string& path, const fs::path& simFolder,
                         const std::string& name, int port = 9) {
        program_ = std::make_unique<RunningProgram>(*wired_);
        ASSERT_TRUE(WaitFor([&] { return program_->Status() == "Waiting for " + path; }))
            << program_->Status();
        sim_ = std::make_unique<Simulator>(simFolder, name);
        ASSERT_TRUE(sim_->running());
        EXPECT_TRUE(WaitFor([&] { return program_->Status() == "Connected"; }, kFoundWithin))
            << program_->Status();
        EXPECT_TRUE(sim_->Got("V:0"));
        EXPECT_EQ(wired_->records.port.portNumber.load(), port);
    }

    testsupport::ProgramFolder folder_{testsupport::TestFolderName("qnl_late_")};
    std::unique_ptr<Simulator> sim_;
    std::unique_ptr<WiredProgram> wired_;
    std::unique_ptr<RunningProgram> program_;
};

TEST_F(LateDeviceTest, ASavedPortIsIdentifiedWhenItsDeviceAppears) {
    const std::string late = (folder_.path() / "ttyLATE").string();
    folder_.WriteConfig("[Section]\nKey=KORVALIS.uir\nCOM_Port=9\n[PORTS]\nCOM9=" + late + "\n");
    StartThenPlugIn(late, folder_.path(), "LATE");
}

// A port given for this run only (--port) is awaited as a saved one is.
TEST_F(LateDeviceTest, APortGivenForThisRunIsIdentifiedWhenItsDeviceAppears) {
    const std::string late = (folder_.path() / "ttyLATE").string();
    folder_.WriteConfig("[Section]\nKey=KORVALIS.uir\n");
    ASSERT_EQ(app::OpenAtStartThisRun(late, ""), 1);
    StartThenPlugIn(late, folder_.path(), "LATE", 1);
}

// The operator's own link, made once, leads to where the device's terminal
// will be: the link's folder never changes, only the target's does.
TEST_F(LateDeviceTest, ALinkThatStaysAsItIsFindsItsTargetWhenItAppears) {
    const fs::path devices = folder_.path() / "devices";
    fs::create_directories(devices);
    const fs::path lab = folder_.path() / "ttyLab";
    fs::create_symlink(devices / "ttyLATE", lab);
    folder_.WriteConfig("[Section]\nKey=KORVALIS.uir\nCOM_Port=9\n[PORTS]\nCOM9=" + lab.string() +
                        "\n");
    StartThenPlugIn(lab.string(), devices, "LATE");
}

}  // namespace
}  // namespace linke2e
