// The whole program on the headless front end, wired as it is for the
// operator (link, engine), against qnl-devsim: the saved port opens at start,
// the device is identified, and closing sends the closing lines once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "program_fixture.h"
#include "tests/support/program_folder.h"

namespace linke2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST_F(ProgramE2ETest, TheSavedPortOpensTheDeviceIsIdentifiedAndClosingSendsTheLinesOnce) {
    StartProgram();
    ASSERT_GT(program_->panel(), 0);
    EXPECT_TRUE(WaitFor([this] { return P().port.portNumber.load() == 9; }));
    EXPECT_TRUE(WaitFor([&] { return sim_->Got("V:0"); }));
    // The answer turns the status green and, a little later, gives the panel its size.
    EXPECT_TRUE(WaitFor([&] { return program_->Status() == "Connected"; }));
    EXPECT_EQ(program_->StatusColour(), ports::kColourGreen);
    EXPECT_EQ(program_->Ring(), "COM9");
    EXPECT_TRUE(
        WaitFor([&] { return tk::GetPanelAttrInt(program_->panel(), tk::Attr::Width) == 1265; }));
    EXPECT_EQ(tk::GetPanelAttrInt(program_->panel(), tk::Attr::Height), 660);

    program_->Close();
    EXPECT_EQ(program_->status(), 0);
    EXPECT_TRUE(P().portChooser.closed.load());
    EXPECT_EQ(P().port.portNumber.load(), -1);
    ExpectClosingLinesOnce();
}

// The port tells the chooser of a hang-up through what the composition root wired,
// and the chooser opens the port again when the device is back.
TEST_F(ProgramE2ETest, AnUnpluggedDeviceIsShownDisconnectedAndReconnectsWhenBack) {
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return program_->Status() == "Connected"; }));
    sim_->Directive("hangup 1000");
    ASSERT_TRUE(WaitFor([&] { return program_->Status() == "Disconnected"; }, 8s));
    EXPECT_EQ(program_->StatusColour(), ports::kColourRed);
    EXPECT_TRUE(WaitFor([&] { return program_->Status() == "Connected"; }, 8s));
    EXPECT_EQ(P().port.portNumber.load(), 9);
}

TEST_F(ProgramE2ETest, TheExitButtonEndsTheProgramAndTheClosingLinesGoOutOnce) {
    StartProgram();
    ASSERT_TRUE(WaitFor([&] { return sim_->Got("V:0"); }));
    const int exit = tk::GetCtrlByName(program_->chooser(), "EXIT_BUTTON");
    ASSERT_GT(exit, 0);
    tk::OperatorCommit(program_->chooser(), exit);
    program_->Join();
    EXPECT_EQ(program_->status(), 0);
    ExpectClosingLinesOnce();
}

// Made by the child process, which may have given up the right to remove it:
// the test removes it by name.
constexpr const char* kPermissionFolder = "qnl_program_permission";

// A device the operator may not open. Root opens anything, so the program runs
// in a fresh process that gives root up first; without root the device file
// is simply made unreadable.
int RunWithoutPermission() {
    // The user given up to may not reach the build folder (a clone in a private
    // temporary folder): the definitions go into the program folder itself.
    testsupport::ProgramFolder folder(kPermissionFolder,
                                      testsupport::ProgramFolder::Definitions::Copied);
    const fs::path& dir = folder.path();
    const std::string device = (dir / "ttyUSB0").string();
    std::ofstream(device) << "";
    folder.WriteConfig("[Section]\nKey=KORVALIS.uir\nCOM_Port=9\n[PORTS]\nCOM9=" + device + "\n");
    ::chmod((dir / "definitions").c_str(), 0755);
    for (const auto& f : fs::directory_iterator(dir / "definitions"))
        ::chmod(f.path().c_str(), 0644);
    ::chmod(dir.c_str(), 0755);
    ::chmod((dir / "QNL_Config.ini").c_str(), 0644);
    if (::geteuid() == 0) {
        ::chmod(device.c_str(), 0600);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 2;
    } else {
        ::chmod(device.c_str(), 0);
    }
    WiredProgram wired;
    app::Program& records = wired.records;

    int failures = 0;
    auto check = [&](bool ok, const std::string& what) {
        if (!ok) {
            std::fprintf(stderr, "failed: %s\n", what.c_str());
            ++failures;
        }
    };
    const std::string reason = "COM9: " + serial::OpenFailureReason(device, EACCES);
    auto messages = [&](RunningProgram& p) {
        int n = 0;
        for (const auto& shown : p.frontEnd().shown())
            if (shown.kind == tk::PopupRequest::Message && shown.text == reason) ++n;
        return n;
    };
    {
        RunningProgram program(wired);
        check(WaitFor([&] { return program.Status() == "Fail connect"; }), "status red at start");
        check(program.StatusColour() == ports::kColourRed, "red colour");
        check(records.port.portNumber.load() == -1, "port stays closed");
        check(messages(program) == 1, "one message naming the reason");
        // Choosing the port again fails the same way; the reason is not repeated.
        const int ring = records.portChooser.portRing.load();
        tk::OperatorSetIndex(program.chooser(), ring, 1);
        tk::RunOnUiThreadAndWait([] {});
        check(program.Ring() == "COM9", "COM9 chosen");
        check(program.Status() == "Fail connect", "still red");
        check(messages(program) == 1, "still one message");
        check(program.frontEnd().shown().size() == 1, "no other pop-up");
        program.Close();
        check(program.status() == 0, "ends normally");
    }
    return failures == 0 ? 0 : 1;
}

TEST(ProgramPermissionTest, ADeviceThatMayNotBeOpenedShowsRedAndTellsWhyOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(RunWithoutPermission()), ::testing::ExitedWithCode(0), "");
    fs::remove_all(fs::temp_directory_path() / kPermissionFolder);
}

}  // namespace
}  // namespace linke2e
