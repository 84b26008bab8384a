// The desktop program as a script meets it: --control-path names the socket
// that --listen makes, with the hash of the one-instance guard, private to the
// user; a peer of another user is turned away; the socket goes with the program.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <string>

#include "script_client.h"
#include "tests/desktop/desktop_user.h"
#include "tests/support/simulator.h"

namespace {

using namespace desktoptest;
using automationtest::Script;
using testsupport::Simulator;
using testsupport::WaitFor;
using namespace std::chrono_literals;

// What a user of another id gets from the socket: the whole answer until it closed.
std::string AsNobody(const std::string& path, const std::string& request) {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) return "no user nobody";
    int pipe[2];
    if (::pipe(pipe) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(3);
        Script script(path);
        std::string rest = script.connected() ? "" : "not connected";
        script.Send(request + "\n");
        script.Closed(rest);
        [[maybe_unused]] const ssize_t n = ::write(pipe[1], rest.data(), rest.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string said;
    char chunk[256];
    ssize_t n = 0;
    while ((n = ::read(pipe[0], chunk, sizeof chunk)) > 0) said.append(chunk, n);
    ::close(pipe[0]);
    ::waitpid(child, nullptr, 0);
    return said;
}

TEST(ScriptsProcessTest, ListenMakesThePrivateSocketControlPathNamesAndOnlyItsUserIsServed) {
    const Scratch scratch("qnl_scripts_process_");
    Simulator sim(scratch.root(), "SIM", "korvalis");
    ASSERT_TRUE(sim.running());
    const fs::path exe = InstalledProgram(scratch);
    const fs::path config = scratch.root() / "lab/lab.ini";
    fs::create_directories(config.parent_path());
    std::ofstream(config) << "[Section]\nKey=KORVALIS.uir\nCOM_Port=4\n[PORTS]\nCOM4=" << sim.link()
                          << "\n";

    Program named(scratch, exe, {"--config", config.string(), "--control-path"});
    ASSERT_EQ(named.Wait(), 0) << named.Err();
    std::string path = named.Out();
    ASSERT_FALSE(path.empty());
    path.pop_back();  // its line break
    const fs::path folder = scratch.runtime() / "qnl";
    EXPECT_EQ(fs::path(path).parent_path(), folder);
    const std::string hash = path.substr(path.rfind('-') + 1, 16);

    Program program(scratch, exe, {"--listen", "--config", config.string()});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(path); }, 20s)) << program.Err();
    // The one-instance guard's name carries the same hash.
    EXPECT_TRUE(fs::exists(scratch.runtime() / ("qnl-" + hash)));
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    Script script(path);
    // Ready once the device told its product: the panel's LED controls are made by then.
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string status = script.Ask("STATUS?");
            return status.rfind("OK connected=1 ", 0) == 0 &&
                   status.find(" code=-1 ") == std::string::npos;
        },
        20s));
    EXPECT_EQ(script.Ask("SET 1_P_F_INW 1"), "OK");
    EXPECT_EQ(script.Ask("SET P_F_INW 20 WAIT"), "OK");
    EXPECT_TRUE(WaitFor([&] { return sim.Got("P:819"); }));

    if (::geteuid() == 0) {
        // Reachable for another user for this test only: the uid is what refuses it.
        ::chmod(scratch.runtime().c_str(), 0711);
        ::chmod(folder.c_str(), 0711);
        ::chmod(path.c_str(), 0666);
        const std::string said = AsNobody(path, "SET P_F_INW 90");
        EXPECT_EQ(said.rfind("ERR denied ", 0), 0u) << said;
        EXPECT_EQ(script.Ask("GET P_F_INW"), "OK 20");
    } else {
        std::printf("[ SKIPPED  ] a peer of another user: needs root to connect as one\n");
    }

    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0) << program.Err();
    std::string rest;
    EXPECT_TRUE(script.Closed(rest));
    EXPECT_EQ(rest.rfind("ERR closing ", 0), 0u) << rest;
    EXPECT_FALSE(fs::exists(path));
}

TEST(ScriptsProcessTest, WithoutListenNoScriptCanConnect) {
    const Scratch scratch("qnl_scripts_process_");
    Simulator sim(scratch.root(), "SIM", "korvalis");
    Program program(scratch, InstalledProgram(scratch), {"--port", sim.link()});
    ASSERT_TRUE(WaitFor([&] { return sim.Got("V:1"); }, 20s)) << program.Err();
    EXPECT_FALSE(fs::exists(scratch.runtime() / "qnl"));
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
}

}  // namespace
