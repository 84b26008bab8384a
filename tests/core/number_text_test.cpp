// What the operator types into a number field: both decimal marks, never a
// thousands separator, nothing changed to fit; and the one text fields show.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/number_text.h"

namespace {

// One typed text with its field's limits; a decimals value of -1 sets no limit on the digits after
// the mark.
struct ReadCase {
    const char* text;
    double min, max;
    int decimals;
    bool ok;
    double value;     // when ok
    const char* why;  // a word of the reason, when refused
};

class OperatorNumber : public ::testing::TestWithParam<ReadCase> {};

TEST_P(OperatorNumber, IsReadTheSameOnEveryDesktop) {
    const ReadCase& c = GetParam();
    const core::NumberReading r = core::ReadOperatorNumber(c.text, {c.min, c.max, c.decimals});
    // The outcome is settled first, since value has a meaning only for accepted text and why only
    // for refused text.
    ASSERT_EQ(r.ok, c.ok) << '"' << c.text << "\": " << r.why;
    if (c.ok) {
        // The comparison is exact: an accepted text must give the same double as the literal in
        // the table, with no tolerance.
        EXPECT_EQ(r.value, c.value) << c.text;
        // Zero and negative zero compare equal, so the check above can't tell them apart and the
        // sign bit has to be looked at.
        if (c.value == 0.0) EXPECT_FALSE(std::signbit(r.value)) << c.text;  // "-0" is 0
        EXPECT_TRUE(r.why.empty());
    } else {
        // Only a fragment of the reason is matched, so its wording may change around that
        // fragment.
        EXPECT_NE(r.why.find(c.why), std::string::npos) << c.text << ": " << r.why;
    }
}

// Three hundred fours make about 4.4e299, which is below the 1e300 limit of its case, so the
// refusal comes from the length and not the range. The string has static lifetime because ReadCase
// keeps only the pointer.
const std::string k300(300, '4');

// Trailing zeros don't count as extra digits: "4.50" passes in a field with one decimal and "4.0"
// in a field of whole numbers, while "4.56" is refused. A range refusal quotes the limit with the
// field's own decimals, so 1000 appears as "1000.0" with one decimal, and the lower limit 1 as "1"
// with none.
INSTANTIATE_TEST_SUITE_P(
    Cases, OperatorNumber,
    ::testing::Values(
        // The pulse duration's field: 0 to 1000 with one decimal.
        ReadCase{"4.5", 0, 1000, 1, true, 4.5, ""}, ReadCase{"4,5", 0, 1000, 1, true, 4.5, ""},
        ReadCase{" 4.5 ", 0, 1000, 1, true, 4.5, ""},
        ReadCase{"\t4,5\xC2\xA0", 0, 1000, 1, true, 4.5, ""},
        ReadCase{"+4.5", 0, 1000, 1, true, 4.5, ""}, ReadCase{",5", 0, 1000, 1, true, 0.5, ""},
        ReadCase{"5.", 0, 1000, 1, true, 5.0, ""}, ReadCase{"4.50", 0, 1000, 1, true, 4.5, ""},
        ReadCase{"-0", -10, 10, 1, true, 0.0, ""}, ReadCase{"-0,0", 0, 10, 1, true, 0.0, ""},
        ReadCase{"1000", 0, 1000, 1, true, 1000.0, ""},
        ReadCase{"-2,5", -10, 10, 1, true, -2.5, ""},
        ReadCase{"1,234", 0, 1000, 3, true, 1.234, ""},  // a comma is never a thousands mark
        ReadCase{"1,234.5", 0, 1e6, 1, false, 0, "One decimal mark"},
        ReadCase{"1.234,5", 0, 1e6, 1, false, 0, "One decimal mark"},
        ReadCase{"1.234.567", 0, 1e9, 0, false, 0, "One decimal mark"},
        ReadCase{"1 234", 0, 1e6, 0, false, 0, "thousands"},
        ReadCase{"4.5e1", 0, 1000, 1, false, 0, "power of ten"},
        ReadCase{"1E3", 0, 1e6, 0, false, 0, "power of ten"},
        ReadCase{"nan", 0, 1000, 1, false, 0, "Not a number"},
        ReadCase{"inf", 0, 1e300, 1, false, 0, "Not a number"},
        ReadCase{"-inf", -1e300, 1e300, 1, false, 0, "Not a number"},
        ReadCase{"\xE2\x88\x9E", 0, 1e300, 1, false, 0, "Not a number"},  // the infinity sign
        ReadCase{"0x10", 0, 1000, 0, false, 0, "Not a number"},
        ReadCase{"abc", 0, 1000, 1, false, 0, "Not a number"},
        ReadCase{"4.5x", 0, 1000, 1, false, 0, "Not a number"},
        ReadCase{"--4", -10, 10, 0, false, 0, "Not a number"},
        ReadCase{"-", -10, 10, 0, false, 0, "Not a number"},
        ReadCase{".", 0, 10, 1, false, 0, "Not a number"},
        ReadCase{"", 0, 10, 1, false, 0, "Empty"}, ReadCase{"   ", 0, 10, 1, false, 0, "Empty"},
        ReadCase{k300.c_str(), 0, 1e300, -1, false, 0, "Too long"},
        // Out of range is refused, never clamped.
        ReadCase{"1000.1", 0, 1000, 1, false, 0, "highest value, 1000.0"},
        ReadCase{"-0.1", 0, 1000, 1, false, 0, "lowest value, 0.0"},
        ReadCase{"-0", 1, 10, 0, false, 0, "lowest value, 1"},
        // More digits than the field shows are refused, not rounded.
        ReadCase{"4.56", 0, 1000, 1, false, 0, "1 digit after"},
        ReadCase{"4.5", 0, 1000, 0, false, 0, "whole numbers"},
        ReadCase{"4.0", 0, 1000, 0, true, 4.0, ""}, ReadCase{"0.125", 0, 1, -1, true, 0.125, ""}));

TEST(NumberFieldText, WritesAPointAndTheFieldsDecimals) {
    EXPECT_EQ(core::NumberFieldText(4.5, 1), "4.5");
    EXPECT_EQ(core::NumberFieldText(4.0, 2), "4.00");
    EXPECT_EQ(core::NumberFieldText(1234567.5, 1), "1234567.5");  // no grouping
    EXPECT_EQ(core::NumberFieldText(996, 0), "996");
    EXPECT_EQ(core::NumberFieldText(-0.0, 1), "0.0");
    // Rounding to one decimal leaves nothing but the sign, and plain formatting would show "-0.0";
    // the sign must go once the rounded value is zero.
    EXPECT_EQ(core::NumberFieldText(-0.01, 1), "0.0");
    EXPECT_EQ(core::NumberFieldText(-2.5, 1), "-2.5");
    // With -1 the text has just the digits the value needs, neither padded nor showing the binary
    // error of 0.1.
    EXPECT_EQ(core::NumberFieldText(0.1, -1), "0.1");
    // A general format such as %g would give "1e+06" here, which the reader of number fields
    // refuses as a power of ten.
    EXPECT_EQ(core::NumberFieldText(1e6, -1), "1000000");
}

}  // namespace
