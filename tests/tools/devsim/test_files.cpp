// The control file (appended lines run once, a rewrite runs again), the
// recordings, and the command line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tools/devsim/io.h"
#include "tools/devsim/options.h"
#include "tools/devsim/text.h"

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

// Gives each test an empty directory of its own. The process id and the test name are part of its
// path, so tests running at the same time do not touch each other's files.
class TempDir : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("devsim-files-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A crashed run may have left a directory under the same name, as process ids are reused.
        // Removing a path that does not exist is not an error.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    // Either adds to the file or replaces its whole content. The stream closes when the function
    // returns, so the text is in the file before the next poll.
    static void write(const std::string& p, const std::string& text, bool append) {
        std::ofstream out(p, append ? std::ios::app : std::ios::trunc);
        out << text;
    }
    // Reads through stream buffer iterators, which keep blanks and newlines that formatted input
    // would skip.
    static std::string read(const std::string& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir_;
};

using ControlFileTest = TempDir;

// Each poll hands out only the complete lines added since the one before, and a missing file
// counts as empty. Blank lines are dropped here but "# note" is passed on, since the directive
// parser is what turns comments into nothing.
TEST_F(ControlFileTest, appendedLinesRunOnceEach) {
    const std::string p = path("ctl");
    devsim::ControlFile control(p);
    EXPECT_EQ(control.poll(), Lines{});  // no file yet
    write(p, "silence\n# note\n\ndelay 20\n", false);
    EXPECT_EQ(control.poll(), (Lines{"silence", "# note", "delay 20"}));
    EXPECT_EQ(control.poll(), Lines{});
    write(p, "send Zx\n", true);
    EXPECT_EQ(control.poll(), Lines{"send Zx"});
}

// The pieces arrive as "garb", "age 2\nhang" and "up\n". The first poll has no full line, the
// second completes "garbage 2" and holds "hang" back, and the third completes "hangup". A
// directive caught halfway through a write is therefore not run.
TEST_F(ControlFileTest, aLineIsTakenOnlyOnceItsNewlineIsThere) {
    const std::string p = path("ctl");
    devsim::ControlFile control(p);
    write(p, "garb", false);
    EXPECT_EQ(control.poll(), Lines{});
    write(p, "age 2\nhang", true);
    EXPECT_EQ(control.poll(), Lines{"garbage 2"});
    write(p, "up\n", true);
    EXPECT_EQ(control.poll(), Lines{"hangup"});
}

// The new text is 8 bytes where the old one had 10, so the file has become shorter than what was
// already read.
TEST_F(ControlFileTest, aRewrittenFileRunsFromItsFirstLine) {
    const std::string p = path("ctl");
    devsim::ControlFile control(p);
    write(p, "delay 100\n", false);
    EXPECT_EQ(control.poll(), Lines{"delay 100"});
    write(p, "silence\n", false);
    EXPECT_EQ(control.poll(), Lines{"silence"});
    // The same text written again (a later file time) is run again.
    write(p, "silence\n", false);
    // Text and length are the same as before, so only the file time can show the rewrite. It is
    // moved on by a second because two quick writes may get equal times on a coarse clock.
    fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(1));
    EXPECT_EQ(control.poll(), Lines{"silence"});
}

// The poll between removal and return lets the control file be seen as missing. After it,
// identical text counts as new.
TEST_F(ControlFileTest, aRemovedFileThatComesBackRunsAgain) {
    const std::string p = path("ctl");
    devsim::ControlFile control(p);
    write(p, "silence\n", false);
    control.poll();
    fs::remove(p);
    EXPECT_EQ(control.poll(), Lines{});
    write(p, "silence\n", false);
    EXPECT_EQ(control.poll(), Lines{"silence"});
}

using RecorderTest = TempDir;

// The file is read while the recorder is still open, so each record must have been flushed by
// then. Times have six decimals, and the CR of the second line appears as a backslash and an "r".
TEST_F(RecorderTest, recordsSecondsTabAndTheEscapedLine) {
    const std::string p = path("rec");
    devsim::Recorder recorder;
    ASSERT_EQ(recorder.open(p), "");
    recorder.write(1.25, "V:0");
    recorder.write(2.5, "D\r");
    EXPECT_EQ(read(p), "1.250000\tV:0\n2.500000\tD\\r\n");
}

// The directory "missing" is not created, so the open must fail. The recorder has to stay closed
// after that.
TEST_F(RecorderTest, anUnwritablePathIsReported) {
    devsim::Recorder recorder;
    EXPECT_NE(recorder.open(path("missing/rec")), "");
    EXPECT_FALSE(recorder.isOpen());
}

// The backslash itself is doubled, otherwise a literal backslash and "r" in a line could not be
// told from an escaped CR. Bytes without a short form become \x and two upper-case hex digits.
TEST(Escape, keepsOneRecordOnOneLine) {
    EXPECT_EQ(devsim::escapeForRecord("P:1,2"), "P:1,2");
    EXPECT_EQ(devsim::escapeForRecord("a\\b"), "a\\\\b");
    EXPECT_EQ(devsim::escapeForRecord("\r\n\t"), "\\r\\n\\t");
    EXPECT_EQ(devsim::escapeForRecord("\xD6\x01"), "\\xD6\\x01");
}

// Covers both spellings, "--profile=korvalis" and "--leds 3". Repeated "--fault" options add up in
// their order, a latency of 0 is kept as a real value, and 1500 ms becomes 1.5 s. The LED count
// and product code given here then replace those of the profile.
TEST(Options, readsEveryOption) {
    devsim::Options o;
    ASSERT_EQ(devsim::parseOptions({"--link",
                                    "/tmp/x",
                                    "--profile=korvalis",
                                    "--leds",
                                    "3",
                                    "--product",
                                    "5",
                                    "--seed",
                                    "42",
                                    "--record",
                                    "r",
                                    "--sent",
                                    "s",
                                    "--control",
                                    "c",
                                    "--fault",
                                    "delay 5",
                                    "--fault",
                                    "nocr",
                                    "--latency",
                                    "0",
                                    "--ident",
                                    "V1.06",
                                    "--calibration-ms",
                                    "1500",
                                    "--stage-speed",
                                    "800"},
                                   o),
              "");
    EXPECT_EQ(o.link, "/tmp/x");
    EXPECT_EQ(o.profile, "korvalis");
    EXPECT_EQ(o.leds, 3);
    EXPECT_EQ(o.product, 5);
    EXPECT_EQ(o.seed, 42u);
    EXPECT_EQ(o.faults, (Lines{"delay 5", "nocr"}));
    EXPECT_EQ(o.latencyMs, 0.0);
    EXPECT_EQ(o.calibrationSeconds, 1.5);
    devsim::DeviceConfig config;
    ASSERT_EQ(devsim::makeDeviceConfig(o, config), "");
    EXPECT_EQ(config.profile.channels, 3);
    EXPECT_EQ(config.profile.productCode, 5);
    EXPECT_EQ(config.ident, "V1.06");
    EXPECT_EQ(config.stageStepsPerSecond, 800.0);
}

// The bad lists lack the link or a value, or hold an unusable number or an unknown option. 0 and
// 17 lie just outside the 1 to 16 LEDs a device can have.
TEST(Options, refusesWhatItCannotUse) {
    const std::vector<Lines> bad = {
        {},
        {"--profile", "korvalis"},
        {"--link"},
        {"--link", "x", "--leds", "0"},
        {"--link", "x", "--leds", "17"},
        {"--link", "x", "--leds", "two"},
        {"--link", "x", "--seed", "-1"},
        {"--link", "x", "--bogus"},
    };
    for (const auto& args : bad) {
        devsim::Options o;
        // back() on an empty vector is undefined, and the first list is empty, hence the test
        // before it.
        EXPECT_NE(devsim::parseOptions(args, o), "") << (args.empty() ? "" : args.back());
    }
    devsim::Options o;
    // An unknown profile name passes the parser and is refused only when the device configuration
    // is built, so a caller has to check both results.
    ASSERT_EQ(devsim::parseOptions({"--link", "x", "--profile", "nosuch"}, o), "");
    devsim::DeviceConfig config;
    EXPECT_NE(devsim::makeDeviceConfig(o, config), "");
    ASSERT_EQ(devsim::parseOptions({"--link", "x", "--ident", "V0\r1"}, o), "");
    EXPECT_NE(devsim::makeDeviceConfig(o, config), "");
}

// A command line without "--link" is otherwise refused, but these two options only print something
// and need no terminal.
TEST(Options, helpAndProfileListNeedNoLink) {
    devsim::Options o;
    EXPECT_EQ(devsim::parseOptions({"--help"}, o), "");
    EXPECT_TRUE(o.help);
    EXPECT_EQ(devsim::parseOptions({"--list-profiles"}, o), "");
    for (const char* name :
         {"korvalis", "dovra", "marvoth", "dinamic", "pelar", "vantor", "spectra", "scan"})
        EXPECT_NE(devsim::profileList().find(name), std::string::npos) << name;
}

}  // namespace
