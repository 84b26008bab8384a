// How the desktop program ends when the desktop ends it: the display goes away
// under it, a signal comes while a start-up pop-up waits for an answer, and
// what becomes of the simulator it started. Each display here is the test's
// own, on the real platforms (X11, Wayland), so that one can be ended under the
// program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "desktop_user.h"
#include "tests/support/simulator.h"

namespace {

using namespace desktoptest;
using namespace std::chrono_literals;
using testsupport::Simulator;
using testsupport::WaitFor;

// Bounds the waits for a start-up step: the first lines at the simulator, the refusal pop-up, the
// files of a --simulate run.
constexpr auto kStartLimit = 20s;

// Both lines must have reached the simulator. The tests end a display or send a signal only after
// this, so that an ending is not mixed up with a start still under way.
bool Started(const Simulator& sim) {
    return WaitFor([&] { return sim.Got("V:0") && sim.Got("V:1"); }, kStartLimit);
}

// A process of the test's own, gone with the test even when it aborts.
pid_t Spawn(std::vector<std::string> args, int keepOpen = -1) {
    // execv wants writable pointers closed by a null. They point into `args`, which is this
    // function's own copy and lives until the fork.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The argument array is built before the fork, so that the child makes nothing but system
    // calls: allocating there could hang on a lock that another thread held at the fork.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        // Takes close-on-exec off this one descriptor, in the child alone: the new program
        // inherits it, while the parent's copy keeps the flag.
        if (keepOpen >= 0) ::fcntl(keepOpen, F_SETFD, 0);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // -1 when the fork failed, which Kill() passes over. A program that could not be executed
    // still gives a pid here; its child exits with 127.
    return pid;
}

// Collects the process as well, so no zombie stays, and resets the pid. A second call then does
// nothing, which lets a test call End() and the destructor call it again.
void Kill(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

// Gone, or a zombie nobody has collected yet.
bool Gone(pid_t pid) {
    // A process that is gone has no status file, and ReadFile gives an empty string for a file it
    // cannot open. waitpid would not do here: the simulator asked about is started by the program,
    // not by the test.
    const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    return status.empty() || status.find("State:\tZ") != std::string::npos;
}

// Where the program shows itself; End() takes it away as a logout or a crash does.
class Display {
  public:
    virtual ~Display() = default;
    virtual bool ready() const = 0;
    // The program's environment for this display.
    virtual std::vector<std::string> environment() const = 0;
    // Must bear a second call, since the destructors of both displays call it too.
    virtual void End() = 0;
};

// Xvfb on a free display number of its own choosing.
class XServer final : public Display {
  public:
    XServer() {
        int fds[2];
        // Without a pipe the name stays empty and the pid -1: ready() is false and End() has
        // nothing to kill.
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = Spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                      "1024x768x24", "-nolisten", "tcp"},
                     fds[1]);
        ::close(fds[1]);
        // The number, once the server listens, ended by a newline.
        std::string number;
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
            pollfd p{fds[0], POLLIN, 0};
            // Waits in steps of 100 ms, so that the deadline is looked at again even when the
            // server writes nothing.
            if (::poll(&p, 1, 100) <= 0) continue;
            char buffer[16];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            // Zero means that no writer is left, so a server that dies early ends the loop at
            // once. This works because the parent has closed its own copy of the writing end.
            if (n <= 0) break;
            number.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        // The newline proves the number complete, as a read may bring just a part of it: "12" and
        // then "3\n" give ":123". Without it the name stays empty and ready() is false.
        if (number.find('\n') != std::string::npos) name_ = ":" + number.substr(0, number.find('\n'));
    }
    ~XServer() override { End(); }

    bool ready() const override { return !name_.empty(); }
    std::vector<std::string> environment() const override {
        return {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + name_};
    }
    void End() override { Kill(pid_); }

    // A window on the screen with this title.
    bool Shows(const std::string& title) const {
        // Opens a connection of its own for each call. xcb_connect never returns null: a failed
        // connection is an object with its error set, and it too has to be disconnected below.
        xcb_connection_t* c = xcb_connect(name_.c_str(), nullptr);
        bool found = false;
        if (xcb_connection_has_error(c) == 0) {
            // Looks at direct children of the first screen's root. That is where top-level windows
            // are as long as no window manager puts them into frames, and the test starts none.
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
            const int count = tree ? xcb_query_tree_children_length(tree) : 0;
            const xcb_window_t* windows = tree ? xcb_query_tree_children(tree) : nullptr;
            for (int i = 0; i < count && !found; ++i) {
                xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                    c, xcb_get_window_attributes(c, windows[i]), nullptr);
                // A window may carry its title before it is mapped or after it is hidden, so the
                // title alone does not count. The reply is null if the window went away since the
                // tree was read.
                const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
                free(attributes);
                if (!viewable) continue;
                // The length counts units of four bytes, so up to 1024 bytes of the title are
                // fetched. The value has no closing null, hence the explicit length below.
                xcb_get_property_reply_t* name = xcb_get_property_reply(
                    c,
                    xcb_get_property(c, 0, windows[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY,
                                     0, 256),
                    nullptr);
                if (name)
                    found = std::string(static_cast<const char*>(xcb_get_property_value(name)),
                                        static_cast<std::size_t>(
                                            xcb_get_property_value_length(name))) == title;
                free(name);
            }
            free(tree);
        }
        xcb_disconnect(c);
        return found;
    }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

// A headless Weston, its socket in the scratch user's runtime folder.
class WaylandCompositor final : public Display {
  public:
    explicit WaylandCompositor(const Scratch& scratch) {
        const std::string runtime = "XDG_RUNTIME_DIR=" + scratch.runtime().string();
        // `env` sets the runtime folder, as Spawn passes on the test's own environment. It then
        // replaces itself with Weston under the same pid, so Kill() reaches the compositor itself.
        std::vector<std::string> args = {"/usr/bin/env", runtime, "/usr/bin/weston",
                                         "--backend=headless-backend.so",
                                         "--socket=" + std::string(kSocket), "--idle-time=0"};
        pid_ = Spawn(args);
        ready_ = WaitFor([&] { return fs::exists(scratch.runtime() / kSocket); }, 10s);
    }
    ~WaylandCompositor() override { End(); }

    bool ready() const override { return ready_; }
    // The socket is given by bare name, which a client looks up in its XDG_RUNTIME_DIR. The
    // program must therefore run with the same Scratch as the compositor.
    std::vector<std::string> environment() const override {
        return {"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=" + std::string(kSocket)};
    }
    void End() override { Kill(pid_); }

  private:
    static constexpr const char* kSocket = "wl-qnl-test";
    pid_t pid_ = -1;
    bool ready_ = false;
};

// --- the display goes away ---------------------------------------------------

enum class Platform { X11, Wayland };

struct LostCase {
    const char* name;
    Platform platform;
};

void PrintTo(const LostCase& c, std::ostream* os) {
    *os << c.name;
}

// The simulator's LEDs, one "<name> <power>" line each.
bool AnyLedLit(const fs::path& file) {
    // A missing or empty file counts as dark. The lines "a 0" and "b 40" give true at the second.
    std::istringstream lines(ReadFile(file));
    std::string name;
    int power = 0;
    while (lines >> name >> power)
        if (power > 0) return true;
    return false;
}

class DisplayLostTest : public ::testing::TestWithParam<LostCase> {};

TEST_P(DisplayLostTest, TheDeviceGetsItsClosingLinesOnceAndTheProgramEndsWithoutAbort) {
    const Scratch scratch("qnl_display_lost_");
    // Declared after the scratch folder and before the program, so the program is ended first,
    // then the display, and the folder goes last.
    std::unique_ptr<Display> display;
    if (GetParam().platform == Platform::X11) {
        display = std::make_unique<XServer>();
    } else {
        if (!fs::exists(fs::path(QNL_QT_PLUGIN_DIR) / "platforms/libqwayland-generic.so") ||
            !fs::exists("/usr/bin/weston"))
            GTEST_SKIP() << "no Wayland platform plugin or no Weston here";
        display = std::make_unique<WaylandCompositor>(scratch);
    }
    ASSERT_TRUE(display->ready());

    // The scan unit starts with its LED at full power.
    const fs::path leds = scratch.root() / "leds.txt";
    ::setenv("QNL_LED_STATE_FILE", leds.c_str(), 1);
    Simulator sim(scratch.root(), "SIM", "scan");
    ::unsetenv("QNL_LED_STATE_FILE");
    Program program(scratch, InstalledProgram(scratch), {"--port", sim.link()},
                    display->environment());
    ASSERT_TRUE(Started(sim)) << program.Err();
    // Without this the check for darkness at the end would also pass if the file had never been
    // written.
    ASSERT_TRUE(AnyLedLit(leds));

    display->End();
    // A value that Ended() never stores: it gives an exit status from 0 to 255, or -1 for an end
    // by a signal, such as an abort.
    int code = -2;
    ASSERT_TRUE(WaitFor([&] { return program.Ended(code); }, 10s)) << program.Err();
    EXPECT_EQ(code, 1) << "ended as the platform ends it, not by an abort\n" << program.Err();
    // The last line may reach the simulator's record after the program has ended, so it is awaited
    // before the record is read.
    ASSERT_TRUE(WaitFor([&] { return sim.Got("I:"); }, 3s)) << program.Err();
    const auto lines = sim.Received();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "O:0");
    EXPECT_EQ(lines.back(), "I:");
    // Counted over the whole session, not just its end: a closing line sent earlier would fail
    // here as well.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "O:0"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "I:"), 1);
    EXPECT_TRUE(WaitFor([&] { return !AnyLedLit(leds); }, 3s)) << "the LEDs went dark";
}

INSTANTIATE_TEST_SUITE_P(Platforms, DisplayLostTest,
                         ::testing::Values(LostCase{"X11ServerEnds", Platform::X11},
                                           LostCase{"WaylandCompositorEnds", Platform::Wayland}),
                         [](const ::testing::TestParamInfo<LostCase>& info) {
                             // Becomes the last part of the test's name, so each case needs its
                             // own, of letters, digits and underscores.
                             return std::string(info.param.name);
                         });

// --- a signal while a start-up pop-up waits ------------------------------------

TEST(StartPopupTest, ASignalEndsASecondProgramWhileItsPortRefusalIsShown) {
    const Scratch scratch("qnl_refused_");
    const XServer x;
    ASSERT_TRUE(x.ready());
    Simulator sim(scratch.root(), "SIM", "korvalis");
    const fs::path exe = InstalledProgram(scratch);
    Program first(scratch, exe, {"--port", sim.link()}, x.environment());
    ASSERT_TRUE(Started(sim)) << first.Err();

    // Another user's configuration on the same device: the port is refused.
    const Scratch other("qnl_refused_other_");
    Program second(other, exe, {"--port", sim.link()}, x.environment());
    ASSERT_TRUE(WaitFor([&] { return x.Shows("Fail connect"); }, kStartLimit)) << second.Err();
    second.Signal(SIGTERM);
    int code = -2;
    ASSERT_TRUE(WaitFor([&] { return second.Ended(code); }, 2s)) << "still waits for an answer";
    // Zero shows that the program left the pop-up and ended in order; death by the signal itself
    // would give -1.
    EXPECT_EQ(code, 0) << second.Err();
    int firstCode = -2;
    EXPECT_FALSE(first.Ended(firstCode)) << "the running one goes on";
}

// --- the simulator of --simulate ---------------------------------------------------

struct SimulateCase {
    const char* name;
    // SIGTERM can be handled by the program, SIGKILL cannot: in that case no code of the program
    // runs to end the simulator.
    int signal;
    // The program's end, counted from the signal; the simulator ends with it.
    std::chrono::milliseconds programEnds;
};

void PrintTo(const SimulateCase& c, std::ostream* os) {
    *os << c.name;
}

class SimulateEndTest : public ::testing::TestWithParam<SimulateCase> {};

TEST_P(SimulateEndTest, TheSimulatorStartsWithCleanSignalsAndEndsWithTheProgram) {
    // The test replaces the simulator beside the program, which must not happen in an unpacked
    // package.
    if (std::getenv("QNL_INSTALLED_ROOT")) GTEST_SKIP() << "laid out from the build only";
    const SimulateCase& c = GetParam();
    const Scratch scratch("qnl_simulate_end_");
    const XServer x;
    ASSERT_TRUE(x.ready());
    const fs::path exe = InstalledProgram(scratch);
    // A stand-in that notes what it was started with, then becomes the simulator.
    const fs::path noted = scratch.root() / "simulator_signals.txt";
    const fs::path simulator = exe.parent_path() / "qnl-devsim";
    // copy_file throws when the target exists, and InstalledProgram has just put the real
    // simulator there.
    fs::remove(simulator);
    fs::copy_file(fs::path(QNL_BIN_DIR) / "qnl_signal_reporter", simulator);
    std::vector<std::string> environment = x.environment();
    environment.push_back("QNL_SIGNAL_REPORT=" + noted.string());
    environment.push_back("QNL_SIGNAL_REPORT_THEN=" + std::string(QNL_BIN_DIR) + "/qnl-devsim");

    Program program(scratch, exe, {"--simulate", "korvalis"}, environment);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(noted); }, kStartLimit)) << program.Err();
    const std::string signals = ReadFile(noted);
    // The masks hold one bit per signal, so zeros mean none blocked and none ignored. Both
    // settings outlive an exec: what the program blocks for itself would pass to the simulator
    // unless it is reset.
    EXPECT_NE(signals.find("SigBlk:\t0000000000000000"), std::string::npos) << signals;
    EXPECT_NE(signals.find("SigIgn:\t0000000000000000"), std::string::npos) << signals;
    // Skips the five characters of "Pid: ", so "Pid: 4321" gives 4321. The number stays right for
    // the simulator, since exec keeps the pid.
    const pid_t child = std::stoi(signals.substr(signals.find("Pid: ") + 5));
    // Connected: the program holds the terminal.
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const auto& entry : fs::directory_iterator(scratch.runtime()))
                if (entry.path().filename().string().rfind("qnl-simulator-", 0) == 0 &&
                    fs::exists(entry.path() / "ttyQNL0"))
                    return true;
            return false;
        },
        kStartLimit))
        << program.Err();

    program.Signal(c.signal);
    int code = -2;
    // EXPECT rather than ASSERT, so that a failure still goes on to the clean-up of the simulator
    // below.
    EXPECT_TRUE(WaitFor([&] { return program.Ended(code); }, c.programEnds)) << program.Err();
    EXPECT_TRUE(WaitFor([&] { return Gone(child); }, 3s)) << "the simulator " << child << " stays";
    if (Gone(child) == false) ::kill(child, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, SimulateEndTest,
    ::testing::Values(SimulateCase{"Terminated", SIGTERM, 1s},
                      SimulateCase{"Killed", SIGKILL, 1s}),
    [](const ::testing::TestParamInfo<SimulateCase>& info) { return std::string(info.param.name); });

}  // namespace
