// Reading QNL_Config.ini: location, values, integers, cut lengths, listings.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "config_fixture.h"

namespace {

using namespace std::chrono_literals;
using Entries = std::vector<std::pair<std::string, std::string>>;

TEST(ConfigLocation, ProgramFolderIsTheExecutablesFolderUnlessOverridden) {
    // The override is process-wide, so it is emptied first in case an earlier test left one set.
    core::SetProgramFolderOverride("");
    // On Linux this link names the running binary, which gives an expected value obtained
    // independently of the function under test.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(core::ExecutableFolder(), exe.parent_path().string());
    // The suites' folder holds no configuration: the installed rule applies.
    EXPECT_EQ(core::Locations().mode, core::FileMode::Installed);
    // Definitions are looked for beside the program's folder, not in it: a suite in /x/bin would
    // give /x/share/qnl/definitions.
    EXPECT_EQ(core::DefinitionsFolder(),
              exe.parent_path().parent_path().string() + "/share/qnl/definitions");

    // The trailing slash must be dropped, or the joined configuration path would contain two.
    core::SetProgramFolderOverride("/some/folder/");
    EXPECT_EQ(core::ExecutableFolder(), "/some/folder");
    EXPECT_EQ(core::ConfigFilePath(), "/some/folder/QNL_Config.ini");
    core::SetProgramFolderOverride("");
    EXPECT_EQ(core::ExecutableFolder(), exe.parent_path().string());
}

// The child half of the test below: run as a copy of this suite whose file is
// replaced while it runs, it writes what it takes for its own path.
TEST(ConfigLocation, ReportExecutablePathWhenAsked) {
    // The variable holds the path of the report file. In an ordinary run it is unset and the test
    // skips; otherwise it would wait in the loop below for a file that nobody creates.
    const char* out = std::getenv("QNL_REPORT_EXE_TO");
    if (out == nullptr) GTEST_SKIP() << "only run by ExecutableReplacedWhileRunningKeepsItsPath";
    const std::string ready = std::string(out) + ".ready";
    while (!std::filesystem::exists(ready)) std::this_thread::sleep_for(10ms);
    // The path is asked for only once the ready file exists, that is, after the binary on disk has
    // been exchanged.
    std::ofstream(out) << core::ExecutablePath();
}

// The parent starts a copy of this suite, exchanges the file under it, and only then lets the
// child report its path. The ready file keeps that order between the two processes.
TEST(ConfigLocation, ExecutableReplacedWhileRunningKeepsItsPath) {
    const testsupport::ProgramFolder folder(testsupport::TestFolderName("qnl_appcore_"),
                                            testsupport::ProgramFolder::Definitions::None);
    const auto dir = folder.path();
    const std::string copy = (dir / "suite").string(), out = (dir / "path.txt").string();
    std::filesystem::copy_file("/proc/self/exe", copy);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child runs only the reporting test, with its output discarded. If exec fails, _exit ends
    // it at once, so it never goes on to run the parent's remaining tests.
    if (child == 0) {
        ::setenv("QNL_REPORT_EXE_TO", out.c_str(), 1);
        ::freopen("/dev/null", "w", stdout);
        ::execl(copy.c_str(), copy.c_str(),
                "--gtest_filter=ConfigLocation.ReportExecutablePathWhenAsked",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // An update puts a new file where the running one was.
    std::this_thread::sleep_for(200ms);
    // The pause above gives the child time to exec the first copy. The file is removed before the
    // new one is copied because copy_file refuses an existing target, and Linux doesn't allow
    // writing to a binary that is being executed.
    std::filesystem::remove(copy);
    std::filesystem::copy_file("/proc/self/exe", copy);
    // Opening the stream is enough to create the file; its content doesn't matter, since the child
    // only checks that it exists.
    std::ofstream(out + ".ready").flush();
    int status = -1;
    // Waiting for the child to exit also guarantees that its report is fully written before it is
    // read.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::string reported;
    std::getline(std::ifstream(out), reported);
    // For a removed binary Linux adds " (deleted)" to the /proc/self/exe link, so the reported
    // path must come without that suffix.
    EXPECT_EQ(reported, copy);
}

using ConfigRead = ConfigFolder;

// No test step writes a file here, so each reader has to fall back to its default, and the listing
// to an empty one.
TEST_F(ConfigRead, MissingFileGivesEveryDefault) {
    EXPECT_EQ(core::ReadIniValue("Section", "Key", ""), "");
    EXPECT_EQ(core::ReadIniValue("Section", "FirstTime", "GetProduct.uir"), "GetProduct.uir");
    EXPECT_EQ(core::ReadIniLongValue("GRAPH", "NAME", ""), "");
    EXPECT_EQ(core::ReadIniString("Section", "Menu", "x"), "x");
    EXPECT_EQ(core::ReadIniInt("Section", "COM_Port", -1), -1);
    EXPECT_TRUE(core::ReadIniSection("SAVE").empty());
}

struct ReadCase {
    const char* section;
    const char* key;
    const char* def;
    const char* expected;
};

// ConfigFolder already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ConfigReadTable : public ConfigFolder, public ::testing::WithParamInterface<ReadCase> {};

// CR LF endings, as the installer writes the file.
const char* const kTable =
    "; Menu=Commented.uir\r\n"
    "[Section]\r\n"
    "Key=AB\r\n"
    "  Menu  =  Main.uir  \r\n"
    "SoftwareName=Light Control\r\n"
    "Formula=a=b==c\r\n"
    "NoEquals\r\n"
    "Empty=\r\n"
    "Twice=first\r\n"
    "Twice=second\r\n"
    "\r\n"
    "[ DEBUG ]\r\n"
    "force_open=1\r\n"
    "Key=debug\r\n"
    "[Section]\r\n"
    "Late=only in a second section of the same name\r\n"
    "[LF]\n"
    "Unix=lf\n"
    "Tail=no line end";

TEST_P(ConfigReadTable, ReadsTheValueAsTheWindowsFunctionsDo) {
    WriteConfig(kTable);
    const ReadCase& c = GetParam();
    // Both readers must agree on these short values; they differ in the length at which they cut.
    EXPECT_EQ(core::ReadIniValue(c.section, c.key, c.def), c.expected);
    EXPECT_EQ(core::ReadIniString(c.section, c.key, c.def), c.expected);
}

// A line without an equals sign is no key, so the default applies, whereas "Empty=" is a key with
// an empty value. Only the first equals sign splits, which keeps "a=b==c" whole. The first of two
// equal keys wins, and a second section of the same name is not searched, so "Late" is not found.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigReadTable,
    ::testing::Values(
        // A two-character "Key" is just a value at this level.
        ReadCase{"Section", "Key", "", "AB"}, ReadCase{"section", "KEY", "", "AB"},
        ReadCase{"SECTION", "menu", "", "Main.uir"},
        ReadCase{"Section", "SoftwareName", "", "Light Control"},
        ReadCase{"Section", "Formula", "", "a=b==c"}, ReadCase{"Section", "NoEquals", "d", "d"},
        ReadCase{"Section", "Empty", "d", ""}, ReadCase{"Section", "Twice", "", "first"},
        ReadCase{"Section", "FirstTime", "GetProduct.uir", "GetProduct.uir"},
        ReadCase{"DEBUG", "Key", "", "debug"}, ReadCase{"debug", "FORCE_OPEN", "", "1"},
        ReadCase{"Section", "force_open", "none", "none"},
        ReadCase{"Section", "Late", "none", "none"}, ReadCase{"Missing", "Key", "", ""},
        ReadCase{"LF", "Unix", "", "lf"}, ReadCase{"LF", "Tail", "", "no line end"},
        ReadCase{"Section", "; Menu", "none", "none"}));

// The whole line is given, so a case can also leave out the key N.
struct IntCase {
    const char* line;
    int def;
    int expected;
};

class ConfigIntTable : public ConfigFolder, public ::testing::WithParamInterface<IntCase> {};

TEST_P(ConfigIntTable, ReadsDecimalTextAndZeroForText) {
    const IntCase& c = GetParam();
    WriteConfig(std::string("[Section]\r\n") + c.line + "\r\n");
    EXPECT_EQ(core::ReadIniInt("Section", "N", c.def), c.expected) << c.line;
}

// The default of 9 applies only when the key is missing: "N=" and "N=abc" give 0. Reading stops at
// the first character that isn't a digit, so "12abc" gives 12, and values beyond the range of int
// end at its limits.
INSTANTIATE_TEST_SUITE_P(Cases, ConfigIntTable,
                         ::testing::Values(IntCase{"N=5", 9, 5}, IntCase{"N=-1", 9, -1},
                                           IntCase{"N = 7 ", 9, 7}, IntCase{"N=+3", 9, 3},
                                           IntCase{"N=12abc", 9, 12}, IntCase{"N=abc", 9, 0},
                                           IntCase{"N=", 9, 0}, IntCase{"Other=4", 9, 9},
                                           IntCase{"N=99999999999", 9, INT_MAX},
                                           IntCase{"N=-99999999999", 9, INT_MIN}));

TEST_F(ConfigRead, LongValuesAreCutToTheirBuffers) {
    std::string value;
    // 600 characters exceed every limit below, and the running alphabet makes a cut at the wrong
    // place visible.
    for (int i = 0; i < 600; ++i) value += static_cast<char>('a' + i % 26);
    WriteConfig("[Section]\nLong=" + value + "\n");
    // Each limit is a buffer size less the terminating zero: 52 leaves 51 characters, 260 leaves
    // 259 and 500 leaves 499.
    EXPECT_EQ(core::ReadIniValue("Section", "Long", ""), value.substr(0, 51));
    EXPECT_EQ(core::ReadIniLongValue("Section", "Long", ""), value.substr(0, 259));
    EXPECT_EQ(core::ReadIniString("Section", "Long", ""), value.substr(0, 499));
    EXPECT_EQ(core::ReadIniString("Section", "Long", "", 10), value.substr(0, 9));
    // The default is cut the same way.
    EXPECT_EQ(core::ReadIniValue("Section", "Missing", value), value.substr(0, 51));
    // A buffer of one byte has room for the terminator alone, so even a long default comes back
    // empty.
    EXPECT_EQ(core::ReadIniString("Section", "Missing", value, 1), "");
}

// Builds a section whose entries ("key=value" plus a zero byte) take `sizes` bytes each.
std::string SectionOfSizes(const std::string& name, const std::vector<int>& sizes, Entries& all) {
    std::string text = "[" + name + "]\r\n";
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::string key = std::to_string(i + 1);
        // The size covers the key, the equals sign, the value and the zero byte: 50 with key "1"
        // leaves 47 characters. A size below the key's length plus 2 would wrap around, as the
        // subtraction is unsigned.
        const std::string value(static_cast<std::size_t>(sizes[i]) - key.size() - 2, 'v');
        all.emplace_back(key, value);
        text += key + "=" + value + "\r\n";
    }
    return text;
}

// The number seen counts entries from the start of the section, as the first one that doesn't fit
// ends the listing. With 450, 50 and 5 the second would end at 500, and the third is left out too
// although it would fit by itself.
struct ListingCase {
    std::vector<int> sizes;
    std::size_t seen;
};

class ConfigListing : public ConfigFolder, public ::testing::WithParamInterface<ListingCase> {};

TEST_P(ConfigListing, SeesOnlyEntriesThatFitWholeInFiveHundredBytes) {
    Entries all;
    // The section that follows must not show up in the listing, even when there is room left for
    // it.
    WriteConfig(SectionOfSizes("PRODUCT_NAME", GetParam().sizes, all) + "[SAVE]\r\nA=1\r\n");
    const Entries expected(all.begin(), all.begin() + static_cast<long>(GetParam().seen));
    EXPECT_EQ(core::ReadIniSection("PRODUCT_NAME"), expected);
    EXPECT_EQ(core::ReadIniSection("product_name"), expected);
}

// The listing's 500 bytes end in the list's own zero byte, leaving 499 for entries.
INSTANTIATE_TEST_SUITE_P(Cases, ConfigListing,
                         ::testing::Values(ListingCase{{50, 50, 50}, 3},
                                           ListingCase{std::vector<int>(10, 50), 9},
                                           ListingCase{{450, 49, 5}, 2},
                                           ListingCase{{450, 50, 5}, 1}, ListingCase{{600, 5}, 0}));

// Spaces around key and value are trimmed before the bytes are counted, so "P_F_INW_0 = 2048 "
// takes 15 bytes like its tight form.
TEST_F(ConfigRead, SectionListingSkipsLinesWithoutEqualsButCountsTheirBytes) {
    std::string padding(440, 'x');
    WriteConfig(
        "[SAVE]\r\n"
        "P_F_INW_0 = 2048 \r\n"
        "; a comment takes no room\r\n"
        "\r\n" +
        padding +
        "\r\n"
        "K_D_INQ_1=1\r\n"
        "B_OUD_5=0\r\n"
        "[Other]\r\n"
        "X=1\r\n");
    // "P_F_INW_0=2048" (15) + padding (441) + "K_D_INQ_1=1" (12) = 468; "B_OUD_5=0"
    // would end at 478 and fits too.
    EXPECT_EQ(core::ReadIniSection("SAVE"),
              (Entries{{"P_F_INW_0", "2048"}, {"K_D_INQ_1", "1"}, {"B_OUD_5", "0"}}));

    // Thirty more bytes of padding move the limit between the last two entries: "B_OUD_5=0" needs
    // 10 bytes after 498 and would end at 508.
    padding.resize(470, 'x');
    WriteConfig("[SAVE]\r\nP_F_INW_0=2048\r\n" + padding + "\r\nK_D_INQ_1=1\r\nB_OUD_5=0\r\n");
    // 15 + 471 = 486; "K_D_INQ_1=1" would end at 498 and fits; "B_OUD_5=0" does not.
    EXPECT_EQ(core::ReadIniSection("SAVE"), (Entries{{"P_F_INW_0", "2048"}, {"K_D_INQ_1", "1"}}));
}

}  // namespace
