// The desktop program as a user meets it: where its files go in either mode,
// its command line, --simulate, and one instance per configuration. Run with
// QNL_INSTALLED_ROOT set, the installed-tree tests use an unpacked package.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "desktop_user.h"
#include "tests/support/simulator.h"

namespace {

using namespace desktoptest;
using namespace std::chrono_literals;
using testsupport::Simulator;
using testsupport::WaitFor;

constexpr auto kStartLimit = 20s;

// The device got the start-up lines: asked for its identity, and once it
// answered, the follow-up that ends with "V:1".
bool Started(const Simulator& sim) {
    // "V:1" alone would not do: both lines must have arrived, so that a test goes on only after
    // the identity was asked for and answered.
    return WaitFor([&] { return sim.Got("V:0") && sim.Got("V:1"); }, kStartLimit);
}

// SIGTERM ends the program as the close box does: exit status 0, and the
// device gets "O:0" and then "I:", once each.
void ExpectClosedBySigterm(Program& program, const Simulator& sim) {
    program.Signal(SIGTERM);
    // Waits for the end of the program first. Its error output goes into the message, as the
    // status alone would not say what went wrong.
    EXPECT_EQ(program.Wait(), 0) << program.Err();
    // The last line may still be on its way through the terminal when the program has ended, so
    // the simulator is given time to take it in before its lines are counted.
    ASSERT_TRUE(WaitFor([&] { return sim.Got("I:"); }, 3s));
    // One copy serves the counts and the order alike, so that they are judged on the same lines.
    const auto lines = sim.Received();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "O:0"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "I:"), 1);
    EXPECT_LT(std::find(lines.begin(), lines.end(), "O:0"),
              std::find(lines.begin(), lines.end(), "I:"));
}

std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no particular order. Sorting makes two listings comparable with ==.
    std::sort(names.begin(), names.end());
    return names;
}

// --- where the files go -----------------------------------------------------

enum class Layout { PortableFolder, Installed, ReadOnlyProgramFolder };

// One way of laying out the program on disk; the name becomes part of the test's name.
struct ModeCase {
    const char* name;
    Layout layout;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of ModeCase.
// Without it a failure would print the bytes of the struct.
void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.name;
}

class FileModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(FileModeTest, TheProgramRunsOnTheDeviceAndKeepsItsFilesWhereTheModeSays) {
    const ModeCase& c = GetParam();
    // An unpacked package has one layout, the installed one. The other two are skipped then, as
    // they would test the build and not the package.
    if (c.layout != Layout::Installed && std::getenv("QNL_INSTALLED_ROOT"))
        GTEST_SKIP() << "laid out from the build only";
    const Scratch scratch("qnl_desktop_");
    // Started before the program, since the path of its terminal goes into the configuration or
    // the command line.
    Simulator sim(scratch.root(), "SIM", "korvalis");
    ASSERT_TRUE(sim.running());

    fs::path exe;
    std::vector<std::string> args, env;
    // Holds for the plain installed layout; the other two replace it below.
    fs::path expectedConfig = scratch.home() / ".config/qnl/QNL_Config.ini";
    // A configuration beside the program is what makes this layout portable, so the file is
    // written there before the start and no argument is needed.
    if (c.layout == Layout::PortableFolder) {
        const fs::path folder = scratch.root() / "stick";
        fs::create_directories(folder);
        fs::copy_file(fs::path(QNL_BIN_DIR) / "qnl", folder / "qnl");
        // A link is enough for the definitions, which are only read here, and saves a copy for
        // every run.
        fs::create_directory_symlink(fs::path(QNL_BIN_DIR) / "definitions", folder / "definitions");
        // The port number is looked up in [PORTS]: COM_Port=9 leads to COM9 and from there to the
        // simulator's terminal.
        std::ofstream(folder / "QNL_Config.ini")
            << "[Section]\nKey=KORVALIS.uir\nCOM_Port=9\n[PORTS]\nCOM9=" << sim.link() << "\n";
        exe = folder / "qnl";
        expectedConfig = folder / "QNL_Config.ini";
    } else {
        exe = InstalledProgram(scratch);
        args = {"--port", sim.link()};
    }
    std::vector<std::string> programFiles;
    if (c.layout == Layout::ReadOnlyProgramFolder) {
        // Takes write permission away from the owner as well, so the program has to keep its files
        // elsewhere.
        fs::permissions(exe.parent_path(), fs::perms::owner_read | fs::perms::owner_exec |
                                               fs::perms::group_read | fs::perms::group_exec |
                                               fs::perms::others_read | fs::perms::others_exec);
        // The base directory variables, where set, win over the home folder.
        env = {"XDG_CONFIG_HOME=" + (scratch.root() / "xdg-config").string(),
               "XDG_DATA_HOME=" + (scratch.root() / "xdg-data").string()};
        expectedConfig = scratch.root() / "xdg-config/qnl/QNL_Config.ini";
    }
    // Taken after the layout is complete and before the start, so any name that differs at the end
    // was added or removed while the program ran.
    programFiles = Listing(exe.parent_path());

    Program program(scratch, exe, args, env);
    ASSERT_TRUE(Started(sim)) << program.Err();
    // Checked while the program still runs: the file has to be there from the start, not just from
    // the saving at the end.
    ASSERT_TRUE(fs::exists(expectedConfig));
    // The program is closed before the file is read, so settings saved on closing are part of what
    // is checked.
    ExpectClosedBySigterm(program, sim);

    const std::string config = ReadFile(expectedConfig);
    if (c.layout == Layout::PortableFolder) {
        EXPECT_FALSE(fs::exists(scratch.home() / ".config")) << "nothing of the user's is touched";
    } else {
        // Made from the shipped default; the device given for one run is not kept.
        EXPECT_NE(config.find("SoftwareName=QNL Light Source Control"), std::string::npos)
            << config;
        EXPECT_EQ(config.find(sim.link()), std::string::npos) << config;
        EXPECT_EQ(config.find("COM_Port"), std::string::npos) << config;
    }
    EXPECT_EQ(Listing(exe.parent_path()), programFiles) << "the program folder stays as it was";
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, FileModeTest,
    ::testing::Values(ModeCase{"PortableFolder", Layout::PortableFolder},
                      ModeCase{"Installed", Layout::Installed},
                      ModeCase{"ReadOnlyProgramFolder", Layout::ReadOnlyProgramFolder}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// --- the command line -------------------------------------------------------

TEST(CommandLineTest, HelpNamesEveryOptionAndVersionGivesTheNumber) {
    const Scratch scratch("qnl_cmdline_");
    const fs::path exe = InstalledProgram(scratch);
    Program help(scratch, exe, {"--help"});
    EXPECT_EQ(help.Wait(), 0);
    const std::string text = help.Out();
    // rfind with position 0 can match only at the very beginning, so this asks whether the text
    // starts with the usage line.
    EXPECT_EQ(text.rfind("Usage: qnl", 0), 0u) << text;
    for (const char* option : {"--help", "--version", "--config <FILE>", "--port <PATH>",
                               "--simulate <PROFILE>", "korvalis"})
        EXPECT_NE(text.find(option), std::string::npos) << option;

    Program version(scratch, exe, {"--version"});
    EXPECT_EQ(version.Wait(), 0);
    EXPECT_TRUE(
        std::regex_match(version.Out(), std::regex("qnl [0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << version.Out();
    // Checked after both runs have ended, so neither of them may have created the user's settings
    // folder.
    EXPECT_FALSE(fs::exists(scratch.home() / ".config")) << "nothing made for --help or --version";
}

TEST(CommandLineTest, WhatIsNotUnderstoodGivesTheUsageAndStatusTwo) {
    const Scratch scratch("qnl_cmdline_");
    const fs::path exe = InstalledProgram(scratch);
    // An unknown option, an argument that belongs to nothing, an option without its value, a
    // profile that does not exist, and two options that each name a device. Each of them has to be
    // refused before the program does anything else.
    const std::vector<std::vector<std::string>> lines = {
        {"--bogus"},
        {"stray"},
        {"--config"},
        {"--simulate", "nosuchprofile"},
        {"--port", "/dev/ttyUSB0", "--simulate", "korvalis"},
    };
    for (const auto& args : lines) {
        Program program(scratch, exe, args);
        EXPECT_EQ(program.Wait(), 2) << args[0];
        EXPECT_NE(program.Err().find("Usage: qnl"), std::string::npos) << program.Err();
        // The usage goes to the error output here, unlike with --help, so a script that reads the
        // normal output gets nothing.
        EXPECT_EQ(program.Out(), "") << args[0];
    }
    EXPECT_FALSE(fs::exists(scratch.home() / ".config")) << "nothing made before the refusal";
}

TEST(CommandLineTest, ConfigRunsOnTheGivenFileAndLeavesTheUsualOneAlone) {
    const Scratch scratch("qnl_cmdline_");
    Simulator sim(scratch.root(), "SIM", "korvalis");
    // Neither beside the program nor in the user's settings folder, so the program can have found
    // it through --config alone. Its port entry leads to the simulator, which makes the start-up
    // lines proof that this file was used.
    const fs::path file = scratch.root() / "bench/lab.ini";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "[Section]\nKey=KORVALIS.uir\nCOM_Port=4\n[PORTS]\nCOM4=" << sim.link()
                        << "\n";
    Program program(scratch, InstalledProgram(scratch), {"--config", file.string()});
    ASSERT_TRUE(Started(sim)) << program.Err();
    ExpectClosedBySigterm(program, sim);
    EXPECT_FALSE(fs::exists(scratch.home() / ".config/qnl/QNL_Config.ini"));
}

// The simulator the program started, found among its children.
pid_t SimulatorChild(pid_t parent, std::string& arguments) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string stat = ReadFile(entry.path() / "stat");
        // The line has the form "pid (name) state ppid ...". The name may itself hold spaces and
        // brackets, so the last closing bracket is looked for, and the fields are read from two
        // characters after it.
        const auto close = stat.rfind(')');
        // Not all entries of /proc are processes; one that gives no such line is passed over.
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        pid_t ppid = 0;
        fields >> state >> ppid;
        if (ppid != parent) continue;
        arguments = ReadFile(entry.path() / "cmdline");
        // The arguments in cmdline are each ended by a zero byte. As spaces they let an option and
        // its value be found as one text, such as "--profile korvalis".
        std::replace(arguments.begin(), arguments.end(), '\0', ' ');
        if (arguments.find("qnl-devsim") != std::string::npos)
            return std::stoi(entry.path().filename());
    }
    // No process has the number 0, so callers can ask again until the result is greater than 0.
    return 0;
}

// The program holds the terminal whose other side the simulator has.
bool HoldsTerminalOf(pid_t program, const std::string& link) {
    std::error_code ec;
    // Follows the link to the terminal device itself, because that is the name the descriptors
    // show. While the link does not exist yet this sets ec, and the answer is a plain no.
    const fs::path terminal = fs::canonical(link, ec);
    if (ec) return false;
    // Every entry in fd is a symbolic link to what the program has open. One that is closed in the
    // meantime gives an empty path, which equals no terminal.
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(program) + "/fd", ec))
        if (fs::read_symlink(fd.path(), ec) == terminal) return true;
    return false;
}

TEST(CommandLineTest, SimulateStartsAPrivateSimulatorConnectsAndEndsIt) {
    const Scratch scratch("qnl_simulate_");
    Program program(scratch, InstalledProgram(scratch), {"--simulate", "korvalis"});
    std::string arguments;
    pid_t child = 0;
    // The assignment inside the condition keeps the process number for the check at the end that
    // the simulator is gone.
    ASSERT_TRUE(WaitFor([&] { return (child = SimulatorChild(program.pid(), arguments)) > 0; },
                        kStartLimit))
        << program.Err();
    EXPECT_NE(arguments.find("--profile korvalis"), std::string::npos) << arguments;
    // Cuts out the text after "--link ", which is 7 characters long, up to the next space. The
    // last argument is followed by a space too, since its closing zero byte was replaced like the
    // others.
    const std::string link = arguments.substr(
        arguments.find("--link ") + 7,
        arguments.find(' ', arguments.find("--link ") + 7) - arguments.find("--link ") - 7);
    EXPECT_TRUE(WaitFor([&] { return HoldsTerminalOf(program.pid(), link); }, kStartLimit))
        << "the program opened the simulator's terminal";
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0) << program.Err();
    // The entry in /proc goes away once the simulator has ended and its exit status has been
    // collected.
    EXPECT_TRUE(WaitFor([&] { return !fs::exists("/proc/" + std::to_string(child)); }, 5s))
        << "the simulator ends with the program";
    EXPECT_FALSE(fs::exists(fs::path(link).parent_path())) << "its folder is gone";
    const std::string config = ReadFile(scratch.home() / ".config/qnl/QNL_Config.ini");
    EXPECT_EQ(config.find(link), std::string::npos) << "a demo leaves no port behind";
}

// --- one instance per configuration ------------------------------------------

TEST(SingleInstanceTest, ASecondStartOnTheSameConfigurationEndsAndTheDeviceSeesOneStart) {
    const Scratch scratch("qnl_instance_");
    Simulator sim(scratch.root(), "SIM", "korvalis");
    const fs::path exe = InstalledProgram(scratch);
    Program first(scratch, exe, {"--port", sim.link()});
    ASSERT_TRUE(Started(sim)) << first.Err();

    // The same file by another spelling is the same configuration.
    const fs::path config = scratch.home() / ".config/qnl/QNL_Config.ini";
    // The way up and back through "../qnl" gives a path that differs as text but names the same
    // file. No port is given, so this start asks for nothing new.
    Program second(scratch, exe,
                   {"--config", (config.parent_path() / "../qnl/QNL_Config.ini").string()});
    int code = -1;
    ASSERT_TRUE(WaitFor([&] { return second.Ended(code); }, kStartLimit)) << second.Err();
    // Giving way to the running program is no error, so the status is 0.
    EXPECT_EQ(code, 0) << second.Err();
    int firstCode = -1;
    EXPECT_FALSE(first.Ended(firstCode)) << "the running one goes on";
    // A second "V:0" would mean that the other program had reached the device before it noticed
    // the first one.
    EXPECT_EQ(sim.Count("V:0"), 1) << "one start-up sequence";
    ExpectClosedBySigterm(first, sim);
}

// --- a device that appears later ---------------------------------------------

// The program waits for its device on a thread of this name.
bool WaitsForADevice(pid_t program) {
    // The program may end while it is being looked at; with ec, a task folder that cannot be
    // opened gives an empty listing, and the answer is no.
    std::error_code ec;
    for (const auto& task :
         fs::directory_iterator("/proc/" + std::to_string(program) + "/task", ec))
        if (ReadFile(task.path() / "comm") == "qnl-devicewatch\n") return true;
    return false;
}

TEST(LateDeviceTest, APortGivenBeforeItsDeviceIsThereIsIdentifiedWhenItAppears) {
    const Scratch scratch("qnl_late_");
    const fs::path link = scratch.root() / "ttySIM";
    Program program(scratch, InstalledProgram(scratch), {"--port", link.string()});
    // The simulator may start only when the program is already watching. Otherwise the device
    // could be there in time for the normal start, and the late one would not be tested.
    ASSERT_TRUE(WaitFor([&] { return WaitsForADevice(program.pid()); }, kStartLimit))
        << program.Err();
    Simulator sim(scratch.root(), "SIM", "korvalis");
    ASSERT_TRUE(sim.running());
    // The limit is far shorter than kStartLimit, as the program is already up and has only to
    // notice the device.
    EXPECT_TRUE(WaitFor([&] { return sim.Got("V:0") && sim.Got("V:1"); }, 2s))
        << "identified within 2 s of the device's appearing";
    ExpectClosedBySigterm(program, sim);
}

// --- problems at start, said in the window ------------------------------------

// The pop-ups the program showed on the offscreen platform, one a line.
std::vector<std::string> PopupLines(const fs::path& record) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(record));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// One problem with the configuration, given as a function because its paths depend on the scratch
// folder, which is new for every test.
struct StartProblemCase {
    const char* name;
    // Lays the problem out; gives the arguments and what the pop-up must say.
    std::function<std::vector<std::string>(const Scratch&, std::vector<std::string>& said)> make;
};

// Prints the name, as the function in the struct has no readable form.
void PrintTo(const StartProblemCase& c, std::ostream* os) {
    *os << c.name;
}

class StartProblemTest : public ::testing::TestWithParam<StartProblemCase> {};

// Each problem with the configuration is shown once in a pop-up, with the path
// and the reason, and the program runs on the shipped settings meanwhile.
TEST_P(StartProblemTest, IsShownOnceInThePopupWithThePathAndTheReason) {
    const Scratch scratch("qnl_startproblem_");
    const fs::path exe = InstalledProgram(scratch);
    std::vector<std::string> said;
    // Runs before the program starts, since the problem has to be in place by then, and fills said
    // along the way.
    const std::vector<std::string> args = GetParam().make(scratch, said);
    const fs::path record = scratch.root() / "popups.txt";
    Program program(scratch, exe, args, {"QNL_POPUP_RECORD=" + record.string()});
    // The first pop-up has to be recorded before the signal is sent, or the program might end
    // without having shown it.
    ASSERT_TRUE(WaitFor([&] { return !PopupLines(record).empty(); }, kStartLimit)) << program.Err();
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0) << program.Err();
    // Read again after the program has ended, so a second pop-up shown after the first one is
    // counted as well.
    const auto lines = PopupLines(record);
    ASSERT_EQ(lines.size(), 1u) << lines.back();
    EXPECT_EQ(lines[0].rfind("Configuration: ", 0), 0u) << lines[0];
    for (const std::string& part : said) EXPECT_NE(lines[0].find(part), std::string::npos) << part;
    // Two steps up from the program, then into share: for /x/bin/qnl that is
    // /x/share/qnl/QNL_Config.ini.
    const std::string shipped =
        (exe.parent_path().parent_path() / "share/qnl/QNL_Config.ini").string();
    EXPECT_NE(lines[0].find("the shipped settings (" + shipped + ") are used instead"),
              std::string::npos)
        << lines[0];
}

INSTANTIATE_TEST_SUITE_P(
    Problems, StartProblemTest,
    ::testing::Values(
        StartProblemCase{"ConfigNamesAFolder",
                         [](const Scratch& scratch, std::vector<std::string>& said) {
                             const fs::path folder = scratch.root() / "settings";
                             fs::create_directories(folder);
                             said = {folder.string() + " is a folder, not a configuration file"};
                             return std::vector<std::string>{"--config", folder.string()};
                         }},
        StartProblemCase{"FileHoldsNoText",
                         [](const Scratch& scratch, std::vector<std::string>& said) {
                             // The usual place of the user's configuration, so the program finds
                             // it without an argument and the list returned below is empty.
                             const fs::path file = scratch.home() / ".config/qnl/QNL_Config.ini";
                             fs::create_directories(file.parent_path());
                             // The length 12 is the 9 characters of "[Section]" and three bytes
                             // after it. Without it the string would end at the zero byte, and the
                             // file would be good text.
                             std::ofstream(file, std::ios::binary)
                                 << std::string("[Section]\0\x01\x02", 12);
                             said = {file.string() + " holds binary data"};
                             return std::vector<std::string>{};
                         }},
        StartProblemCase{"FolderCannotBeMade",
                         [](const Scratch& scratch, std::vector<std::string>& said) {
                             // Where the folder of the user's settings goes, a file is.
                             std::ofstream(scratch.home() / ".config") << "";
                             // The first part stops at the opening bracket, since what follows is
                             // the reason, which this test does not fix.
                             said = {"The configuration folder " +
                                         (scratch.home() / ".config/qnl").string() +
                                         " cannot be made (",
                                     "no settings are saved"};
                             return std::vector<std::string>{};
                         }}),
    [](const ::testing::TestParamInfo<StartProblemCase>& info) {
        return std::string(info.param.name);
    });

// A second start that asks for another device than the running program's is
// not lost without a word: the running one says it in its window.
TEST(SingleInstanceTest, ASecondStartForAnotherDeviceIsToldInTheRunningWindow) {
    const Scratch scratch("qnl_instance_");
    const fs::path exe = InstalledProgram(scratch);
    const fs::path record = scratch.root() / "popups.txt";
    Simulator sim(scratch.root(), "SIM", "korvalis");
    Program first(scratch, exe, {"--port", sim.link()}, {"QNL_POPUP_RECORD=" + record.string()});
    ASSERT_TRUE(Started(sim)) << first.Err();

    // What is no news first: a pop-up for it would come before the others.
    const std::vector<std::vector<std::string>> again = {
        {}, {"--port", sim.link()}, {"--simulate", "dovra"}, {"--port", "/dev/ttyUSB7"}};
    // Each start has to end before the next begins, so the messages reach the running program in
    // the order of the list, which the checks on lines[0] and lines[1] rely on.
    for (const auto& args : again) {
        Program second(scratch, exe, args);
        int code = -1;
        ASSERT_TRUE(WaitFor([&] { return second.Ended(code); }, kStartLimit)) << second.Err();
        EXPECT_EQ(code, 0) << second.Err();
    }
    const std::string told = "Already running: The program was started again with ";
    // The running program names the device it was started with, so the user can see both sides of
    // the difference.
    const std::string running =
        ", but it already runs on this configuration with --port " + sim.link() + ".";
    // Waits for at least two, so that a wrong extra pop-up does not end in a timeout but in the
    // exact count below, where its meaning is clear.
    ASSERT_TRUE(WaitFor([&] { return PopupLines(record).size() >= 2; }, 5s));
    const auto lines = PopupLines(record);
    EXPECT_EQ(lines.size(), 2u) << "the same device, or none, is no news";
    // The whole beginning of the line is compared, from the heading to the end of the sentence,
    // while text after it is left open.
    EXPECT_EQ(lines[0].rfind(told + "--simulate dovra" + running, 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind(told + "--port /dev/ttyUSB7" + running, 0), 0u) << lines[1];
    int firstCode = -1;
    EXPECT_FALSE(first.Ended(firstCode)) << "the running one goes on";
    ExpectClosedBySigterm(first, sim);
}

}  // namespace
