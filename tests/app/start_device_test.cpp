// A device given on the command line (--port, --simulate) opens at start for
// one run: it keeps a number the configuration gives it, else takes a free
// one, and the file never hears of it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/app.h"
#include "core/config.h"
#include "tests/support/program_folder.h"

namespace {

struct Case {
    const char* what;
    std::string config;
    std::string device;
    std::string panel;
    int number;
    std::string key;
};

TEST(StartDeviceTest, TheDeviceOpensAtStartForThisRunOnly) {
    const Case cases[] = {
        {"a numbered device keeps its number", "[PORTS]\nCOM1=/dev/a\nCOM3=/dev/ttyUSB0\n",
         "/dev/ttyUSB0", "", 3, "DINAMIC_LEDS.uir"},
        {"a new device takes the first free number", "[PORTS]\nCOM1=/dev/a\nCOM3=/dev/b\n",
         "/dev/ttyUSB0", "", 2, "DINAMIC_LEDS.uir"},
        {"the chosen product stays", "[Section]\nKey=PELAR.uir\nCOM_Port=1\n[PORTS]\nCOM1=/dev/a\n",
         "/tmp/sim/tty", "", 2, "PELAR.uir"},
        {"the simulator's product replaces it", "[Section]\nKey=PELAR.uir\n", "/tmp/sim/tty",
         "KORVALIS.uir", 1, "KORVALIS.uir"},
    };
    for (const Case& c : cases) {
        const testsupport::ProgramFolder folder(testsupport::TestFolderName("qnl_startdev_"),
                                                testsupport::ProgramFolder::Definitions::None);
        folder.WriteConfig(c.config);
        EXPECT_EQ(app::OpenAtStartThisRun(c.device, c.panel), c.number) << c.what;
        EXPECT_EQ(core::ReadIniInt("Section", "COM_Port", -1), c.number) << c.what;
        EXPECT_EQ(core::ReadIniString("PORTS", "COM" + std::to_string(c.number), ""), c.device)
            << c.what;
        EXPECT_EQ(core::ReadIniString("Section", "Key", ""), c.key) << c.what;
        std::ostringstream file;
        file << std::ifstream(folder.path() / "QNL_Config.ini").rdbuf();
        EXPECT_EQ(file.str(), c.config) << c.what;
        core::ClearSessionValues();
    }
}

}  // namespace
