// Where the program's files are: the portable and installed rule, session
// values that never reach the file, and what a restart carries along.
#include <string>

#include "config_fixture.h"

namespace {

// A configuration file beside the program selects portable mode, and everything then stays under
// /stick/bin. Without one, the defaults come from the sibling /stick/share/qnl, and the user's own
// folders take what is written. A file named by option replaces only configFile; the mode and the
// other folders come out as they would without it.
TEST(FileLocationsTest, TheRuleForEachModeAndEnvironment) {
    struct Case {
        const char* what;
        bool folderHoldsConfig;
        std::string option;
        core::UserFolders user;
        core::FileLocations expected;
    };
    using core::FileMode;
    // These base directories lie outside the home folder, so an expected path shows which of the
    // two it was built from.
    const core::UserFolders xdg{"/xdg/config", "/xdg/data", "/home/ana"};
    // Empty base directories count as unset: the paths fall back to .config and .local/share under
    // the home folder, as they also do for relative ones.
    const core::UserFolders bare{"", "", "/home/ana"};
    const Case cases[] = {
        {"portable folder",
         true,
         "",
         xdg,
         {FileMode::Portable, "/stick/bin/QNL_Config.ini", "", "/stick/bin", "/stick/bin/data", "/stick/bin/DATA"}},
        {"installed, base directories set",
         false,
         "",
         xdg,
         {FileMode::Installed, "/xdg/config/qnl/QNL_Config.ini", "/stick/share/qnl/QNL_Config.ini",
          "/stick/share/qnl", "/xdg/data/qnl/data", "/xdg/data/qnl/DATA"}},
        {"installed, base directories unset",
         false,
         "",
         bare,
         {FileMode::Installed, "/home/ana/.config/qnl/QNL_Config.ini",
          "/stick/share/qnl/QNL_Config.ini", "/stick/share/qnl",
          "/home/ana/.local/share/qnl/data", "/home/ana/.local/share/qnl/DATA"}},
        {"installed, relative base directories are ignored",
         false,
         "",
         {"rel/config", "rel/data", "/home/ana"},
         {FileMode::Installed, "/home/ana/.config/qnl/QNL_Config.ini",
          "/stick/share/qnl/QNL_Config.ini", "/stick/share/qnl",
          "/home/ana/.local/share/qnl/data", "/home/ana/.local/share/qnl/DATA"}},
        {"portable, a file named on the command line",
         true,
         "/lab/a.ini",
         xdg,
         {FileMode::Portable, "/lab/a.ini", "", "/stick/bin", "/stick/bin/data", "/stick/bin/DATA"}},
        {"installed, a file named on the command line",
         false,
         "/lab/a.ini",
         xdg,
         {FileMode::Installed, "/lab/a.ini", "/stick/share/qnl/QNL_Config.ini", "/stick/share/qnl",
          "/xdg/data/qnl/data", "/xdg/data/qnl/DATA"}},
    };
    for (const Case& c : cases) {
        // Folder, flag, option and user folders all go in as arguments, so no case needs real
        // files or environment variables.
        const core::FileLocations got =
            core::ResolveLocations("/stick/bin", c.folderHoldsConfig, c.option, c.user);
        EXPECT_EQ(got.mode, c.expected.mode) << c.what;
        EXPECT_EQ(got.configFile, c.expected.configFile) << c.what;
        EXPECT_EQ(got.defaultConfig, c.expected.defaultConfig) << c.what;
        EXPECT_EQ(got.sharedFolder, c.expected.sharedFolder) << c.what;
        EXPECT_EQ(got.dataFolder, c.expected.dataFolder) << c.what;
        EXPECT_EQ(got.measurementFolder, c.expected.measurementFolder) << c.what;
    }
}

TEST(FileLocationsTest, ARestartKeepsTheConfigurationFileGivenAsAnAbsolutePath) {
    EXPECT_TRUE(core::RestartArguments().empty());
    // A relative name is joined to the current directory, so the restarted program finds the same
    // file even if it starts elsewhere.
    core::SetConfigFileOption("relative/lab.ini");
    const auto args = core::RestartArguments();
    // This must stop the test on failure, because the next lines index both elements.
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0], "--config");
    EXPECT_EQ(args[1], (std::filesystem::current_path() / "relative/lab.ini").string());
    // The option outlives the test, so it is emptied again; the first check above relies on
    // finding it empty.
    core::SetConfigFileOption("");
    EXPECT_TRUE(core::RestartArguments().empty());
}

class SessionValueTest : public ConfigFolder {
  protected:
    // Session values belong to the process, not to the fixture's folder. Clearing them here also
    // covers a test that stops at a failed ASSERT.
    void TearDown() override { core::ClearSessionValues(); }
};

TEST_F(SessionValueTest, ReadsSeeThemTheFileNeverDoesAndAWriteReplacesThem) {
    const std::string file = "[Section]\r\nCOM_Port=3\r\nKey=KORVALIS.uir\r\n";
    WriteConfig(file);
    // The section and key differ in case from the file's, yet the read below must give 12 rather
    // than the file's 3.
    core::SetSessionValue("section", "com_port", "12");
    core::SetSessionValue("PORTS", "COM12", "/tmp/sim/tty");
    EXPECT_EQ(core::ReadIniInt("Section", "COM_Port", -1), 12);
    EXPECT_EQ(core::ReadIniString("PORTS", "COM12", ""), "/tmp/sim/tty");
    EXPECT_EQ(core::ReadIniString("Section", "Key", ""), "KORVALIS.uir") << "others from the file";
    EXPECT_EQ(ReadConfig(), file);

    // The operator's own choice, written to the file, counts from then on.
    ASSERT_TRUE(core::WriteIniString("Section", "COM_Port", "5"));
    // Reading 5 shows that the write dropped the session value, which would otherwise still hide
    // the file's with 12.
    EXPECT_EQ(core::ReadIniInt("Section", "COM_Port", -1), 5);
    EXPECT_EQ(ReadConfig().find("/tmp/sim/tty"), std::string::npos);
}

}  // namespace
