// Splitting, number texts, rounding, the text list and the 3D map's arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "core/helpers.h"

namespace {

// One text and the entries it must give. Mode 0 reads the parts as numbers, mode 1 gives positions
// in the text.
struct SplitCase {
    const char* text;
    char separator;
    int mode;
    std::vector<int> expected;
};

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, GivesNumbersOrPositionsAndFillsTheRestWithMinusOne) {
    const SplitCase& c = GetParam();
    core::SplitResult r;
    core::SplitNumbers(r, c.text, c.separator, c.mode);
    const std::string text = c.text;
    const auto separators = std::count(text.begin(), text.end(), c.separator);
    // The list is always two entries longer than the number of parts. "GRAPHUI_0_1_3" has three
    // separators, so it gets six entries: 0, 1, 3 and three times -1.
    ASSERT_EQ(r.list.size(), static_cast<std::size_t>(separators) + 3);
    EXPECT_EQ(r.count, static_cast<int>(c.expected.size()));
    for (std::size_t i = 0; i < r.list.size(); ++i) {
        EXPECT_EQ(r.list[i], i < c.expected.size() ? c.expected[i] : -1) << "entry " << i;
    }
}

// In mode 0 the text before the first separator is dropped, unless there is no separator at all
// ("7" gives 7). An empty part between two separators reads as 0, an empty last part is left out,
// and a number too large for an int stops at 2147483647. Mode 1 gives the position after each
// separator, then the text's length if that is not given already: ",A,B" has separators at 0 and 2
// and length 4, which makes 1, 3, 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, Split,
    ::testing::Values(SplitCase{"GRAPHUI_0_1_3", '_', 0, {0, 1, 3}},
                      SplitCase{",1,2", ',', 0, {1, 2}}, SplitCase{"1,2", ',', 0, {2}},
                      SplitCase{"A__3", '_', 0, {0, 3}}, SplitCase{"A_1_", '_', 0, {1}},
                      SplitCase{"7", '_', 0, {7}}, SplitCase{"", '_', 0, {}},
                      SplitCase{"X_-4_12ab_x", '_', 0, {-4, 12, 0}},
                      SplitCase{"N_99999999999", '_', 0, {2147483647}},
                      SplitCase{",A,B,", ',', 1, {1, 3, 5}}, SplitCase{",A,B", ',', 1, {1, 3, 4}},
                      SplitCase{"AB", ',', 1, {2}}, SplitCase{"", ',', 1, {0}}));

TEST(Split, ConstantNameNumbersAndTheEntryAfterTheLast) {
    core::SplitResult r;
    core::SplitNameNumbers(r, "V_S_OUO_2");
    EXPECT_EQ(r.count, 3);  // "S" and "OUO" read as 0
    EXPECT_EQ(r.value(2), 2);
    core::SplitNameNumbers(r, "GRAPH_5");
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.value(0), 5);
    EXPECT_EQ(r.value(1), -1);  // a second number that is not there
    // An index far beyond the list gives -1 as well, so a caller may ask for a number without
    // checking the count first.
    EXPECT_EQ(r.value(99), -1);

    core::ClearSplitResult(r);
    EXPECT_TRUE(r.list.empty());
    // After clearing, count is 1 although the list is empty, so count cannot be used as the list's
    // length here.
    EXPECT_EQ(r.count, 1);
}

TEST(NumberText, FormatsIntegersAndTwoDecimals) {
    EXPECT_EQ(core::IntToText(-12), "-12");
    EXPECT_EQ(core::IntToText(0), "0");
    EXPECT_EQ(core::RealToText(2.5), "2.50");
    EXPECT_EQ(core::RealToText(-3.14159), "-3.14");
    EXPECT_EQ(core::RealToText(1e6), "1000000.00");
}

// Adding a half and cutting off is not enough in float: 0.49999997f + 0.5f already rounds to 1.0f,
// which would give 1 instead of 0.
TEST(Rounding, HalvesGoAwayFromZero) {
    // Values beyond the range of int stop at its ends, and NaN gives 0. The smallest int is
    // written as -2147483647 - 1 because 2147483648 does not fit an int before the minus is
    // applied.
    const std::vector<std::pair<double, int>> cases = {
        {2.5, 3},       {-2.5, -3},         {-0.4, 0},
        {0.49, 0},      {1.5, 2},           {-1.5, -2},
        {4095.0, 4095}, {1e12, 2147483647}, {-1e12, -2147483647 - 1},
        {NAN, 0}};
    for (const auto& [x, expected] : cases) {
        EXPECT_EQ(core::RoundToInt(x), expected) << x;
        EXPECT_EQ(core::RoundFloatToInt(static_cast<float>(x)), expected) << x;
    }
    // Just below a half stays below in float input too.
    EXPECT_EQ(core::RoundFloatToInt(0.49999997f), 0);
}

// Nothing but digits passes, so a sign, a space or a decimal point fails. The empty text passes,
// as it holds no character that is not a digit; a caller that needs a number has to check for it
// separately.
TEST(IsNumeric, DigitsOnly) {
    const std::vector<std::pair<const char*, int>> cases = {
        {"12", 1}, {"", 1}, {"12a", 0}, {"-1", 0}, {" 1", 0}, {"1.5", 0}, {"007", 1}};
    for (const auto& [text, expected] : cases) EXPECT_EQ(core::IsAllDigits(text), expected) << text;
}

TEST(DateTime, FormatsLocalTimeWithHundredths) {
    // tm counts years from 1900 and months from 0, so month 2 is March and the text shows
    // 05/03/2024, day first.
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 14;
    local.tm_min = 7;
    local.tm_sec = 9;
    // Lets mktime find out whether summer time holds on that day. A fixed 0 could shift the hour
    // in some time zones.
    local.tm_isdst = -1;
    const double since1900 =
        static_cast<double>(std::mktime(&local)) + core::kSecondsFrom1900To1970;
    // Hundredths are cut off, not rounded: .256 gives 25. With .999 rounding would give 100
    // hundredths and carry into the seconds.
    EXPECT_EQ(core::DateTimeText(since1900 + 0.256), "14:07:09.25 05/03/2024");
    EXPECT_EQ(core::DateTimeText(since1900 + 0.999), "14:07:09.99 05/03/2024");
}

// Days end at local midnight: 23:30 and 00:30 local are different days even
// where universal time puts them on the same one, and the reverse.
TEST(DateTime, DayNumbersFollowTheLocalCalendar) {
    const char* saved = std::getenv("TZ");
    // Copied at once, because the setenv calls below may make the pointer from getenv invalid.
    // After that, saved serves only to tell an unset TZ from an empty one.
    const std::string before = saved ? saved : "";
    const double noonUtc = 45000.0 * 86400 + 12 * 3600;  // a day of 2023, 12:00 UTC
    struct Case {
        const char* zone;
        double at;
        int day;
    };
    // In TZ texts the sign counts hours west of Greenwich, so EAST-14 is 14 hours ahead of
    // universal time and WEST+11 is 11 hours behind. In the fourth case 12.5 hours before noon is
    // 23:30 UTC on day 44999, which is 12:30 local on that same day.
    const std::vector<Case> cases = {
        {"UTC0", noonUtc, 45000},
        {"EAST-14", noonUtc, 45001},                // 02:00 of the next local day
        {"WEST+11", noonUtc, 45000},                // 01:00 local, same day
        {"WEST+11", noonUtc - 12.5 * 3600, 44999},  // 12:30 the evening before, local
        {"EAST-3", noonUtc + 11.5 * 3600, 45001},   // 02:30 local next day, 23:30 UTC
    };
    for (const auto& c : cases) {
        ::setenv("TZ", c.zone, 1);
        ::tzset();
        EXPECT_EQ(core::LocalDayNumber(c.at), c.day) << c.zone << " " << c.at;
    }
    // TZ belongs to the whole process, so without this the later tests would run in the last
    // case's zone.
    if (saved)
        ::setenv("TZ", before.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(DateTime, ZeroOrLessMeansNow) {
    const std::regex shape(R"(\d\d:\d\d:\d\d\.\d\d \d\d/\d\d/\d{4})");
    for (const double t : {0.0, -5.0}) {
        const std::string text = core::DateTimeText(t);
        EXPECT_TRUE(std::regex_match(text, shape)) << text;
        // The year starts at character 18 of "hh:mm:ss.cc dd/mm/yyyy". Zero taken as a real time
        // would be the start of 1900.
        EXPECT_NE(text.substr(18), "1900");
    }
    // The current date-time counts from 1900: more than 124 years of seconds.
    EXPECT_GT(core::NowSince1900(), 124.0 * 365 * 86400);
}

// The last argument of AddText says whether a full list may grow. With 0 a full list refuses the
// text and returns -1, otherwise the result is the index of the new entry.
TEST(TextList, GrowsByTenOnlyWhenAsked) {
    core::TextList list;
    core::InitTextList(list);
    core::ReserveTextList(list, 2);
    EXPECT_EQ(core::AddText(list, "a.csv", 0), 0);
    EXPECT_EQ(core::AddText(list, "b.csv", 0), 1);
    EXPECT_EQ(core::AddText(list, "c.csv", 0), -1);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.capacity, 2);
    EXPECT_EQ(core::AddText(list, "c.csv", 1), 2);
    // The capacity of 2 grew by ten, not to the one place that was needed.
    EXPECT_EQ(list.capacity, 12);
    EXPECT_EQ(list.names, (std::vector<std::string>{"a.csv", "b.csv", "c.csv"}));

    EXPECT_EQ(core::ReplaceText(list, 1, "B.csv"), 1);
    // 3 is the count, one past the last valid index, and is refused like the negative index below.
    EXPECT_EQ(core::ReplaceText(list, 3, "x"), 0);
    EXPECT_EQ(core::ReplaceText(list, -1, "x"), 0);
    EXPECT_EQ(list.names[1], "B.csv");

    core::ReserveTextList(list, 1);  // starts over
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(core::AddText(list, "d", 0), 0);
    core::ClearTextList(list);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.capacity, 0);
    EXPECT_TRUE(list.names.empty());
    // Clearing takes the capacity away too, so a list has to be reserved again, or allowed to
    // grow, before it takes a text.
    EXPECT_EQ(core::AddText(list, "e", 0), -1);
}

TEST(Geometry, PiAnglesRotationAndLines) {
    EXPECT_DOUBLE_EQ(core::Pi(), 3.14159265358979323846);
    EXPECT_DOUBLE_EQ(core::DegreesToRadians(180), core::Pi());

    const std::vector<float> x = {1, 0, 2};
    const std::vector<float> y = {0, 1, 3};
    std::vector<float> ox(3), oy(3);
    // Turns counter-clockwise, x' = x cos a - y sin a and y' = x sin a + y cos a. By a quarter
    // turn (2, 3) becomes (-3, 2). The cosine is not exactly 0 in floating point, hence the
    // tolerance below.
    EXPECT_EQ(core::RotateVector(core::Pi() / 2, x, y, ox, oy), 0);
    const std::vector<std::pair<float, float>> expected = {{0, 1}, {-1, 0}, {-3, 2}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(ox[i], expected[i].first, 1e-6);
        EXPECT_NEAR(oy[i], expected[i].second, 1e-6);
    }

    std::vector<float> line(3);
    // The angle is in degrees here, while RotateVector takes radians. At 45 degrees the slope is
    // 1, so with the offset 1 the x value 2 gives 3.
    core::LineAtAngle(45, x, line, 1.0);
    EXPECT_NEAR(line[0], 2, 1e-6);
    EXPECT_NEAR(line[1], 1, 1e-6);
    EXPECT_NEAR(line[2], 3, 1e-6);

    double r = 0;
    // The arguments are the two points (0, 0) and (10, 100), then the x asked for: 2.5 is a
    // quarter of the way, so 25.
    EXPECT_EQ(core::InterpolateLinear(0, 0, 10, 100, 2.5, r), 1);
    EXPECT_DOUBLE_EQ(r, 25);
    core::InterpolateLinear(1, 5, 3, 1, 2, r);
    EXPECT_DOUBLE_EQ(r, 3);
    // x = 7 lies outside the two points at -1 and 1; both are at height 4, so the line is at 4
    // there too.
    core::InterpolateLinear(-1, 4, 1, 4, 7, r);
    EXPECT_DOUBLE_EQ(r, 4);
}

TEST(SearchAscending, SearchesDownOrUpFromTheStart) {
    const std::vector<float> v = {1, 2, 3, 4};
    struct Case {
        float x;
        int start;
        int expected;
    };
    // The start decides the direction and with it the answer on an exact match. For 2, searching
    // up from index 0 stops at the first entry not below it, index 1; searching down from index 3
    // stops at that same entry and gives the one above it, index 2. Between entries both agree. A
    // start outside the list is taken as its nearest end, and a value outside the list's range
    // gives -1.
    const std::vector<Case> cases = {{2.5f, 0, 2},  {2.5f, 3, 2},  {2, 0, 1},     {2, 3, 2},
                                     {1, 0, 0},     {4, 3, 3},     {0.5f, 2, -1}, {5, 0, -1},
                                     {2.5f, -7, 2}, {2.5f, 99, 2}, {0.5f, -1, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(core::SearchAscending(v, c.x, c.start), c.expected) << c.x << " from " << c.start;
    }
    EXPECT_EQ(core::SearchAscending({}, 1, 0), -1);
}

TEST(GridCoordinates, ExtractsRunsOrOnePeriod) {
    using V = std::vector<float>;
    // A grid's column either holds each coordinate several times in a row or runs through all of
    // them again and again. The first kind gives one value per run, the second gives the first
    // period: 5, 6, 7, 5, 6, 7 becomes 5, 6, 7. A column that does neither comes back whole.
    const std::vector<std::pair<V, V>> cases = {
        {{1, 1, 2, 2, 3, 3}, {1, 2, 3}},
        {{5, 6, 7, 5, 6, 7}, {5, 6, 7}},
        {{4, 5, 6}, {4, 5, 6}},
        {{-10, -10, -10, 0, 0, 0, 10, 10, 10}, {-10, 0, 10}},
        {{2, 2, 2}, {2}},
        {{9}, {9}},
        {{}, {}}};
    for (const auto& [column, expected] : cases) EXPECT_EQ(core::GridCoordinates(column), expected);
}

TEST(FindMaxMin2D, FirstMaximumAndMinimumWithRowAndColumn) {
    const std::vector<float> values = {1, 0, 3, 2, 9, 9};
    float max = 0, min = 0;
    int maxRow = -1, maxColumn = -1, minRow = -1, minColumn = -1;
    // The six values are two rows of three, stored row after row. The 9 is found at index 4, which
    // is row 1, column 1; the equal 9 at index 5 does not replace it.
    EXPECT_EQ(core::FindMaxMin2D(values, 2, 3, max, maxRow, maxColumn, min, minRow, minColumn), 1);
    EXPECT_EQ(max, 9);
    EXPECT_EQ(maxRow, 1);
    EXPECT_EQ(maxColumn, 1);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(minRow, 0);
    EXPECT_EQ(minColumn, 1);

    const std::vector<float> flat = {5, 5, 5, 5};
    EXPECT_EQ(core::FindMaxMin2D(flat, 2, 2, max, maxRow, maxColumn, min, minRow, minColumn), 1);
    // The sum is 0 when both row and column are 0, the first entry. The variables still hold 1 and
    // 1 from the call before, so a flat grid that left them unset would give 3.
    EXPECT_EQ(maxRow * 2 + maxColumn, 0);
    EXPECT_EQ(minRow * 2 + minColumn, 0);
    // A grid without rows has no largest value, and the result 0 says so.
    EXPECT_EQ(core::FindMaxMin2D({}, 0, 3, max, maxRow, maxColumn, min, minRow, minColumn), 0);
}

}  // namespace
