// The whole program on the headless front end with scripts allowed, against
// qnl-devsim: what a script sets reaches the device and shows in the window,
// what it may not do changes nothing, and a script that stops reading is
// dropped while the exchange goes on.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "automation/automation.h"
#include "automation/socket_path.h"
#include "script_client.h"
#include "tests/link_e2e/program_fixture.h"
#include "tests/support/menu_items.h"

namespace {

namespace fs = std::filesystem;
using automationtest::Script;
using linke2e::RunningProgram;
using testsupport::Simulator;
using testsupport::WaitFor;
using namespace std::chrono_literals;

// Each test gets its own simulator, configuration, runtime folder and running program, and talks
// to them through the socket at path_. The helpers read the window and the simulator directly, so
// a script's replies are checked against something other than themselves.
class ScriptsE2ETest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Private and short, as the user's runtime folder is.
        std::string runtime = (fs::temp_directory_path() / "qnlrXXXXXX").string();
        // mkdtemp writes the final name over the X's in place, so it needs a writable string, and
        // runtime_ takes the name only afterwards.
        ASSERT_NE(::mkdtemp(runtime.data()), nullptr);
        runtime_ = runtime;
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        // The simulator comes before the configuration, which has to name its link.
        sim_ = std::make_unique<Simulator>(folder_.path(), "SIM");
        ASSERT_TRUE(sim_->running());
        // COM_Port=9 selects the COM9 entry, which leads to the simulator, and Enabled=1 lets
        // scripts in from the start.
        folder_.WriteConfig("[Section]\nKey=KORVALIS.uir\nMenu=DEFAULTMENU.UIR\nCOM_Port=9\n"
                            "[PORTS]\nCOM9=" + sim_->link() +
                            "\n[PRODUCT_NAME]\n1=QNL-Multi\n[Automation]\nEnabled=1\n");
        wired_ = std::make_unique<linke2e::WiredProgram>();
        // The socket's name is derived from the configuration file's path, so the test finds it
        // without asking the program.
        path_ = automation::ControlSocketPath(core::ConfigFilePath());
        program_ = std::make_unique<RunningProgram>(*wired_);
        // Identified: the device told its product and firmware.
        ASSERT_TRUE(WaitFor([&] { return P().context.productCode.load() >= 0; }, 15s));
        // Without the socket every Script would fail to connect, so the set-up stops here instead
        // of letting each request fail on its own.
        ASSERT_TRUE(fs::exists(path_));
    }

    // The order matters: the program ends first, then the exchange stops and the pool runs empty,
    // and only then are the port closed and the records freed that they work on. The simulator
    // goes after the port. wired_ is still null when SetUp gave up early.
    void TearDown() override {
        program_.reset();
        if (wired_) {
            engine::StopExchange(P().context);
            tk::WaitForPool();
            serial::ClosePort(P().port);
            wired_.reset();
        }
        sim_.reset();
        ::unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(runtime_);
    }

    int Control(const std::string& name) const { return tk::GetCtrlByName(program_->panel(), name); }
    double Value(const std::string& name) const {
        double v = -1;
        tk::GetCtrlVal(program_->panel(), Control(name), v);
        return v;
    }
    // The script count is shown on the chooser, not on the program's main panel.
    std::string ScriptState() const {
        std::string text;
        const int chooser = program_->chooser();
        tk::GetCtrlVal(chooser, tk::GetCtrlByName(chooser, ports::kScriptStateCtrl), text);
        return text;
    }
    // rfind with position 0 can match only at the start, so it serves as a prefix test.
    long Lines(const std::string& prefix) const {
        const auto lines = sim_->Received();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }

    // Members are destroyed in reverse order, so the folder outlasts the program and the simulator
    // that use its files.
    testsupport::ProgramFolder folder_{testsupport::TestFolderName("qnl_scripts_e2e_")};
    std::string runtime_, path_;
    std::unique_ptr<Simulator> sim_;
    std::unique_ptr<linke2e::WiredProgram> wired_;
    std::unique_ptr<RunningProgram> program_;
    app::Program& P() { return wired_->records; }
};

TEST_F(ScriptsE2ETest, AScriptSetsAPowerTheDeviceGetsItsLineAndTheWindowShowsIt) {
    Script script(path_);
    ASSERT_TRUE(script.connected());
    EXPECT_TRUE(WaitFor([&] { return ScriptState() == "Scripts: 1"; }));
    const int item = testsupport::ItemByName(P().menu.menuBar, "SCRIPTS_ALLOW");
    EXPECT_TRUE(tk::GetMenuItemChecked(P().menu.menuBar, item));
    // Compared only up to "firmware=", which leaves the reported version open.
    const std::string status = script.Ask("STATUS?");
    EXPECT_EQ(status.rfind("OK connected=1 port=" + sim_->link() +
                               " product=QNL-Multi code=1 panel=KORVALIS.UIR firmware=",
                           0),
              0u)
        << status;

    // The LED on, as the operator turns it on before setting its power.
    EXPECT_EQ(script.Ask("PRESS 1_P_F_INW"), "OK");
    // WAIT holds the OK back until the line is written. Here 20 goes out as P:819; further down,
    // 30 goes out as P:1229.
    EXPECT_EQ(script.Ask("SET P_F_INW 20 WAIT"), "OK");
    // On the wire when answered; the simulator notes it as it reads it.
    EXPECT_TRUE(WaitFor([&] { return sim_->Got("P:819"); }))
        << ::testing::PrintToString(sim_->Received());
    EXPECT_EQ(Value("P_F_INW"), 20.0);
    EXPECT_EQ(script.Ask("GET P_F_INW"), "OK 20");
}

// The watch is set before the light changes, so the event cannot slip by between the two. Event
// gets 8 s instead of its usual 5 for the next reading to arrive.
TEST_F(ScriptsE2ETest, WatchSeesTheSensorChange) {
    Script script(path_);
    ASSERT_EQ(script.Ask("WATCH D_D_OUT_1"), "OK");
    // More light on the sensor: its next reading differs.
    ASSERT_EQ(script.Ask("SET 1_P_F_INW 1"), "OK");
    ASSERT_EQ(script.Ask("SET P_F_INW 60"), "OK");
    const std::string event = script.Event(8s);
    EXPECT_EQ(event.rfind("EVENT D_D_OUT_1 ", 0), 0u) << event;
    // Starts below zero, so the check at the end needs a reading of 0 or more to have been stored
    // here.
    double shown = -1;
    tk::GetCtrlVal(program_->panel(), Control("D_D_OUT_1"), shown);
    EXPECT_GE(shown, 0);
}

TEST_F(ScriptsE2ETest, WhatAScriptMayNotDoIsRefusedAndChangesNothing) {
    Script script(path_);
    ASSERT_EQ(script.Ask("SET 1_P_F_INW 1"), "OK");
    ASSERT_EQ(script.Ask("SET P_F_INW 20 WAIT"), "OK");
    ASSERT_TRUE(WaitFor([&] { return sim_->Got("P:819"); }));
    // The count is taken only after P:819 has arrived; a line still on its way would otherwise be
    // counted later as if a refused request had sent it.
    const long before = Lines("P:");
    EXPECT_EQ(script.Ask("SET NO_SUCH_CONTROL 1").rfind("ERR unknown ", 0), 0u);
    EXPECT_EQ(script.Ask("SET P_F_INW 101").rfind("ERR range ", 0), 0u);
    EXPECT_EQ(script.Ask("SET P_F_INW 3,5").rfind("ERR range ", 0), 0u);
    // Refused for its length, not its number: a request has at most 4096 bytes, and the limit goes
    // before any look at the value.
    EXPECT_EQ(script.Ask("SET P_F_INW " + std::string(5000, '9')).rfind("ERR toolong ", 0), 0u);
    // The length 16 is given because the text contains a zero byte. Without it the string would
    // end there and send a valid "SET P_F_INW 4".
    EXPECT_EQ(script.Ask(std::string("SET P_F_INW 4\0\xff\x80", 16)).rfind("ERR encoding ", 0), 0u);
    EXPECT_EQ(script.Ask("LOG START ../outside.csv").rfind("ERR file ", 0), 0u);
    EXPECT_EQ(Value("P_F_INW"), 20.0);
    EXPECT_EQ(script.Ask("GET P_F_INW"), "OK 20");
    // The next change is the first line since: the refused ones sent none.
    ASSERT_EQ(script.Ask("SET P_F_INW 30 WAIT"), "OK");
    EXPECT_TRUE(WaitFor([&] { return sim_->Got("P:1229"); }));
    // One more than before shows two things: none of the refused requests sent a line, and the
    // accepted one sent exactly one.
    EXPECT_EQ(Lines("P:"), before + 1);
}

// Two scripts on one server. The first asks for 3000 control lists and reads none of them, so its
// replies pile up, while the second must still get each power written and answered.
TEST_F(ScriptsE2ETest, AScriptThatStopsReadingIsDroppedWhileTheExchangeGoesOn) {
    Script stuck(path_), working(path_);
    ASSERT_EQ(stuck.Ask("WATCH D_D_OUT_1"), "OK");
    ASSERT_EQ(working.Ask("SET 1_P_F_INW 1"), "OK");
    std::string flood;
    for (int i = 0; i < 3000; ++i) flood += "CONTROLS?\n";
    ASSERT_TRUE(stuck.Send(flood));
    for (const int power : {10, 20, 30}) {
        ASSERT_EQ(working.Ask("SET P_F_INW " + std::to_string(power) + " WAIT"), "OK");
    }
    EXPECT_TRUE(WaitFor([&] { return sim_->Got("P:1229"); }));
    std::string rest;
    // Closed reads whatever was still under way, so `rest` ends with the last line the server
    // managed to send.
    ASSERT_TRUE(stuck.Closed(rest, 8s));
    // The search starts before the final line break and finds the one ahead of the last line. If
    // there is none, npos + 1 is 0 and the whole text is taken.
    const std::size_t last = rest.rfind('\n', rest.size() - 2);
    EXPECT_EQ(rest.substr(last + 1).rfind("ERR overflow ", 0), 0u);
    EXPECT_TRUE(WaitFor([&] { return ScriptState() == "Scripts: 1"; }));
    EXPECT_EQ(working.Ask("GET P_F_INW"), "OK 30");
}

TEST_F(ScriptsE2ETest, DarkSendsTheClosingLinesAndTheProgramGoesOn) {
    Script script(path_);
    ASSERT_EQ(script.Ask("SET 1_P_F_INW 1"), "OK");
    ASSERT_EQ(script.Ask("SET P_F_INW 20 WAIT"), "OK");
    EXPECT_EQ(script.Ask("DARK"), "OK");
    const auto lines = sim_->Received();
    const auto off = std::find(lines.begin(), lines.end(), "O:0");
    // Has to stop the test when it fails, since the next search begins at this position. Starting
    // there proves the order: "I:" comes after "O:0".
    ASSERT_NE(off, lines.end());
    EXPECT_NE(std::find(off, lines.end(), "I:"), lines.end());
    // The window shows the LED off, as the device now has it; on again, it takes a power.
    EXPECT_TRUE(WaitFor([&] { return Value("1_P_F_INW") == 0.0; }));
    EXPECT_EQ(script.Ask("SET 1_P_F_INW 1"), "OK");
    EXPECT_EQ(script.Ask("SET P_F_INW 30 WAIT"), "OK");
    EXPECT_TRUE(WaitFor([&] { return sim_->Got("P:1229"); }))
        << ::testing::PrintToString(sim_->Received());
}

TEST_F(ScriptsE2ETest, TheLogGoesToTheNamedFileInTheDataFolder) {
    Script script(path_);
    // The escape \s stands for a space, so the file is "ramp 1.csv"; the reply escapes the full
    // path in the same way.
    const std::string reply = script.Ask("LOG START ramp\\s1.csv");
    const std::string path = core::DataFolder() + "/ramp 1.csv";
    EXPECT_EQ(reply, "OK " + automation::EscapeValue(path));
    EXPECT_EQ(Value("LGFILD_1_2_0"), 1.0);
    // The file may exist before anything is in it, so the wait asks for content too.
    EXPECT_TRUE(WaitFor([&] { return fs::exists(path) && fs::file_size(path) > 0; }, 8s));
    EXPECT_EQ(script.Ask("LOG STOP"), "OK");
    EXPECT_EQ(Value("LGFILD_1_2_0"), 0.0);
}

// Switching off through the menu has four effects: the script gets a closing line, the socket
// disappears, the check mark goes and the configuration stores 0. Switching on again must bring
// the socket back at the same path.
TEST_F(ScriptsE2ETest, TheMenuItemTurnsScriptsOffAndOnAndTheConfigurationKeepsIt) {
    Script script(path_);
    ASSERT_EQ(script.Ask("GET P_F_INW"), "OK 0");
    const int bar = P().menu.menuBar;
    const int item = testsupport::ItemByName(bar, "SCRIPTS_ALLOW");
    tk::OperatorMenuItem(bar, item);
    std::string rest;
    ASSERT_TRUE(script.Closed(rest));
    EXPECT_EQ(rest.rfind("ERR closing ", 0), 0u) << rest;
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_TRUE(WaitFor([&] { return !tk::GetMenuItemChecked(bar, item); }));
    // The default -1 tells a missing key from a stored 0.
    EXPECT_EQ(core::ReadIniInt("Automation", "Enabled", -1), 0);

    tk::OperatorMenuItem(bar, item);
    EXPECT_TRUE(WaitFor([&] { return fs::exists(path_) && tk::GetMenuItemChecked(bar, item); }));
    EXPECT_EQ(core::ReadIniInt("Automation", "Enabled", -1), 1);
    Script again(path_);
    EXPECT_EQ(again.Ask("GET P_F_INW"), "OK 0");
}

TEST_F(ScriptsE2ETest, QuitEndsTheProgramAsExitDoes) {
    Script script(path_);
    EXPECT_EQ(script.Ask("QUIT"), "OK");
    // The exit status counts only once the program has ended, so Join comes first. The lines are
    // read after it too, to find "I:" sent once and not twice.
    program_->Join();
    EXPECT_EQ(program_->status(), 0);
    const auto lines = sim_->Received();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "I:"), 1);
    EXPECT_FALSE(fs::exists(path_));
}

}  // namespace
