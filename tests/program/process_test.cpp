// The program as separate processes against qnl-devsim: two instances on one
// port, and the ways a running program can end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/program_folder.h"
#include "tests/support/simulator.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Simulator;
using testsupport::WaitFor;
using namespace std::chrono_literals;

// One instance of the program, started in the folder as the operator starts it.
class Instance {
  public:
    explicit Instance(const fs::path& folder) {
        const std::string exe = std::string(QNL_BIN_DIR) + "/qnl-headless-test";
        const std::string where = folder.string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::setenv("QNL_TEST_FOLDER", where.c_str(), 1);
            ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Instance() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        Wait();
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    pid_t pid() const { return pid_; }
    void Signal(int signal) const { ::kill(pid_, signal); }
    // The status waitpid reports; the process is gone afterwards.
    int Wait() {
        int status = -1;
        if (pid_ > 0) ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

  private:
    pid_t pid_ = -1;
};

class ProgramProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_.emplace(testsupport::TestFolderName("qnl_process_"));
        sim_ = std::make_unique<Simulator>(folder_->path(), "SIM");
        ASSERT_TRUE(sim_->running());
        folder_->WriteConfig(
            "[Section]\nKey=KORVALIS.uir\nCOM_Port=9\n[PORTS]\nCOM9=" + sim_->link() + "\n");
    }
    void TearDown() override {
        sim_.reset();
        folder_.reset();
    }

    // The device has been identified and is polled: the program runs on it.
    bool Polled() const {
        return WaitFor([&] { return sim_->Got("V:0") && sim_->Got("D"); }, 15s);
    }
    std::vector<std::string> Popups() const {
        std::ifstream in(folder_->path() / "popups.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::optional<testsupport::ProgramFolder> folder_;
    std::unique_ptr<Simulator> sim_;
};

TEST_F(ProgramProcessTest, ASecondInstanceIsRefusedThePortAndTheDeviceSeesOneStart) {
    Instance first(folder_->path());
    ASSERT_TRUE(Polled());
    Instance second(folder_->path());
    const std::string expected = "Fail connect: COM9: " + sim_->link() + " is in use by process " +
                                 std::to_string(first.pid());
    ASSERT_TRUE(WaitFor([&] { return !Popups().empty(); }, 10s));
    std::this_thread::sleep_for(1s);  // a second start-up would have gone out by now
    const auto popups = Popups();
    ASSERT_EQ(popups.size(), 1u) << "shown once";
    EXPECT_EQ(popups[0].rfind(expected, 0), 0u) << popups[0];
    EXPECT_EQ(sim_->Count("V:0"), 1) << "one start-up sequence";
}

// A new instance that starts while the one before it is still letting go of
// the port (a restart) waits for it instead of refusing.
TEST_F(ProgramProcessTest, AnInstanceStartedWhileThePortIsBeingReleasedWaitsForIt) {
    auto first = std::make_unique<Instance>(folder_->path());
    ASSERT_TRUE(Polled());
    Instance second(folder_->path());
    std::this_thread::sleep_for(500ms);
    first->Signal(SIGTERM);
    first->Wait();
    first.reset();
    ASSERT_TRUE(sim_->Got("I:"));
    EXPECT_TRUE(WaitFor([&] { return sim_->Count("V:0") >= 2; }, 10s)) << "the second start-up";
    EXPECT_TRUE(Popups().empty()) << Popups().front();
}

struct EndCase {
    const char* name;
    int signal;
    bool diesOfIt;  // a fatal signal ends the program as it would have
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgramEndTest : public ProgramProcessTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ProgramEndTest, TheDeviceGetsItsClosingLinesOnce) {
    const EndCase& c = GetParam();
    Instance program(folder_->path());
    ASSERT_TRUE(Polled());
    program.Signal(c.signal);
    const int status = program.Wait();
    if (c.diesOfIt) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    ASSERT_TRUE(WaitFor([&] { return sim_->Got("I:"); }, 3s));
    const auto lines = sim_->Received();
    const auto off = std::find(lines.begin(), lines.end(), "O:0");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "O:0"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "I:"), 1);
    EXPECT_LT(off, std::find(lines.begin(), lines.end(), "I:")) << "\"O:0\" first";
}

INSTANTIATE_TEST_SUITE_P(
    Endings, ProgramEndTest,
    ::testing::Values(EndCase{"HUP", SIGHUP, false}, EndCase{"QUIT", SIGQUIT, false},
                      EndCase{"TERM", SIGTERM, false}, EndCase{"SEGV", SIGSEGV, true},
                      EndCase{"BUS", SIGBUS, true}, EndCase{"ABRT", SIGABRT, true},
                      EndCase{"FPE", SIGFPE, true}, EndCase{"ILL", SIGILL, true}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

}  // namespace
