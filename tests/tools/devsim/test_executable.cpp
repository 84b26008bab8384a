// The real qnl-devsim on a pseudo-terminal, opened the way the program opens
// its port: termios, raw, 57600 baud.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/wait.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::WaitFor;

namespace {

// Generous bounds for a loaded machine; the test waits for events, it does
// not measure how fast they come.
constexpr auto kPatience = 10s;

// Runs one simulator process per test. The order is start(), which returns once the link can be
// opened, then openPort(), then send() and readReply(); TearDown() ends whatever is left,
// including after a failed assertion.
class Executable : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name keep parallel runs apart.
        dir_ = fs::temp_directory_path() /
               ("devsim-exe-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        // The name of a parameterised test contains a "/", so the path may be nested and every
        // level has to be made.
        fs::create_directories(dir_);
        link_ = (dir_ / "ttyDEVSIM").string();
        record_ = (dir_ / "received.txt").string();
        control_ = (dir_ / "control.txt").string();
    }

    void TearDown() override {
        closePort();
        // StopTest reaps the process itself and sets pid_ to -1. Without this check kill(-1) would
        // signal every process the user may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        // Removed only after the process has been reaped, as it might still be writing its record
        // there.
        fs::remove_all(dir_);
    }

    // `beforeExec` runs in the child, as whoever starts the simulator might
    // leave its signals.
    void start(std::vector<std::string> extra, void (*beforeExec)() = nullptr) {
        std::vector<std::string> args = {std::string(QNL_BIN_DIR) + "/qnl-devsim",
                                         "--link",
                                         link_,
                                         "--record",
                                         record_,
                                         "--control",
                                         control_};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = ::fork();
        ASSERT_GE(pid_, 0);
        // The child has its own copy of `args`, so the pointers collected below stay valid until
        // execv replaces the process. If execv fails, _exit ends the child with 127 without
        // running the test program's exit handlers.
        if (pid_ == 0) {
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, STDOUT_FILENO);
            // Blocked and ignored signals survive exec, so what is set here is what the simulator
            // starts with.
            if (beforeExec) beforeExec();
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        // is_symlink looks at the link and exists at its target; both are needed, because a link
        // left dangling cannot be opened.
        ASSERT_TRUE(WaitFor([&] { return fs::is_symlink(link_) && fs::exists(link_); }, kPatience))
            << "no link at " << link_;
    }

    void openPort() {
        // O_NOCTTY keeps this from becoming the test's controlling terminal, whose hangup could
        // signal the test itself.
        fd_ = ::open(link_.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd_, 0) << link_;
        termios tio{};
        ASSERT_EQ(::tcgetattr(fd_, &tio), 0);
        // With ICRNL left on, the CR that ends a reply would arrive as a newline and readReply()
        // would never see its end.
        tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                              ICRNL | IXON | IXOFF);
        tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        // Echo would send each reply back to the simulator as a command, and ICANON would hold
        // bytes back until a line was complete.
        tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
        tio.c_cflag |= CS8 | CLOCAL | CREAD;
        // With both at 0 a read returns at once, even with nothing there; the waiting is done by
        // poll() in readReply().
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        ASSERT_EQ(::cfsetispeed(&tio, B57600), 0);
        ASSERT_EQ(::cfsetospeed(&tio, B57600), 0);
        ASSERT_EQ(::tcsetattr(fd_, TCSANOW, &tio), 0);
        ::tcflush(fd_, TCIOFLUSH);
    }

    void closePort() {
        if (fd_ >= 0) ::close(fd_);
        // Makes a second call harmless: tests close the port themselves and TearDown() does so
        // again.
        fd_ = -1;
    }

    bool send(const std::string& line) {
        return ::write(fd_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    }

    // One reply: the bytes up to a CR, without it; empty on time-out.
    std::string readReply() {
        std::string line;
        const auto until = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            // Short slices, so that the deadline is looked at again even when nothing arrives.
            if (::poll(&p, 1, 50) <= 0) continue;
            char c = 0;
            if (::read(fd_, &c, 1) != 1) continue;
            // Reading byte by byte leaves whatever follows the CR in the terminal for the next
            // call.
            if (c == '\r') return line;
            line += c;
        }
        return {};
    }

    std::string recordText() const {
        // A file that is not there yet reads as empty text, so callers can poll for it.
        std::ifstream in(record_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
    std::string link_, record_, control_;
    pid_t pid_ = -1;
    int fd_ = -1;
};

TEST_F(Executable, answersTheIdentificationRequestOnItsLink) {
    start({"--profile", "dinamic", "--leds", "3"});
    openPort();
    ASSERT_TRUE(send("V:0\n"));
    EXPECT_EQ(readReply(), "V0_3_3");
    // The received line is recorded with its time stamp.
    EXPECT_TRUE(
        WaitFor([&] { return recordText().find("\tV:0\n") != std::string::npos; }, kPatience))
        << recordText();
}

TEST_F(Executable, survivesThePortBeingClosedAndOpenedAgain) {
    start({"--profile", "korvalis"});
    // Closing the last descriptor looks like a hangup to the simulator's side of the terminal; it
    // has to carry on and answer the next opening.
    for (int round = 0; round < 3; ++round) {
        openPort();
        ASSERT_TRUE(send("V:0\n"));
        EXPECT_EQ(readReply(), "V0_3_1") << "round " << round;
        closePort();
    }
}

TEST_F(Executable, hangsUpAndComesBackOnTheSameLinkWhenTold) {
    start({"--profile", "dinamic"});
    openPort();
    // The temporary stream is closed at the end of the statement, so the directive is in the file
    // before the wait begins.
    std::ofstream(control_) << "hangup 300\n";
    // The line drops: reads end and writes fail once the master is gone.
    EXPECT_TRUE(WaitFor([&] { return ::write(fd_, "V:0\n", 4) < 0; }, kPatience));
    // The old descriptor stays dead after the hangup; only opening the link again reaches the
    // simulator.
    closePort();
    ASSERT_TRUE(WaitFor([&] { return fs::is_symlink(link_) && fs::exists(link_); }, kPatience));
    openPort();
    ASSERT_TRUE(send("V:0\n"));
    EXPECT_EQ(readReply(), "V0_3_4");
}

// A deaf unit stops reading: the program's writes fill the terminal and stall
// until it listens again, and then every line arrives.
TEST_F(Executable, deafStallsWritesUntilTheUnitListensAgain) {
    start({"--profile", "korvalis", "--fault", "deaf on"});
    openPort();
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    const std::string line = "V:0\n";
    long written = 0;
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < until) {
        // The port is non-blocking here, so a full terminal makes write() fail where it would
        // otherwise hang the test.
        if (::write(fd_, line.data(), line.size()) < 0) break;
        ++written;
    }
    // errno still comes from the failed write. EAGAIN means the terminal was full; any other error
    // would not prove a stall.
    ASSERT_EQ(errno, EAGAIN) << "the terminal never filled";
    std::ofstream(control_) << "deaf off\n";
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::string text = recordText();
            long lines = 0;
            // Stepping on by one gets past the tab just found; otherwise the search would find the
            // same line for ever.
            for (std::size_t at = 0; (at = text.find("\tV:0\n", at)) != std::string::npos; ++at)
                ++lines;
            return lines >= written;
        },
        kPatience));
}

TEST_F(Executable, splitRepliesArriveWholeAfterThePause) {
    start({"--profile", "korvalis", "--fault", "split 400"});
    openPort();
    ASSERT_TRUE(send("V:0\n"));
    const auto sent = std::chrono::steady_clock::now();
    // The pause outlasts several 50 ms polls; readReply() keeps the first part and goes on
    // collecting.
    EXPECT_EQ(readReply(), "V0_3_1");
    // Only a lower bound, as a loaded machine can make the reply later but not earlier.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 400ms);
}

// What the simulator inherits from whoever starts it: a program that blocks
// its ending signals in every thread, a shell that starts background jobs with
// SIGINT ignored.
struct StopCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    int signal;
    // Runs in the child between fork and exec; null leaves the signals as the test has them.
    void (*inherited)();
    std::vector<std::string> extra;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

// A blocked signal stays pending and does not end the process, so the simulator has to deal with
// the mask it inherits.
void BlockEndingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
}

// Unlike a blocked signal, an ignored one is discarded, so the simulator has to undo both to stop
// on SIGINT.
void BlockAndIgnoreInterrupt() {
    BlockEndingSignals();
    ::signal(SIGINT, SIG_IGN);
}

class StopTest : public Executable, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, stopsOnTheSignalAndRemovesItsLink) {
    const StopCase& c = GetParam();
    std::vector<std::string> args = {"--profile", "scan"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    start(args, c.inherited);
    // Sent as soon as the link is there, so the simulator must be ready for its ending signals by
    // then.
    ASSERT_EQ(::kill(pid_, c.signal), 0);
    int status = 0;
    // WNOHANG returns 0 while the process runs, so one that never stops fails the test and does
    // not hang it. pid_ is kept on that path for TearDown() to reap.
    if (!WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, kPatience)) {
        ::kill(pid_, SIGKILL);
        FAIL() << "still running";
    }
    // Already reaped: the number may be given to another process, which TearDown() must not
    // signal.
    pid_ = -1;
    // A process killed by the signal does not count as exited; it has to catch the signal and
    // return 0.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // symlink_status does not follow the link. Plain exists() would also be false for a dangling
    // link left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
}

// The last case also has the unit deaf, so the simulator must notice the signal while it is not
// reading its port.
INSTANTIATE_TEST_SUITE_P(
    Starters, StopTest,
    ::testing::Values(StopCase{"TermFromAPlainStart", SIGTERM, nullptr, {}},
                      StopCase{"TermWithTheStartersMaskBlocked", SIGTERM, BlockEndingSignals, {}},
                      StopCase{"IntBlockedAndIgnored", SIGINT, BlockAndIgnoreInterrupt, {}},
                      StopCase{"HupBlockedWhileDeaf", SIGHUP, BlockEndingSignals,
                               {"--fault", "deaf on"}}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
