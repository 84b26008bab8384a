// First use: no product in the configuration, so the product-selection panel
// opens, asks the device whether it has a photosensor, stores the product and
// the port, and starts the program again, which then opens the product panel.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <filesystem>
#include <mutex>

#include "whole_program.h"

namespace programtest {
namespace {

class FirstUseTest : public WholeProgramTest {
  protected:
    void SetUp() override {
        StartSimulator("marvoth");
        WriteConfig("[Section]\nCOM_Port=9");
    }
};

TEST_F(FirstUseTest, TheDevicesAnswerChoosesTheProductAndTheNewInstanceOpensIt) {
    Start();
    const int panel = program_->panel();
    ASSERT_EQ(tk::SnapshotPanel(panel)->definition, "GETPRODUCT.UIR");
    ASSERT_GT(Ctrl("SAVE_LOAD"), 0);
    // The device says it has a photosensor.
    ASSERT_TRUE(WaitFor([&] { return sim_->Got("V:2"); }));
    ASSERT_TRUE(WaitFor([&] {
        int photo = 0;
        tk::GetCtrlVal(panel, Ctrl("V_D_OUO_2"), photo);
        return photo == 1;
    }));

    std::mutex lock;
    std::vector<std::string> launched;
    // What the new instance finds when it starts: the port free, the device dark.
    int openAtLaunch = 0;
    bool darkAtLaunch = false;
    program_->frontEnd().setLaunchObserver([&](const std::string& line) {
        std::lock_guard guard(lock);
        launched.push_back(line);
        openAtLaunch = P().port.portNumber.load();
        darkAtLaunch = sim_->Got("O:0") && sim_->Got("I:");
    });
    tk::OperatorCommit(panel, Ctrl("SAVE_LOAD"));
    program_->Join();
    EXPECT_EQ(program_->status(), 0);
    EXPECT_EQ(Ini("Section", "Key"), "MARVOTH-02-USB.uir");
    EXPECT_EQ(Ini("Section", "COM_Port"), "9");
    // The program asked for its own executable to be started again.
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0], fs::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(openAtLaunch, -1) << "the port was closed before the new instance started";
    EXPECT_TRUE(darkAtLaunch) << "the closing lines went out before the new instance started";
#ifndef QNL_HAVE_PROGRAM
    GTEST_SKIP() << "the program itself is not part of this build";
#else
    const std::size_t before = sim_->Received().size();

    // That new instance, the real program in its own folder, opens the stored
    // product panel on the stored port: the device gets identified again and
    // then polled for data, which the selection panel never does.
    fs::copy_file(fs::path(QNL_BIN_DIR) / "qnl", dir_ / "qnl");
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Gone with the test process, even one that aborts, so no child
        // keeps the test runner waiting on its output.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const std::string exe = (dir_ / "qnl").string();
        ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    const auto after = [&] {
        const auto all = sim_->Received();
        return std::vector<std::string>(all.begin() + static_cast<long>(before), all.end());
    };
    const bool identified = WaitFor(
        [&] {
            const auto lines = after();
            const auto v = std::find(lines.begin(), lines.end(), "V:0");
            return v != lines.end() && std::find_if(v, lines.end(), [](const std::string& l) {
                                           return !l.empty() && l[0] == 'D';
                                       }) != lines.end();
        },
        std::chrono::seconds(20));
    ::kill(pid, SIGTERM);
    int status = -1;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(identified);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto lines = after();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "O:0"), 1);
#endif
}

}  // namespace
}  // namespace programtest
