// The text formats: log lines, two- and multi-column files, as pure
// functions over text, with the examples the files must match byte for byte.
#include <gtest/gtest.h>

#include <clocale>
#include <ctime>
#include <string>
#include <vector>

#include "core/helpers.h"
#include "logging/file_formats.h"

namespace {

// Seconds since 1900 of a local wall-clock time on 14 December 2020.
double LocalTime(int hour, int minute, int second) {
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so 120 and 11 give December 2020.
    t.tm_year = 120;
    t.tm_mon = 11;
    t.tm_mday = 14;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving time applies, so the hour
    // given stays the local clock hour.
    t.tm_isdst = -1;
    // mktime reads the fields as local time and counts from 1970; the constant moves the result to
    // the 1900 epoch that the log functions are given.
    return static_cast<double>(std::mktime(&t)) + core::kSecondsFrom1900To1970;
}

// "D" followed by five-character fields, each with its separator.
const std::string kLine = "D  111,  222,  333,  444,";

// Entries in fields count from 0. In kLine field n starts at character 1 + 6n, after the "D" and n
// fields of five characters and a comma: field 1 is characters 7 to 11, "  222".
std::string LogLine(std::string_view line, std::vector<int> fields, bool withTime, double now,
                    double start) {
    // AppendLogLine adds to the string it gets, so an empty one leaves exactly the one line to
    // compare.
    std::string out;
    logging::logfmt::AppendLogLine(out, engine::Reply(line), fields, withTime, now, start);
    return out;
}

}  // namespace

TEST(LogLine, FieldsOneTwoZeroWithTimePart) {
    const double t0 = LocalTime(14, 5, 9);
    // Equal times give 0 elapsed seconds. In the second check the clock stands at 14:05:21.6 and
    // is cut to 21, while the elapsed 12.6 is rounded to 13: the two parts follow different rules.
    EXPECT_EQ(LogLine(kLine, {1, 2, 0}, true, t0, t0), "14:05:09,0,  222,  333,  111\r\n");
    // 12.6 s later: its own clock time and the seconds rounded.
    EXPECT_EQ(LogLine(kLine, {1, 2, 0}, true, t0 + 12.6, t0), "14:05:21,13,  222,  333,  111\r\n");
}

struct LogLineCase {
    const char* name;
    std::string line;
    std::vector<int> fields;
    std::string expected;
};

// GoogleTest finds this overload through the type's namespace and shows the case name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const LogLineCase& c, std::ostream* os) {
    *os << c.name;
}

class LogLineFields : public ::testing::TestWithParam<LogLineCase> {};

TEST_P(LogLineFields, WithoutTimePart) {
    const auto& c = GetParam();
    // The times 100 and 50 are arbitrary: without the time part neither may show in the line.
    EXPECT_EQ(LogLine(c.line, c.fields, false, 100, 50), c.expected);
}

// A comma follows an added field unless its entry is the last in the list. That depends on the
// entry's place, not on what comes after: {0, 5} leaves "  111," with a trailing comma although
// field 5 adds nothing. The lambda at the end makes each name part of a test name, so names must
// be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogLineFields,
    ::testing::Values(LogLineCase{"OnlyFields", kLine, {1, 2, 0}, "  222,  333,  111\r\n"},
                      LogLineCase{"NegativeEntryAddsNothing", kLine, {0, -1, 3}, "  111,  444\r\n"},
                      // Field 3 without its separator runs to the end of the line.
                      LogLineCase{
                          "ShortLastField", "D  111,  222,  333,  44", {3, 0}, "  44,  111\r\n"},
                      LogLineCase{"FiveCharactersAtMost", "D  111,123456789", {1}, "12345\r\n"},
                      // A field starting beyond the line adds nothing and no comma.
                      LogLineCase{"FieldBeyondLine", "D  111,", {5, 0}, "  111\r\n"},
                      LogLineCase{"LastEntryBeyondLine", "D  111,", {0, 5}, "  111,\r\n"},
                      LogLineCase{"NoFields", kLine, {}, "\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// 0.125, 0.5 and 1.5 are exact in binary and lie halfway, so they round to the even digit: 0.12, 0
// and 2. 2.675 is stored slightly below its decimal value and gives 2.67. The width is a minimum:
// 5 pads " 5.00" but does not shorten "300.00".
TEST(Fixed, MatchesPrintfWidthsAndRounding) {
    struct Case {
        double value;
        int precision, width;
        const char* expected;
    } cases[] = {
        {5, 2, 5, " 5.00"},    {300, 2, 5, "300.00"}, {-1.5, 2, 5, "-1.50"},
        {0.125, 2, 1, "0.12"}, {2.675, 2, 1, "2.67"}, {1e20, 2, 1, "100000000000000000000.00"},
        {12.6, 0, 0, "13"},    {0.5, 0, 0, "0"},      {1.5, 0, 0, "2"}};
    for (const auto& c : cases) {
        char printed[400];
        // The literal pins the text and printf confirms it. snprintf takes its decimal point from
        // LC_NUMERIC, so this comparison needs a locale with a point.
        std::snprintf(printed, sizeof printed, "%*.*f", c.width, c.precision, c.value);
        std::string out;
        logging::logfmt::AppendFixed(out, c.value, c.precision, c.width);
        EXPECT_EQ(out, c.expected) << c.value;
        EXPECT_EQ(out, printed) << c.value;
    }
}

// The current locale's name is copied into a string because a later setlocale call may overwrite
// the text behind the returned pointer.
TEST(Fixed, KeepsThePointUnderADecimalCommaLocale) {
    // Only where such a locale is installed; the point must stay a point.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE locale";
    std::string out;
    logging::logfmt::AppendFixed(out, 3.25, 2);
    // Put back before the check, so that later tests in the same process do not print with a
    // comma.
    std::setlocale(LC_NUMERIC, before.c_str());
    EXPECT_EQ(out, "3.25");
}

TEST(TwoColumn, WriterKeepsTheCountAndDropsPointsOutsideTheBounds) {
    const std::vector<double> x = {200, 300, 800}, y = {1, 2.5, 3};
    // The first line gives the number of points before the bounds are applied: 200 and 800 are
    // dropped, yet it stays 3. Bounds of 0 or -1, as below, drop nothing.
    EXPECT_EQ(logging::logfmt::TwoColumnText(x, y, 250, 700), "3\n300.00,2.50\n");
    EXPECT_EQ(logging::logfmt::TwoColumnText(x, y, 0, 0),
              "3\n200.00,1.00\n300.00,2.50\n800.00,3.00\n");
    // The x value is padded to five characters, and a small negative y keeps its sign when it
    // rounds to zero.
    EXPECT_EQ(
        logging::logfmt::TwoColumnText(std::vector<double>{5}, std::vector<double>{-0.004}, -1, -1),
        "1\n 5.00,-0.00\n");
}

TEST(TwoColumn, ReadingTheBoundedFileGivesOnePoint) {
    std::vector<double> x, y;
    int count = -1;
    // Takes the text the writer gives for bounds 250 to 700. The header promises 3 points but one
    // line follows, so count must report the points read, not the header's number.
    ASSERT_EQ(logging::logfmt::ParseTwoColumn("3\n300.00,2.50\n", x, y, count, 0, 0), 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(x, std::vector<double>{300.0});
    EXPECT_EQ(y, std::vector<double>{2.5});
}

struct TwoColumnCase {
    const char* name;
    std::string text;
    int lower, upper;
    int result;
    std::vector<double> x, y;
};

void PrintTo(const TwoColumnCase& c, std::ostream* os) {
    *os << c.name;
}

class TwoColumnRead : public ::testing::TestWithParam<TwoColumnCase> {};

TEST_P(TwoColumnRead, Reads) {
    const auto& c = GetParam();
    // Filled beforehand so that leftovers show: the reader must replace old contents, also when it
    // returns -1 and the expected vectors are empty.
    std::vector<double> x = {99}, y = {99};
    int count = -1;
    EXPECT_EQ(logging::logfmt::ParseTwoColumn(c.text, x, y, count, c.lower, c.upper), c.result);
    EXPECT_EQ(count, static_cast<int>(c.x.size()));
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
}

// A data line counts only with its line end, so a cut-off last line such as "5,6" is dropped.
// Bounds are inclusive: 250 to 700 keeps both 250 and 700 and drops 100 and 701; an upper bound of
// 0 sets no limit. The header caps the number of points, but the vectors grow only as far as the
// lines go. Five bytes are too short and give -1, while the six of "123456" give 1 with no points.
INSTANTIATE_TEST_SUITE_P(
    Cases, TwoColumnRead,
    ::testing::Values(
        TwoColumnCase{"Plain", "2\n1.5,2.5\n3,4\n", 0, 0, 1, {1.5, 3}, {2.5, 4}},
        TwoColumnCase{"LastLineWithoutLineEnd", "3\n1,2\n3,4\n5,6", 0, 0, 1, {1, 3}, {2, 4}},
        TwoColumnCase{"StopsAtTheCount", "1\n1,2\n3,4\n", 0, 0, 1, {1}, {2}},
        TwoColumnCase{"CrLfLines", "2\r\n1,2\r\n3,4\r\n", 0, 0, 1, {1, 3}, {2, 4}},
        TwoColumnCase{
            "BadLineRepeatsThePreviousPair", "3\n1,2\nabc\n5,6\n", 0, 0, 1, {1, 1, 5}, {2, 2, 6}},
        TwoColumnCase{"BadSecondValueKeepsThePreviousY", "2\n1,2\n3,x\n", 0, 0, 1, {1, 3}, {2, 2}},
        TwoColumnCase{"FirstLineBadReadsZero", "2\nnope\n3,4\n", 0, 0, 1, {0, 3}, {0, 4}},
        TwoColumnCase{"Bounds", "4\n100,1\n250,2\n700,3\n701,4\n", 250, 700, 1, {250, 700}, {2, 3}},
        // Skipped points do not use up the count.
        TwoColumnCase{
            "SkippedPointsReadOn", "2\n100,1\n300,2\n400,3\n", 250, 0, 1, {300, 400}, {2, 3}},
        TwoColumnCase{"CountFarAboveTheLines", "2000000000\n1,2\n3,4\n", 0, 0, 1, {1, 3}, {2, 4}},
        TwoColumnCase{"HugeCountClamped", "99999999999999999999\n1,2\n", 0, 0, 1, {1}, {2}},
        TwoColumnCase{"NegativeCount", "-5\n1,2\n3,4\n", 0, 0, 1, {}, {}},
        TwoColumnCase{"ZeroCount", "0\n1,2\n3,4\n", 0, 0, 1, {}, {}},
        TwoColumnCase{"CountOnly", "123456", 0, 0, 1, {}, {}},
        TwoColumnCase{"Empty", "", 0, 0, -1, {}, {}},
        TwoColumnCase{"FiveBytes", "1\n1,2", 0, 0, -1, {}, {}},
        TwoColumnCase{"NoCount", "abc\n1,2\n3,4\n", 0, 0, -1, {}, {}},
        TwoColumnCase{"CountOnSecondLine", "\n2\n1,2\n3,4\n", 0, 0, -1, {}, {}},
        TwoColumnCase{"TruncatedMidNumber", "3\n1,2\n3,4\n5.", 0, 0, 1, {1, 3}, {2, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TwoColumn, TenMegabyteLineIsReadWithoutHarm) {
    std::string text = "3\n1,2\n" + std::string(10 * 1024 * 1024, '7') + "\n5,6\n";
    std::vector<double> x, y;
    int count = 0;
    ASSERT_EQ(logging::logfmt::ParseTwoColumn(text, x, y, count, 0, 0), 1);
    // Must stop the test on failure, because the checks below index x up to 2.
    ASSERT_EQ(count, 3);
    // Out of single-precision range: the line does not parse and repeats.
    EXPECT_EQ(x[1], 1);
    EXPECT_EQ(x[2], 5);

    // A line of commas holds no number but still makes a point, as a bad first line does. The
    // vectors are reused from the first read, and count is 1, so the earlier three points are not
    // carried over.
    text = "2\n" + std::string(10 * 1024 * 1024, ',') + "\n";
    ASSERT_EQ(logging::logfmt::ParseTwoColumn(text, x, y, count, 0, 0), 1);
    EXPECT_EQ(count, 1);
}

TEST(MultiColumn, WriterLine) {
    const std::vector<double> x = {12};
    const std::vector<std::vector<double>> columns = {{34.5}, {7}};
    EXPECT_EQ(logging::logfmt::MultiColumnText(x, columns, 1, 0, 0), "1\n12.00,34.50,7.00\n");
}

TEST(MultiColumn, WriterStopsAtTheShortestArray) {
    const std::vector<double> x = {1, 2, 3};
    const std::vector<std::vector<double>> columns = {{10, 20, 30}, {5}};
    // Three points are asked for, but the second column holds one, so one row is written and the
    // header says 1. Here the count follows the shortest array.
    EXPECT_EQ(logging::logfmt::MultiColumnText(x, columns, 3, 0, 0), "1\n 1.00,10.00,5.00\n");
    // Passes the first column alone, so all three points are available. The lower bound of 2 then
    // drops x = 1, and the header still says 3.
    EXPECT_EQ(logging::logfmt::MultiColumnText(x, {columns.data(), 1}, 3, 2, 0),
              "3\n 2.00,20.00\n 3.00,30.00\n");
}

// The expected values are held by column, not by line: expected[1] lists the second value of the
// lines kept.
struct MultiCase {
    const char* name;
    std::string text;
    int columns, lower, upper, headerKind;
    int result;
    std::vector<std::vector<float>> expected;
};

void PrintTo(const MultiCase& c, std::ostream* os) {
    *os << c.name;
}

class MultiColumnRead : public ::testing::TestWithParam<MultiCase> {};

TEST_P(MultiColumnRead, Reads) {
    const auto& c = GetParam();
    // Starts with one column holding a stray 99, so the comparison fails unless the reader sets
    // both the number of columns and their contents. A failed read still leaves the requested
    // number of columns, all empty.
    std::vector<std::vector<float>> columns = {{99}};
    int count = -1;
    EXPECT_EQ(logging::logfmt::ParseMultiColumn(c.text, columns, c.columns, count, c.lower, c.upper,
                                                c.headerKind),
              c.result);
    EXPECT_EQ(columns, c.expected);
    EXPECT_EQ(count, c.expected.empty() ? 0 : static_cast<int>(c.expected[0].size()));
}

// Header kind 0 takes the first number as the line count; kind 1 multiplies the first two, so
// "2,3" reads 2 x 3 = 6 lines and leaves the seventh. The product of two 2147483647 does not fit
// an int, and the read must still end with the text. Values lose their decimals (34.5 becomes 34).
// A value absent from the line reads -1, but an empty one between commas, or text, reads 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, MultiColumnRead,
    ::testing::Values(
        MultiCase{"DecimalPartCutOff", "1,1,0,0,0\n12,34.5,7\n", 3, 0, 0, 1, 1, {{12}, {34}, {7}}},
        // Two rows of three points: six lines.
        MultiCase{"HeaderKindOneIsRowsTimesPoints",
                  "2,3,1,1,1\n1\n2\n3\n4\n5\n6\n7\n",
                  1,
                  0,
                  0,
                  1,
                  1,
                  {{1, 2, 3, 4, 5, 6}}},
        MultiCase{"HeaderKindZero", "2\n1,2\n3,4\n5,6\n", 2, 0, 0, 0, 1, {{1, 3}, {2, 4}}},
        MultiCase{"MissingValuesAreMinusOne", "2\n1\n3,4,5\n", 2, 0, 0, 0, 1, {{1, 3}, {-1, 4}}},
        MultiCase{"EmptyValueReadsZero", "2\n12,,\n3,,\n", 2, 0, 0, 0, 1, {{12, 3}, {0, 0}}},
        MultiCase{"OnlyTheFirstToken", "1\n 1,2 3,4\n", 2, 0, 0, 0, 1, {{1}, {2}}},
        MultiCase{"TextReadsZero", "1\nabc,x9\n", 2, 0, 0, 0, 1, {{0}, {0}}},
        MultiCase{"EmptyLineIsAllMissing", "2\n\n1,2\n", 2, 0, 0, 0, 1, {{-1, 1}, {-1, 2}}},
        MultiCase{"BoundsOnTheFirstValue", "3\n1,10\n5,50\n9,90\n", 2, 2, 8, 0, 1, {{5}, {50}}},
        MultiCase{"LastLineWithoutLineEnd", "3\n1,2\n3,4\n5,6", 2, 0, 0, 0, 1, {{1, 3}, {2, 4}}},
        MultiCase{"KindOneWithOneNumberHasNoLines", "5\n1,2\n3,4\n", 2, 0, 0, 1, 1, {{}, {}}},
        MultiCase{"CountFarAboveTheLines",
                  "2147483647,2147483647,1,1,1\n1,2\n",
                  2,
                  0,
                  0,
                  1,
                  1,
                  {{1}, {2}}},
        // The scan's own header: zero-padded decimals ("0008" is eight, not octal),
        // CR LF ends, negative positions; a stopped scan's 0000,0000 has no lines.
        MultiCase{"ScanHeaderIsDecimal",
                  "0002,0003,0080,0060,3\r\n-10,-10,5\r\n-10,0,6\r\n-10,10,7\r\n"
                  "0,-10,8\r\n0,0,9\r\n0,10,0010\r\n",
                  3,
                  0,
                  0,
                  1,
                  1,
                  {{-10, -10, -10, 0, 0, 0}, {-10, 0, 10, -10, 0, 10}, {5, 6, 7, 8, 9, 10}}},
        MultiCase{"StoppedScanHasNoLines",
                  "0000,0000,0080,0060,3\r\n0,0,9\r\n",
                  3,
                  0,
                  0,
                  1,
                  1,
                  {{}, {}, {}}},
        MultiCase{"NoHeaderNumber", "x,1,2\n1,2\n", 2, 0, 0, 1, -1, {{}, {}}},
        MultiCase{"TooShort", "1\n1\n", 2, 0, 0, 0, -1, {{}, {}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MultiColumn, TenMegabyteLineIsReadWithoutHarm) {
    std::string chunk;
    // The chunk runs "0,1,2," up to "99,", so the long line starts with 0, 1, 2 whatever its
    // length.
    for (int i = 0; i < 100; ++i) chunk += std::to_string(i) + ",";
    std::string line;
    while (line.size() < 10 * 1024 * 1024) line += chunk;
    const std::string text = "2\n" + line + "\n4,5\n";
    std::vector<std::vector<float>> columns;
    int count = 0;
    // Three columns are asked for, so the rest of the long line is ignored. The line after it must
    // still be found: "4,5" supplies two values and its third column becomes -1.
    ASSERT_EQ(logging::logfmt::ParseMultiColumn(text, columns, 3, count, 0, 0, 0), 1);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(columns[0], (std::vector<float>{0, 4}));
    EXPECT_EQ(columns[2], (std::vector<float>{2, -1}));
}
