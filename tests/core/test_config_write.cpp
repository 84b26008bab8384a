// Writing QNL_Config.ini: one line changes, every other byte stays, writers and
// readers in several threads never lose or half-see anything.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config_fixture.h"

namespace {

namespace fs = std::filesystem;

// One write and the exact file it must leave. An empty before means that no file exists at the
// start, and after is compared byte for byte, line endings included.
struct WriteCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

// ConfigFolder already brings the gtest fixture base, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second ::testing::Test and make the base
// ambiguous.
class ConfigWrite : public ConfigFolder, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ConfigWrite, ChangesOnlyTheKeysLine) {
    const WriteCase& c = GetParam();
    // Skipping the write leaves the folder without a configuration, which is how NoFileCreatesIt
    // gets its missing file.
    if (!c.before.empty()) WriteConfig(c.before);
    ASSERT_TRUE(core::WriteIniString(c.section, c.key, c.value));
    EXPECT_EQ(ReadConfig(), c.after);
    // Reads back with the case's own spelling, so "SECTION" and "com_port" must find [Section] and
    // COM_Port: names are matched without regard to upper and lower case, both when writing and
    // when reading.
    EXPECT_EQ(core::ReadIniLongValue(c.section, c.key, "missing"), c.value);
    // Nothing of the temporary file is left beside the configuration.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 1);
}

// Holds what a rewrite could easily tidy away by mistake: spaces around an equals sign and after a
// value, a line without an equals sign that ends in blanks, and empty lines between sections.
const std::string kCrLf =
    "[Section]\r\n"
    "Key=DINAMIC_LEDS.uir\r\n"
    "COM_Port = 3  \r\n"
    "  odd line without equals \t\r\n"
    "\r\n"
    "[SAVE]\r\n"
    "P_F_INW_0=100\r\n"
    "\r\n"
    "[DEBUG]\r\n"
    "WRITE_IN=1\r\n";

// The expected texts fix the layout rules. Replacing keeps everything up to the equals sign and
// drops the rest, so "COM_Port = 3  " becomes "COM_Port =7". A new key goes after the section's
// last line that is not empty, so B_OUD_5 lands before the blank line and not after it. A new line
// takes the file's own ending, CR LF or LF, and LF when there is no file yet. A last line without
// an ending stays so when replaced, but gets one when something is added after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigWrite,
    ::testing::Values(
        WriteCase{"ReplaceKeepsCrLfAndOtherLines", kCrLf, "SECTION", "com_port", "7",
                  "[Section]\r\n"
                  "Key=DINAMIC_LEDS.uir\r\n"
                  "COM_Port =7\r\n"
                  "  odd line without equals \t\r\n"
                  "\r\n"
                  "[SAVE]\r\n"
                  "P_F_INW_0=100\r\n"
                  "\r\n"
                  "[DEBUG]\r\n"
                  "WRITE_IN=1\r\n"},
        WriteCase{"AddKeyAfterTheSectionsLastLine", kCrLf, "save", "B_OUD_5", "1",
                  "[Section]\r\n"
                  "Key=DINAMIC_LEDS.uir\r\n"
                  "COM_Port = 3  \r\n"
                  "  odd line without equals \t\r\n"
                  "\r\n"
                  "[SAVE]\r\n"
                  "P_F_INW_0=100\r\n"
                  "B_OUD_5=1\r\n"
                  "\r\n"
                  "[DEBUG]\r\n"
                  "WRITE_IN=1\r\n"},
        WriteCase{"NewSectionAppendedAtTheEnd", kCrLf, "PORTS", "COM4", "/dev/ttyUSB0",
                  kCrLf + "[PORTS]\r\nCOM4=/dev/ttyUSB0\r\n"},
        WriteCase{"LfFileStaysLf", "[A]\nx=1\n[B]\ny=2\n", "A", "z", "3",
                  "[A]\nx=1\nz=3\n[B]\ny=2\n"},
        WriteCase{"LastLineWithoutEnding", "[A]\r\nx=1", "A", "x", "new", "[A]\r\nx=new"},
        WriteCase{"AddAfterLastLineWithoutEnding", "[A]\r\nx=1", "A", "y", "2",
                  "[A]\r\nx=1\r\ny=2\r\n"},
        WriteCase{"AddAfterLastLineEndingInCarriageReturns", "[S]\nxe\r\r", "S", "k", "v",
                  "[S]\nxe\r\r\nk=v\n"},
        WriteCase{"NewSectionAfterLastLineWithoutEnding", "[A]\nx=1", "B", "y", "2",
                  "[A]\nx=1\n[B]\ny=2\n"},
        WriteCase{"NoFileCreatesIt", "", "DEBUG", "TIME", "45000", "[DEBUG]\nTIME=45000\n"},
        WriteCase{"ValueKeepsEqualsSigns", "[A]\nf=1\n", "A", "f", "a=b", "[A]\nf=a=b\n"},
        WriteCase{"EmptySectionHeaderOnly", "[A]\n[B]\n", "A", "k", "v", "[A]\nk=v\n[B]\n"},
        WriteCase{"ChangesOnlyTheFirstSectionOfAName", "[A]\nk=1\n[A]\nk=2\n", "A", "k", "9",
                  "[A]\nk=9\n[A]\nk=2\n"},
        WriteCase{"ByteOrderMarkIsKeptAndNoSectionAddedTwice", "\xEF\xBB\xBF[Section]\r\nKey=a\r\n",
                  "Section", "Key", "b", "\xEF\xBB\xBF[Section]\r\nKey=b\r\n"},
        WriteCase{"ByteOrderMarkFileGetsNewKeysInItsFirstSection", "\xEF\xBB\xBF[Section]\nKey=a\n",
                  "Section", "COM_Port", "3", "\xEF\xBB\xBF[Section]\nKey=a\nCOM_Port=3\n"}),
    [](const auto& info) { return std::string(info.param.name); });

using ConfigWriteSafety = ConfigFolder;

// A literal's bytes, zero bytes included.
template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
    // N counts the literal's closing zero, which is dropped here. Giving the length is what keeps
    // the inner zero bytes, as a string built from the pointer alone would end at the first of
    // them.
    return std::string(text, N - 1);
}

// A value is cut where a name is refused: text after a line break in a value is dropped and the
// write succeeds, while a section or key that could not be read back as one name makes the write
// fail.
TEST_F(ConfigWriteSafety, LineBreaksCannotPlantOtherKeys) {
    WriteConfig("[Section]\nCOM_Port=1\n");
    // If the value were written as it is, the file would gain a second [Section] with COM_Port=9.
    // Cut at the first line break, it leaves "TXT=first line", and COM_Port still reads 1.
    ASSERT_TRUE(core::WriteIniString("SAVE", "TXT", "first line\r\n[Section]\r\nCOM_Port=9"));
    EXPECT_EQ(core::ReadIniValue("SAVE", "TXT", ""), "first line");
    EXPECT_EQ(core::ReadIniInt("Section", "COM_Port", -1), 1);

    // Each refused call must leave the bytes alone, so one comparison after the five of them is
    // enough. The names cover an equals sign in the key, a line break in key and section, and an
    // empty key and section.
    const std::string before = ReadConfig();
    EXPECT_FALSE(core::WriteIniString("Section", "A=B", "1"));
    EXPECT_FALSE(core::WriteIniString("Section", "A\nB", "1"));
    EXPECT_FALSE(core::WriteIniString("Sec\ntion", "A", "1"));
    EXPECT_FALSE(core::WriteIniString("Section", "", "1"));
    EXPECT_FALSE(core::WriteIniString("", "A", "1"));
    EXPECT_EQ(ReadConfig(), before);
}

// A configuration saved by an editor as "Unicode", or damaged into binary:
// nothing in it is read as a setting, nothing is written into it, and the
// operator hears once which file it is and what is wrong with it.
TEST_F(ConfigWriteSafety, AFileThatIsNoTextIsNeitherReadNorWrittenAndTheOperatorTold) {
    // The third content begins with a readable "Key=a" before its zero byte. A reader that took
    // the good part would answer "a", so the fallback "none" shows that one zero byte rules out
    // the whole file.
    const struct {
        std::string content;
        std::string fault;
    } cases[] = {
        {Bytes("\xFF\xFE[\0S\0e\0c\0t\0i\0o\0n\0]\0\r\0\n\0K\0e\0y\0=\0a\0"), "is UTF-16 text"},
        {Bytes("\xFE\xFF\0[\0S\0]\0\n"), "is UTF-16 text"},
        {Bytes("[Section]\nKey=a\n\0\x7F\x01\xFF"), "holds binary data (zero bytes)"},
    };
    for (const auto& c : cases) {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the first read. Binary mode and trunc make the file hold exactly these
        // bytes and nothing of the previous case.
        std::ofstream(File(), std::ios::binary | std::ios::trunc) << c.content;
        std::vector<std::string> told;
        // The sink holds a reference to told, which lives for one round of the loop, so it has to
        // be taken out again before the round ends.
        core::SetWriteProblemSink([&](const std::string& text) { told.push_back(text); });
        EXPECT_EQ(core::ReadIniValue("Section", "Key", "none"), "none");
        EXPECT_EQ(core::ReadIniInt("Section", "COM_Port", -1), -1);
        EXPECT_TRUE(core::ReadIniSection("Section").empty());
        EXPECT_FALSE(core::WriteIniString("Section", "COM_Port", "9"));
        // Taken out before the ASSERT below, which may leave the test at once and would otherwise
        // leave the sink pointing at a vector that is gone.
        core::SetWriteProblemSink(nullptr);
        EXPECT_EQ(ReadConfig(), c.content);
        // Three reads and one write met the same bad file, yet one message is expected. The next
        // round expects a message again, so a file with new content is reported anew.
        ASSERT_EQ(told.size(), 1u) << c.fault;
        EXPECT_EQ(told[0], File().string() + " " + c.fault +
                               ": its settings are not used and none are saved to it");
    }
}

// Bad versions of the file as an operator's editor, a full disc or a wrong
// copy leave them. Text is read as far as it goes (a cut file has no length to
// check against); what is no text, or far larger than any configuration, is
// neither read nor written, and the operator is told the file and the fault.
TEST_F(ConfigWriteSafety, BadVersionsOfTheFileAreReadAsFarAsTheyAreText) {
    // A fixed seed gives the same 4096 bytes on every run, since the standard lays down the
    // sequence of mt19937. The cast keeps the low byte of each number.
    std::string random(4096, '\0');
    std::mt19937 bytes(7);
    for (char& c : random) c = static_cast<char>(bytes());
    // The expected fault rests on a zero byte being among the random ones. That is checked here,
    // so that another seed or length without one fails with a clear cause.
    ASSERT_NE(random.find('\0'), std::string::npos);
    // With the 16 bytes of "[Section]\nKey=a\n" in front, the full padding gives 1048592 bytes, 16
    // over 1 MB. Without its first 64 characters it gives 1048528, which leaves room for the 12
    // bytes that adding COM_Port=9 takes: a line end for the padding and the new line itself.
    const std::string padding(1024 * 1024, ';');
    // In each row exactly one of key and fault is set, and a null key is what sends the row down
    // the refusal branch of the loop.
    const struct {
        const char* name;
        std::string content;
        const char* key;    // what Key reads, when the file is read
        const char* fault;  // what the operator is told, when it is not
    } cases[] = {
        {"truncated", "[Section]\r\nKey=a\r\nCOM_Po", "a", nullptr},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF[Section]\r\nKey=a\r\n", "a", nullptr},
        {"empty", "", "none", nullptr},
        {"just under 1 MB", "[Section]\nKey=a\n" + padding.substr(64), "a", nullptr},
        {"oversized", "[Section]\nKey=a\n" + padding, nullptr, "is larger than 1 MB"},
        {"random bytes", random, nullptr, "holds binary data (zero bytes)"},
        {"UTF-16", Bytes("\xFF\xFE[\0S\0e\0c\0t\0i\0o\0n\0]\0\n\0"), nullptr, "is UTF-16 text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(File(), std::ios::binary | std::ios::trunc) << c.content;
        std::vector<std::string> told;
        core::SetWriteProblemSink([&](const std::string& text) { told.push_back(text); });
        if (c.key) {
            // For the empty file the expected "none" is the fallback itself: such a file is
            // accepted as a configuration without settings, and the write that follows puts the
            // section into it.
            EXPECT_EQ(core::ReadIniValue("Section", "Key", "none"), c.key);
            EXPECT_TRUE(core::WriteIniString("Section", "COM_Port", "9"));
            EXPECT_EQ(core::ReadIniInt("Section", "COM_Port", -1), 9);
            // A file that is cut short, empty or marked as UTF-8 is no fault, so reading and
            // writing it must stay silent.
            EXPECT_TRUE(told.empty());
        } else {
            EXPECT_EQ(core::ReadIniValue("Section", "Key", "none"), "none");
            EXPECT_FALSE(core::WriteIniString("Section", "COM_Port", "9"));
            EXPECT_EQ(ReadConfig(), c.content);
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0], File().string() + " " + c.fault +
                                   ": its settings are not used and none are saved to it");
        }
        core::SetWriteProblemSink(nullptr);
    }
}

TEST_F(ConfigWriteSafety, UnwritableFolderReportsFailureAndKeepsTheFile) {
    WriteConfig("[A]\nk=1\n");
    // The folder is never created, so there is neither a place for a temporary file nor a file
    // that could be rewritten in place.
    core::SetProgramFolderOverride((folder_ / "no such folder").string());
    EXPECT_FALSE(core::WriteIniString("A", "k", "2"));
    // Pointed back to the fixture's folder before the file is looked at, so that what follows
    // works on the real configuration again.
    core::SetProgramFolderOverride(folder_.string());
    EXPECT_EQ(ReadConfig(), "[A]\nk=1\n");
}

TEST_F(ConfigWriteSafety, AWritableFileInAFolderThatIsNotIsRewrittenInPlace) {
    // Run as a user who may write the file but not its folder: "nobody" when the tests run
    // as root (who may write anywhere), else the tests' own user with the folder read-only.
    const fs::path folder =
        fs::temp_directory_path() / ("qnl_readonly_" + std::to_string(getpid()));
    // The name is built from the process number, which the system uses again, so a folder left by
    // an earlier run may be in the way.
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "QNL_Config.ini", std::ios::binary) << "[A]\r\nk=1\r\nz=3\r\n";
    // The file must be writable for a user who does not own it, because the child may change its
    // user below.
    fs::permissions(folder / "QNL_Config.ini", fs::perms(0666));
    // Comes after the file is made, as nothing can be created in the folder from here on. No
    // temporary file can be put beside the configuration and renamed over it, so the direct
    // rewrite is the way left.
    fs::permissions(folder, fs::perms(0555));
    // The write runs in a child because giving up root cannot be undone, and because the folder
    // override set there then ends with the child.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once the user is no longer root, setgid would be refused. Status 3
        // tells a failed change of user from a failed write, which gives 1.
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        core::SetProgramFolderOverride(folder.string());
        // _exit leaves without running the destructors and exit handlers copied from the parent,
        // which belong to the test run. The status is how the result gets back.
        _exit(core::WriteIniString("A", "k", "22") ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Write permission has to return before remove_all, since an ordinary owner cannot delete
    // entries from a read-only folder. Reading and cleaning up come before the assertions, so a
    // failure leaves no folder behind.
    fs::permissions(folder, fs::perms(0755));
    std::ifstream in(folder / "QNL_Config.ini", std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove_all(folder);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The new value is one byte longer, so the line after it has to move. A rewrite that merely
    // overwrote the old value would damage z=3.
    EXPECT_EQ(after, "[A]\r\nk=22\r\nz=3\r\n");
}

TEST_F(ConfigWriteSafety, AReadOnlyFileIsLeftAsItIsAndTheOperatorToldOnce) {
    WriteConfig("[A]\nk=1\n");
    fs::permissions(File(), fs::perms(0444));
    std::vector<std::string> told;
    core::SetWriteProblemSink([&](const std::string& text) { told.push_back(text); });
    // The folder is still writable here, so a rename could replace the read-only file. The inode
    // number taken before and after shows whether it is still the same file, which equal content
    // alone would not.
    struct stat before {};
    ASSERT_EQ(::stat(File().c_str(), &before), 0);
    EXPECT_FALSE(core::WriteIniString("A", "k", "2"));
    // A second failed write, for another key, must not give a second message; the count of one
    // below covers both calls.
    EXPECT_FALSE(core::WriteIniString("A", "j", "3"));
    core::SetWriteProblemSink(nullptr);
    EXPECT_EQ(ReadConfig(), "[A]\nk=1\n");
    EXPECT_EQ(fs::status(File()).permissions() & fs::perms::all, fs::perms(0444));
    struct stat after {};
    ASSERT_EQ(::stat(File().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "not replaced by another file";
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], File().string() + " is read-only: the settings cannot be saved");
}

// Two instances of the program saving at the same moment.
TEST_F(ConfigWriteSafety, WritersInTwoProcessesKeepEveryKey) {
    // Every write reads the whole file and puts it back with one line changed. Without a lock that
    // holds between processes, one of them would put back a text read before the other's last
    // change, and that key would be lost.
    WriteConfig("[SAVE]\r\n");
    constexpr int kPerProcess = 60;
    std::vector<pid_t> children;
    for (const char prefix : {'A', 'B'}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The results of the writes are not looked at in the child. A write that failed shows
            // up in the parent as a missing key.
            for (int i = 0; i < kPerProcess; ++i)
                core::WriteIniString("SAVE", prefix + std::to_string(i), std::to_string(i));
            // Ends the child here; otherwise it would go on with the loop, fork further children
            // and run the rest of the tests.
            _exit(0);
        }
        children.push_back(child);
    }
    // Both children have to be finished before the check, or keys still to be written would count
    // as lost.
    for (const pid_t child : children) waitpid(child, nullptr, 0);
    for (int i = 0; i < kPerProcess; ++i) {
        // The value is the key's own index, 0 to 59, so the fallback -1 can only mean a missing
        // key, and a value stored under the wrong key shows too.
        EXPECT_EQ(core::ReadIniInt("SAVE", "A" + std::to_string(i), -1), i);
        EXPECT_EQ(core::ReadIniInt("SAVE", "B" + std::to_string(i), -1), i);
    }
}

TEST_F(ConfigWriteSafety, ConcurrentWritersKeepEveryKeyAndReadersNeverSeeAHalfFile) {
    WriteConfig("[Section]\r\nSoftwareName=Light Control\r\n[SAVE]\r\n");
    constexpr int kPerThread = 40;
    std::atomic<bool> writing{true};
    std::atomic<int> badReads{0};
    // SoftwareName is in the file from the start and no writer touches it. Any other answer
    // therefore means that the reader met a missing or half-written file.
    std::thread reader([&] {
        while (writing) {
            if (core::ReadIniValue("Section", "SoftwareName", "") != "Light Control") ++badReads;
        }
    });
    // kPerThread needs no capture: it is a constexpr whose value alone is used. Passing it by
    // reference would change that.
    auto writer = [](char prefix) {
        for (int i = 0; i < kPerThread; ++i) {
            core::WriteIniString("SAVE", std::string(1, prefix) + std::to_string(i),
                                 std::to_string(i));
        }
    };
    std::thread a(writer, 'A');
    std::thread b(writer, 'B');
    a.join();
    b.join();
    // Cleared after both writers are joined, so that the reader runs alongside all the writes, and
    // before the reader is joined, as its loop would otherwise never end.
    writing = false;
    reader.join();

    EXPECT_EQ(badReads, 0);
    for (int i = 0; i < kPerThread; ++i) {
        EXPECT_EQ(core::ReadIniInt("SAVE", "A" + std::to_string(i), -1), i);
        EXPECT_EQ(core::ReadIniInt("SAVE", "B" + std::to_string(i), -1), i);
    }
}

}  // namespace
