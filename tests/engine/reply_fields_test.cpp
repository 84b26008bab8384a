// Where a reply line holds an entry's value, for every layout and prefix case.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/binding.h"
#include "engine/reply.h"
#include "engine/reply_fields.h"

namespace {

// Pins down which part of a reply line an entry receives. Extract chooses by mode and index,
// ExtractPrefixed looks behind a prefix, and Reply splits a line once into fields and their
// numbers. The tables give a line and the expected value, and keep two outcomes apart: nullopt
// means the function returns false, while an empty string means it takes the line but finds no
// text there.
struct FieldCase {
    std::string line;
    int mode;
    int index;
    std::optional<std::string> value;  // nullopt: the entry takes nothing
};

TEST(ReplyFields, LayoutsTakeTheirField) {
    // In mode 0 field i is the five characters from position 1 + 6 * i, so index 1 starts at 7. In
    // mode 1 the digit after the letter must equal the index, and the value follows it with or
    // without a comma: V21 answers index 2, V31 does not. In mode 2 the index is a character
    // position and the value runs to the end of the line.
    const std::vector<FieldCase> cases = {
        {"D 1234, 5678", 0, 0, " 1234"},
        {"D 1234, 5678", 0, 1, " 5678"},
        {"D 1234, 5678", 0, 2, ""},  // past the end: empty
        {"D 1234, 5678", 0, -1, "D 1234, 5678"},
        {"D 1234, 567", 0, 1, " 567"},  // runs past the end: ends with the line
        {"H12.5,3.75", -100, 0, "12.5"},
        {"H12.5,3.75", -100, 1, "3.75"},
        {"H12.5,3.75", -100, 2, ""},
        {"Xab|cd|ef", -3, 1, "cd"},
        {"Xab|cd|ef", -3, -1, "Xab|cd|ef"},
        {"V21", 1, 2, "1"},
        {"V2,1", 1, 2, "1"},
        {"V31", 1, 2, std::nullopt},
        {"V21", 1, -1, std::nullopt},
        {"V", 1, 0, std::nullopt},
        {"C3", 2, 1, "3"},
        {"S455,470,", 2, 1, "455,470,"},
        {"K8,1", 2, 3, "1"},
        {"K8,1", 2, 9, ""},
        {"K8,1", 7, 0, std::nullopt},
    };
    for (const FieldCase& c : cases) {
        std::string_view value;
        const bool taken = engine::fields::Extract(c.line, c.mode, c.index, value);
        const std::string where =
            c.line + " mode " + std::to_string(c.mode) + " index " + std::to_string(c.index);
        // Asserted first, because the expected value may be read only when the row has one.
        ASSERT_EQ(taken, c.value.has_value()) << where;
        if (taken) {
            EXPECT_EQ(std::string(value), *c.value) << where;
        }
    }
}

// The reading every consumer of a line shares: where its fields are and which
// of them hold a number.
TEST(ReplyFields, AReplyIsReadOnceIntoFieldsAndNumbers) {
    const engine::Reply reply("D 1234,   -5,12.5e,  7.5,   ");
    EXPECT_EQ(reply.letter(), 'D');
    EXPECT_TRUE(reply.isData());
    ASSERT_EQ(reply.fieldCount(), 5u);
    const std::vector<std::pair<std::string, std::optional<double>>> fields = {
        {" 1234", 1234}, {"   -5", std::nullopt}, {"12.5e", std::nullopt},
        {"  7.5", 7.5},  {"   ", std::nullopt},     {"", std::nullopt}};
    // The list has one row more than fieldCount: asking for field 5 of five gives empty text and
    // no number.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(reply.field(i).text, fields[i].first) << i;
        EXPECT_EQ(reply.field(i).number, fields[i].second) << i;
    }
    // Other layouts take a sign.
    EXPECT_EQ(engine::ReadReplyNumber(" -5"), -5);
    // Reading stops at the comma, and 2.5e1 is 25.
    EXPECT_EQ(engine::ReadReplyNumber("+2.5e1,7"), 25);
    // A value too large for a double gives no number, and neither does hexadecimal notation.
    EXPECT_EQ(engine::ReadReplyNumber("1e999"), std::nullopt);
    EXPECT_EQ(engine::ReadReplyNumber("0x1p3"), std::nullopt);
    EXPECT_EQ(engine::Reply("").letter(), '\0');
    // The letter alone has no field. A single character after it already counts as one, though
    // shorter than five.
    EXPECT_EQ(engine::Reply("D").fieldCount(), 0u);
    EXPECT_EQ(engine::Reply("D1").fieldCount(), 1u);
    // A line longer than any the ring holds still has every field.
    std::string longLine = "D";
    // Three spaces, two digits and a comma fill exactly one six-character step, so field k holds
    // 10 + k and field 42 reads 52. The comma after the last number opens no further field.
    for (int k = 0; k < 60; ++k) longLine += "   " + std::to_string(10 + k) + ",";
    const engine::Reply longReply(longLine);
    ASSERT_EQ(longReply.fieldCount(), 60u);
    EXPECT_EQ(longReply.field(42).number, 52);
    EXPECT_EQ(longReply.field(59).number, 69);
}

struct PrefixCase {
    std::string line;
    std::string prefix;
    int flags;
    int index;
    std::optional<std::string> value;
};

// With kPrefixCommaField the index counts comma-separated parts after the prefix, and with
// kPrefixOffset it counts characters: for Y11,0 and prefix "1" the rest is "1,0", where part 1 and
// offset 2 are both "0". With neither flag the prefix stays in the value. An offset past the end
// gives an empty value, a comma part is cut at 19 characters, and an empty prefix matches nothing.
TEST(ReplyFields, PrefixedNamesMatchOnlyAtPositionOne) {
    const std::vector<PrefixCase> cases = {
        {"Y11,0", "1", engine::kPrefixCommaField, 0, "1"},  // Y$S_C1_M0: order
        {"Y11,0", "1", engine::kPrefixCommaField, 1, "0"},
        {"Y11,0", "1", engine::kPrefixOffset, 2, "0"},  // Y$D_C1_R2: expander
        {"d101,0,0,1", "101,0,0,", engine::kPrefixOffset, 0, "1"},
        {"d101,0,2,0", "101,0,0,", engine::kPrefixOffset, 0, std::nullopt},
        {"VXB,No expander", "XB,", engine::kPrefixOffset, 0, "No expander"},
        {"VXB,No expander", "XB,", 0, 0, "XB,No expander"},
        {"Y21,1", "1", engine::kPrefixCommaField, 0,
         std::nullopt},  // first "1" is not at position 1
        {"Y", "1", engine::kPrefixOffset, 0, std::nullopt},
        {"Y1", "1", engine::kPrefixOffset, 5, ""},
        {"Y1abcdefghijklmnopqrstuvwxyz", "1", engine::kPrefixCommaField, 0, "abcdefghijklmnopqrs"},
        {"Yanything", "", engine::kPrefixOffset, 0, std::nullopt},
    };
    for (const PrefixCase& c : cases) {
        std::string_view value;
        const bool taken =
            engine::fields::ExtractPrefixed(c.line, c.prefix, c.flags, c.index, value);
        ASSERT_EQ(taken, c.value.has_value()) << c.line << " prefix " << c.prefix;
        if (taken) {
            EXPECT_EQ(std::string(value), *c.value) << c.line;
        }
    }
}

}  // namespace
