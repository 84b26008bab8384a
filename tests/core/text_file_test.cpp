// The bounded read every reader of the operator's text files starts with.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/text_file.h"
#include "tests/support/program_folder.h"

namespace {

TEST(TextFile, ReadsUpToTheBoundAndSaysWhatElseIsWrong) {
    const testsupport::ProgramFolder folder(testsupport::TestFolderName("qnl_textfile_"),
                                            testsupport::ProgramFolder::Definitions::None);
    const std::string path = (folder.path() / "f.txt").string();
    // The bound itself is still allowed: 100 bytes are read, 101 give TooLarge.
    constexpr std::size_t kBound = 100;
    // The literals with a mark are split before the "a" because a hexadecimal escape takes every
    // hex digit that follows, so "\xFEa" would be read as one escape. The text with the zero byte
    // is given its length, or it would end at the zero.
    const struct {
        const char* name;
        std::string content;
        core::FileFault fault;
    } cases[] = {
        {"at the bound", std::string(kBound, 'a'), core::FileFault::None},
        {"one byte over", std::string(kBound + 1, 'a'), core::FileFault::TooLarge},
        {"zero byte", std::string("a\0b", 3), core::FileFault::Binary},
        {"UTF-16 little-endian",
         "\xFF\xFE"
         "a",
         core::FileFault::Utf16},
        {"UTF-16 big-endian",
         "\xFE\xFF"
         "a",
         core::FileFault::Utf16},
        {"UTF-8 byte-order mark",
         "\xEF\xBB\xBF"
         "a",
         core::FileFault::None},
        {"empty", "", core::FileFault::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
        const core::TextFile file = core::ReadTextFile(path, kBound);
        EXPECT_EQ(file.fault, c.fault);
        // With a fault the text stays empty, so no part of a bad file gets through. A UTF-8 mark
        // stays in the text; taking it off is the separate step of WithoutByteOrderMark, checked
        // below.
        EXPECT_EQ(file.text, c.fault == core::FileFault::None ? c.content : "");
    }
    // A device has no size to look at first: it is read only up to the bound.
    EXPECT_EQ(core::ReadTextFile("/dev/zero", kBound).fault, core::FileFault::TooLarge);
    // A missing file is a fault of its own, unlike an empty one, which reads as None with an empty
    // text.
    EXPECT_EQ(core::ReadTextFile(path + ".missing", kBound).fault, core::FileFault::Unreadable);

    // A bound of whole megabytes is named in MB, 16777216 bytes being 16 MB, and a small one in
    // bytes.
    EXPECT_EQ(core::FaultText(core::FileFault::TooLarge, 16 * 1024 * 1024), "is larger than 16 MB");
    EXPECT_EQ(core::FaultText(core::FileFault::TooLarge, 100), "is larger than 100 bytes");
    EXPECT_EQ(core::WithoutByteOrderMark("\xEF\xBB\xBF"
                                         "3\n"),
              "3\n");
    // Two of the mark's three bytes are not a mark, so they are kept as part of the text.
    EXPECT_EQ(core::WithoutByteOrderMark("\xEF\xBB"
                                         "3\n"),
              "\xEF\xBB"
              "3\n");
}

}  // namespace
