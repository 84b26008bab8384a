// Fault directives and what they do to the bytes of a reply.
#include <gtest/gtest.h>

#include <cctype>

#include "tools/devsim/faults.h"

using devsim::Directive;
using devsim::Faults;
using devsim::Toggle;
using K = Directive::Kind;
using Chunks = std::vector<std::string>;

namespace {

// One accepted line and three of the fields it should give. Other fields are not compared: for
// "knob 1 50" the number is 1, and the 50 goes unchecked here.
struct ParseCase {
    const char* line;
    K kind;
    Toggle toggle;
    long number;
};

class DirectiveTable : public ::testing::TestWithParam<ParseCase> {};

// An empty string from parseDirective means success. ASSERT stops the case on a refusal, so the
// fields of a directive that failed to parse are not compared.
TEST_P(DirectiveTable, parsesIntoKindToggleAndNumber) {
    const ParseCase& c = GetParam();
    Directive d;
    ASSERT_EQ(devsim::parseDirective(c.line, d), "");
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(d.toggle, c.toggle);
    EXPECT_EQ(d.number, c.number);
}

// The rows also fix the defaults. A bare "long" gives 300 and a bare "hangup" 1000, while "garbage
// 3" is a one-time burst and "garbage on" stays on with number 0. Blank lines and "#" lines are
// accepted as None, so they are not errors.
const ParseCase kParseCases[] = {
    {"silence", K::Silence, Toggle::On, 0},
    {"  SILENCE off ", K::Silence, Toggle::Off, 0},
    {"delay 250", K::Delay, Toggle::On, 250},
    {"garbage 3", K::Garbage, Toggle::Once, 3},
    {"garbage on", K::Garbage, Toggle::On, 0},
    {"bit7 once", K::Bit7, Toggle::Once, 0},
    {"nocr", K::NoCr, Toggle::On, 0},
    {"long", K::Long, Toggle::On, 300},
    {"long once 1000", K::Long, Toggle::Once, 1000},
    {"hangup", K::Hangup, Toggle::On, 1000},
    {"hangup 250", K::Hangup, Toggle::On, 250},
    {"ledbutton off", K::LedButton, Toggle::Off, 0},
    {"group on", K::Group, Toggle::On, 0},
    {"knob 1 50", K::Knob, Toggle::On, 1},
    {"trigger", K::Trigger, Toggle::On, 0},
    {"reset", K::Reset, Toggle::On, 0},
    {"after 3000 hangup 500", K::After, Toggle::On, 3000},
    {"deaf", K::Deaf, Toggle::On, 0},
    {"deaf off", K::Deaf, Toggle::Off, 0},
    {"split 1200", K::Split, Toggle::On, 1200},
    {"split 50 once", K::Split, Toggle::Once, 50},
    {"split off", K::Split, Toggle::Off, 0},
    {"", K::None, Toggle::On, 0},
    {"# a comment", K::None, Toggle::On, 0},
};

INSTANTIATE_TEST_SUITE_P(Valid, DirectiveTable, ::testing::ValuesIn(kParseCases));

// The double space after the comma has to survive: the text after "send " is kept byte for byte,
// not split into words and joined again.
TEST(Directive, sendKeepsTheRestOfTheLineAsItIs) {
    Directive d;
    ASSERT_EQ(devsim::parseDirective("send Zsome error,  with spaces", d), "");
    EXPECT_EQ(d.kind, K::Send);
    EXPECT_EQ(d.text, "Zsome error,  with spaces");
}

TEST(Directive, rawTakesTheEscapesOfTheRecordings) {
    // Backslashes are doubled for C++, so the parser sees a backslash followed by a letter. The
    // second result needs its explicit length of 2, since a plain literal would end at the NUL
    // byte.
    const std::pair<const char*, std::string> cases[] = {
        {"raw \\r", "\r"},
        {"raw \\x00\\r", std::string("\0\r", 2)},
        {"raw D\\x8A\\t\\\\\\n", "D\x8A\t\\\n"},
    };
    for (const auto& [line, bytes] : cases) {
        Directive d;
        ASSERT_EQ(devsim::parseDirective(line, d), "") << line;
        EXPECT_EQ(d.kind, K::Raw) << line;
        EXPECT_EQ(d.text, bytes) << line;
    }
}

// Besides a non-empty message, each refused line must leave the kind at None, so no half-parsed
// fault stays in d. Several rows lie outside a range at either end, such as garbage 0 and 101, or
// long 100 and 5000. Others end in the middle of an escape or carry a word too many.
TEST(Directive, malformedDirectivesAreRefusedWithAReason) {
    for (const char* line : {"silence maybe",   "delay",         "delay -1",
                             "delay 60001",     "garbage 0",     "garbage 101",
                             "bit7 twice",      "long once 100", "long once 5000",
                             "hangup x",        "send",          "knob 16 50",
                             "knob 0 101",      "ledbutton",     "trigger now",
                             "temperature 500", "after 10",      "after 10 after 10 silence",
                             "after x silence", "explode",       "raw",
                             "raw \\q",         "raw \\x4",      "raw \\xZZ",
                             "raw x\\"}) {
        Directive d;
        const std::string problem = devsim::parseDirective(line, d);
        EXPECT_NE(problem, "") << line;
        EXPECT_EQ(d.kind, K::None) << line;
    }
}

// A chain of "after" is refused at its first level: the message names the
// line once, not once per level.
TEST(Directive, aChainOfAftersIsRefusedWithOneMessage) {
    // 300 times the nine characters of "after 10 " plus "silence" make a line of 2707 characters.
    // The exact comparison below fails if the text is repeated or cut.
    std::string line;
    for (int k = 0; k < 300; ++k) line += "after 10 ";
    line += "silence";
    Directive d;
    const std::string problem = devsim::parseDirective(line, d);
    EXPECT_EQ(problem, line + ": use: after <ms> <directive>");
    EXPECT_EQ(d.kind, K::None);
}

// Gives a fresh Faults with one directive applied. It uses EXPECT because the ASSERT macros return
// without a value and so cannot stand in a function that returns one.
Faults withFault(const char* line) {
    Faults faults(1);
    Directive d;
    EXPECT_EQ(devsim::parseDirective(line, d), "");
    faults.apply(d);
    return faults;
}

TEST(Faults, withoutFaultsAReplyGoesOutWithItsCr) {
    Faults faults(1);
    EXPECT_EQ(faults.shape("V0_3_4"), Chunks{"V0_3_4\r"});
}

// The expected result is an empty list, not a list holding an empty string: no chunk at all is
// handed on.
TEST(Faults, silenceSendsNothing) {
    Faults faults = withFault("silence");
    EXPECT_EQ(faults.shape("V0_3_4"), Chunks{});
}

// 'V' is 0x56 and becomes 0xD6, '0' is 0x30 and becomes 0xB0, while the CR stays 0x0D so that the
// reader still finds the end of the line.
TEST(Faults, bit7SetsTheTopBitOfTheTextButNotOfTheCr) {
    Faults faults = withFault("bit7 once");
    const Chunks out = faults.shape("V0");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], "\xD6\xB0\r");
    // Cleared again, as the program does, the reply is intact.
    std::string cleared = out[0];
    for (char& c : cleared) c = static_cast<char>(static_cast<unsigned char>(c) & 0x7F);
    EXPECT_EQ(cleared, "V0\r");
    EXPECT_EQ(faults.shape("V0"), Chunks{"V0\r"});  // once is once
}

// Two replies are shaped before the fault is switched off, since a single one could not tell "on"
// from "once".
TEST(Faults, noCrLeavesTheTerminatorOutUntilSwitchedOff) {
    Faults faults = withFault("nocr");
    EXPECT_EQ(faults.shape("A"), Chunks{"A"});
    EXPECT_EQ(faults.shape("B"), Chunks{"B"});
    Directive off;
    devsim::parseDirective("nocr off", off);
    faults.apply(off);
    EXPECT_EQ(faults.shape("C"), Chunks{"C\r"});
}

TEST(Faults, longLinesArePaddedPastTheProgramsReadLength) {
    Faults faults = withFault("long once 300");
    const Chunks out = faults.shape("D 1234, 5678");
    ASSERT_EQ(out.size(), 1u);
    // 300 characters plus the CR. The twelve of the reply and 288 of filler make up the 300, and
    // the checks below index into the string, so a wrong size has to stop the test here.
    ASSERT_EQ(out[0].size(), 301u);
    EXPECT_EQ(out[0].back(), '\r');
    // The program cuts at 254 bytes: the reply comes first, then filler.
    EXPECT_EQ(out[0].substr(0, 12), "D 1234, 5678");
    EXPECT_EQ(out[0].substr(12, 288), std::string(288, '#'));
    EXPECT_EQ(faults.shape("X"), Chunks{"X\r"});
}

TEST(Faults, garbageLinesNeverPassForAReply) {
    Faults faults = withFault("garbage on");
    // The fault stays on for 200 replies, so the checks do not rest on one lucky line. Each time
    // the garbage is a chunk of its own ahead of the reply, which stays intact.
    for (int i = 0; i < 200; ++i) {
        const Chunks out = faults.shape("V0");
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[1], "V0\r");
        const std::string& g = out[0];
        ASSERT_GE(g.size(), 7u);
        EXPECT_EQ(g.back(), '\r');
        // A reply starts with a letter, so a line that starts with neither letter nor digit cannot
        // be taken for one. The cast is needed because isalnum is undefined for negative char
        // values.
        EXPECT_FALSE(std::isalnum(static_cast<unsigned char>(g[0]))) << g;
        // Stops before the last byte, which is the CR. The bytes before it must lie from 0x21 to
        // 0x7E, so a space, a control character or a set top bit fails.
        for (std::size_t k = 0; k + 1 < g.size(); ++k) {
            const auto b = static_cast<unsigned char>(g[k]);
            EXPECT_TRUE(b > 0x20 && b < 0x7F) << g;
        }
    }
}

// The faults are stacked on one object and "reset" comes last. The delay does not show in the
// chunks that shape() returns, so it is checked separately through delaySeconds().
TEST(Faults, resetClearsEveryFault) {
    Faults faults = withFault("silence");
    for (const char* line : {"delay 100", "bit7", "nocr", "long", "garbage on", "reset"}) {
        Directive d;
        devsim::parseDirective(line, d);
        faults.apply(d);
    }
    EXPECT_EQ(faults.shape("V0"), Chunks{"V0\r"});
    EXPECT_EQ(faults.delaySeconds(), 0.0);
}

// A false result from apply() tells the caller that the directive is its own to carry out. The
// counted "garbage 2" belongs here, whereas "garbage on" is a lasting fault that shape() handles.
TEST(Faults, deviceDirectivesAreLeftToTheCaller) {
    Faults faults(1);
    for (const char* line : {"hangup", "send X", "group on", "garbage 2", "after 1 silence"}) {
        Directive d;
        devsim::parseDirective(line, d);
        EXPECT_FALSE(faults.apply(d)) << line;
    }
}

}  // namespace
