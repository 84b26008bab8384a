// The request parser: every request with its words, and what it refuses.
#include <gtest/gtest.h>

#include <string>

#include "automation/request.h"

namespace {

using automation::ParseRequest;
using automation::Verb;

// A request line and everything the parser should read from it; names and value stay empty where
// the verb takes none.
struct Good {
    std::string line;
    Verb verb;
    std::vector<std::string> names;
    std::string value;
    bool wait;
};

class Requests : public ::testing::TestWithParam<Good> {};

// Stops at a refusal, since the fields of the request mean something only when p.ok is set.
TEST_P(Requests, AreReadWithTheirWords) {
    const Good& g = GetParam();
    const auto p = ParseRequest(g.line);
    ASSERT_TRUE(p.ok) << g.line << ": " << p.refusal.code << " " << p.refusal.text;
    EXPECT_EQ(p.request.verb, g.verb);
    EXPECT_EQ(p.request.names, g.names);
    EXPECT_EQ(p.request.value, g.value);
    EXPECT_EQ(p.request.wait, g.wait);
}

// One carriage return at the end is dropped. WAIT after the value sets the flag and is not part of
// the value. "SET NOTE " with its trailing space is an empty value, whereas "SET A" without one is
// refused below. LINES OFF comes back as an empty set of letters.
INSTANTIATE_TEST_SUITE_P(
    Table, Requests,
    ::testing::Values(
        Good{"STATUS?", Verb::Status, {}, "", false},
        Good{"STATUS?\r", Verb::Status, {}, "", false},
        Good{"CONTROLS?", Verb::Controls, {}, "", false},
        Good{"GET d$D_C101$0$2$_R0", Verb::Get, {"d$D_C101$0$2$_R0"}, "", false},
        Good{"SET P_F_INW 12.5", Verb::Set, {"P_F_INW"}, "12.5", false},
        Good{"SET P_F_INW 12.5 WAIT", Verb::Set, {"P_F_INW"}, "12.5", true},
        Good{"SET NOTE a\\sb\\\\c\\t\\x01", Verb::Set, {"NOTE"}, "a b\\c\t\x01", false},
        Good{"SET NOTE ", Verb::Set, {"NOTE"}, "", false},
        Good{"SET NOTE Grüße", Verb::Set, {"NOTE"}, "Grüße", false},
        Good{"PRESS EXIT", Verb::Press, {"EXIT"}, "", false},
        Good{"WATCH A B", Verb::Watch, {"A", "B"}, "", false},
        Good{"UNWATCH", Verb::Unwatch, {}, "", false},
        Good{"UNWATCH A", Verb::Unwatch, {"A"}, "", false},
        Good{"LINES DV", Verb::Lines, {}, "DV", false},
        Good{"LINES OFF", Verb::Lines, {}, "", false},
        Good{"LOG START", Verb::LogStart, {}, "", false},
        Good{"LOG START ramp\\s1.csv", Verb::LogStart, {}, "ramp 1.csv", false},
        Good{"LOG STOP", Verb::LogStop, {}, "", false},
        Good{"DARK", Verb::Dark, {}, "", false},
        Good{"QUIT", Verb::Quit, {}, "", false}));

struct Bad {
    std::string line;
    std::string code;
};

class Refusals : public ::testing::TestWithParam<Bad> {};

// A refusal needs a text as well as its code; only the code is compared, so the wording may
// change.
TEST_P(Refusals, GetTheirCode) {
    const Bad& b = GetParam();
    const auto p = ParseRequest(b.line);
    EXPECT_FALSE(p.ok) << b.line;
    EXPECT_EQ(p.refusal.code, b.code) << b.line;
    EXPECT_FALSE(p.refusal.text.empty());
}

// Words are separated by exactly one space, so "GET  A" and "STATUS? " fail, and \x needs two hex
// digits. The byte rows are an overlong form, a surrogate and a cut-off sequence, none of them
// valid UTF-8. The explicit 7 keeps the zero byte in "GET A\0B".
INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    ::testing::Values(
        Bad{"", "syntax"}, Bad{"status?", "syntax"}, Bad{"STATUS? now", "syntax"},
        Bad{"STATUS? ", "syntax"}, Bad{"GET", "syntax"}, Bad{"GET A B", "syntax"},
        Bad{"GET  A", "syntax"}, Bad{"SET A", "syntax"}, Bad{"SET A 1 NOW", "syntax"},
        Bad{"SET A 1 2 WAIT", "syntax"}, Bad{"SET A 1,5 6", "syntax"},
        Bad{"SET A bad\\escape", "syntax"}, Bad{"SET A end\\", "syntax"},
        Bad{"SET A \\x4", "syntax"}, Bad{"SET A \\xZZ", "syntax"}, Bad{"WATCH", "syntax"},
        Bad{"LINES", "syntax"}, Bad{"LINES D1", "syntax"}, Bad{"LINES D V", "syntax"},
        Bad{"LOG", "syntax"}, Bad{"LOG STOP now", "syntax"}, Bad{"LOG START a b", "syntax"},
        Bad{"QUIT!", "syntax"},
        Bad{std::string("GET A\0B", 7), "encoding"}, Bad{"GET \x1b[2J", "encoding"},
        Bad{"SET A \xff\xfe", "encoding"}, Bad{"SET A \xc0\xaf", "encoding"},
        Bad{"SET A \xed\xa0\x80", "encoding"}, Bad{"SET A \xe2\x82", "encoding"},
        Bad{std::string(4097, 'A'), "toolong"}, Bad{"GET " + std::string(5000, 'A'), "toolong"},
        Bad{"GET " + std::string(300, 'A'), "syntax"}));

TEST(RequestTest, ALineOfExactlyTheLimitIsReadAndOneByteMoreIsNot) {
    // "GET " takes 4 bytes, so the whole line has exactly 4096. The code tells which check refused
    // it: "syntax" means the length was accepted.
    const std::string name(4096 - 4, 'N');
    EXPECT_EQ(ParseRequest("GET " + name).refusal.code, "syntax");  // a name that long is none
    // The carriage return does not count: 4097 bytes with it still pass the length check, while
    // 4097 without it do not.
    EXPECT_EQ(ParseRequest("GET " + name + "\r").refusal.code, "syntax");
    EXPECT_EQ(ParseRequest("GET " + name + "N").refusal.code, "toolong");
}

TEST(RequestTest, EscapedValuesReadBackAsTheyWere) {
    // Every byte but zero, so it is not valid UTF-8 as a whole; escaping has to cope with that and
    // lose nothing.
    const std::string all = [] {
        std::string s;
        for (int c = 1; c < 256; ++c) s += static_cast<char>(c);
        return s;
    }();
    const std::string word = automation::EscapeValue(all);
    EXPECT_EQ(word.find(' '), std::string::npos);
    // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20 without
    // the cast.
    for (const char c : word) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F);
    std::string back;
    ASSERT_TRUE(automation::UnescapeValue(word, back));
    EXPECT_EQ(back, all);
}

}  // namespace
