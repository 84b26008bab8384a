/*
 * Small free functions that turn text into numbers and back, split names at a separator, format
 * times, keep a growable text list and do arithmetic on float arrays. Apart from the cached value
 * in Pi, they hold no state of their own: results and lists live in structures the caller passes
 * in. Splitting a name runs from SplitNameNumbers through SplitNumbers to TextToInt. Times are
 * seconds since 1900, and the time functions subtract kSecondsFrom1900To1970 before they call the
 * C library's calendar functions.
 */
#include "core/helpers.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace core {

// Reads leading whitespace, one sign and then digits, and stops at the first other character: "
// -12x" gives -12. Text without digits there, empty text included, gives 0.
int TextToInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Capping at INT_MAX + 1 in every round keeps the long long from overflowing on long digit
        // strings, yet still lets INT_MIN be reached once the sign is applied.
        value = std::min<long long>(value * 10 + (text[i] - '0'), 1LL + INT_MAX);
    }
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// ---- splitting ------------------------------------------------------------

void SplitNumbers(SplitResult& result, std::string_view text, char separator, int mode) {
    const auto separators = std::count(text.begin(), text.end(), separator);
    // At most separators + 1 values are stored, so at least two -1 entries always follow the last
    // one.
    result.list.assign(static_cast<std::size_t>(separators) + 3, -1);
    result.count = 0;
    auto store = [&result](int v) { result.list[static_cast<std::size_t>(result.count++)] = v; };

    // Positions count from 1 and end with the text's length, unless a separator is already the
    // last character: "ab_c" gives 3, 4 and "ab_" gives 3. Empty text gives the single entry 0.
    if (mode == kSplitPositions) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == separator) store(static_cast<int>(i + 1));
        }
        const int length = static_cast<int>(text.size());
        if (result.count == 0 ||
            result.list[static_cast<std::size_t>(result.count - 1)] != length) {
            store(length);
        }
        return;
    }

    // The text before the first separator is a name, never a number.
    std::size_t fieldStart = 0;
    bool seenSeparator = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != separator) continue;
        // "run_12_7" gives 12 and 7. An empty field between two separators still counts and gives
        // 0, so "run__7" gives 0 and 7.
        if (seenSeparator) store(TextToInt(text.substr(fieldStart, i - fieldStart)));
        seenSeparator = true;
        fieldStart = i + 1;
    }
    // A trailing separator adds no field. Text without any separator arrives here whole and is
    // converted: "42" gives 42.
    if (fieldStart < text.size()) store(TextToInt(text.substr(fieldStart)));
}

void SplitNameNumbers(SplitResult& result, std::string_view text) {
    SplitNumbers(result, text, '_', kSplitNumbers);
}

void ClearSplitResult(SplitResult& result) {
    result.list.clear();
    result.list.shrink_to_fit();
}

// ---- numbers and time -------------------------------------------------------

std::string IntToText(int value) {
    return std::to_string(value);
}

std::string RealToText(double value) {
    // The largest double needs 309 digits before the point, so the fixed notation always fits.
    char text[512];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. The limits are tested before the cast,
// because converting an out-of-range double to int is undefined.
int RoundToInt(double value) {
    if (std::isnan(value)) return 0;
    const double rounded = value >= 0 ? std::trunc(value + 0.5) : std::trunc(value - 0.5);
    if (rounded >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (rounded <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(rounded);
}

// In double, as the float's halves are exact there and adding 0.5 in float
// would round values just below a half up.
int RoundFloatToInt(float value) {
    return RoundToInt(static_cast<double>(value));
}

// Empty text counts as all digits and gives 1.
int IsAllDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) ? 1
                                                                                              : 0;
}

double NowSince1900() {
    using namespace std::chrono;
    const auto sinceEpoch = duration<double>(system_clock::now().time_since_epoch()).count();
    return sinceEpoch + kSecondsFrom1900To1970;
}

// Shifts the time by the local UTC offset before dividing into days, so the number changes at
// local midnight: with an offset of 3600, 23:30 UTC already belongs to the next day.
int LocalDayNumber(double dateTime) {
    const double whole = std::floor(dateTime - kSecondsFrom1900To1970);
    if (!std::isfinite(whole) || std::fabs(whole) > 1e15) return 0;
    const auto seconds = static_cast<std::time_t>(whole);
    long offset = 0;
#if defined(_WIN32)
    std::tm utc{}, local{};
    if (gmtime_s(&utc, &seconds) == 0 && localtime_s(&local, &seconds) == 0) {
        // mktime reads both structures as local time, so their difference is the UTC offset. The
        // daylight flag must match, or the difference would be off by the daylight shift.
        utc.tm_isdst = local.tm_isdst;
        offset = static_cast<long>(std::difftime(std::mktime(&local), std::mktime(&utc)));
    }
#else
    std::tm local{};
    if (localtime_r(&seconds, &local) != nullptr) offset = local.tm_gmtoff;
#endif
    return static_cast<int>(std::floor((dateTime + static_cast<double>(offset)) / 86400.0));
}

std::string DateTimeText(double dateTime) {
    // Written as a negation so that NaN, like zero and negative values, selects the current time.
    if (!(dateTime > 0)) dateTime = NowSince1900();
    const double unixTime = dateTime - kSecondsFrom1900To1970;
    // floor rather than truncation keeps the fraction positive before 1970: -0.25 splits into -1
    // and 0.75.
    const double whole = std::floor(unixTime);
    // time_t is 64-bit here; beyond this the calendar functions give nothing useful.
    if (!std::isfinite(whole) || std::fabs(whole) > 1e15) return {};
    const auto seconds = static_cast<std::time_t>(whole);
    std::tm local{};
#if defined(_WIN32)
    if (localtime_s(&local, &seconds) != 0) return {};
#else
    if (localtime_r(&seconds, &local) == nullptr) return {};
#endif
    // Truncated, so 59.999 s never shows as a 100th hundredth.
    const int hundredths = std::clamp(static_cast<int>((unixTime - whole) * 100.0), 0, 99);
    char clock[16];
    char date[32];
    std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
    std::strftime(date, sizeof date, "%d/%m/%Y", &local);
    char text[64];
    std::snprintf(text, sizeof text, "%s.%02d %s", clock, hundredths, date);
    return std::string(text).substr(0, 29);
}

// ---- text list ------------------------------------------------------------------

void InitTextList(TextList& list) {
    list.count = 0;
    list.capacity = 0;
    list.names.clear();
}

// Discards any existing entries. The capacity set here is the limit AddText checks, not the
// vector's own.
void ReserveTextList(TextList& list, int capacity) {
    list.names.clear();
    list.names.shrink_to_fit();
    list.capacity = std::max(capacity, 0);
    list.names.reserve(static_cast<std::size_t>(list.capacity));
    list.count = 0;
}

// Returns the new entry's index. A full list grows by 10 when grow is 1; with any other value it
// stays unchanged and the result is -1.
int AddText(TextList& list, std::string_view text, int grow) {
    if (list.count >= list.capacity) {
        if (grow != 1) return -1;
        list.capacity += 10;
        list.names.reserve(static_cast<std::size_t>(list.capacity));
    }
    list.names.emplace_back(text);
    return list.count++;
}

int ReplaceText(TextList& list, int index, std::string_view text) {
    if (index < 0 || index >= list.count) return 0;
    list.names[static_cast<std::size_t>(index)] = std::string(text);
    return 1;
}

void ClearTextList(TextList& list) {
    // A list that is reserved but still empty keeps its capacity.
    if (list.count == 0) return;
    list.names.clear();
    list.names.shrink_to_fit();
    list.count = 0;
    list.capacity = 0;
}

// ---- arithmetic for the 3D map ---------------------------------------------

double Pi() {
    static const double pi = std::acos(-1.0);
    return pi;
}

double DegreesToRadians(double degrees) {
    return degrees * Pi() / 180.0;
}

// The angle is in radians, and a positive one turns x towards y: (1, 0) at a quarter turn becomes
// (0, 1). The shortest span sets how many points are handled.
int RotateVector(double angle, std::span<const float> x, std::span<const float> y,
                 std::span<float> outX, std::span<float> outY) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const std::size_t n = std::min({x.size(), y.size(), outX.size(), outY.size()});
    for (std::size_t i = 0; i < n; ++i) {
        // Both inputs are copied before either output is written, so the outputs may be the same
        // arrays as the inputs.
        const double xi = x[i];
        const double yi = y[i];
        outX[i] = static_cast<float>(xi * c - yi * s);
        outY[i] = static_cast<float>(yi * c + xi * s);
    }
    return 0;
}

void LineAtAngle(double angleDegrees, std::span<const float> x, std::span<float> out,
                 double offset) {
    const double slope = std::tan(DegreesToRadians(angleDegrees));
    const std::size_t n = std::min(x.size(), out.size());
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(offset + slope * x[i]);
}

// Walks from start towards the value. In {1, 3, 5}, searching 2 from index 2 goes down to the 1
// and returns the index after it, 1; searching 4 from index 0 goes up to the 5 and returns 2. A
// value outside the list's range, or an empty list, gives -1.
int SearchAscending(std::span<const float> values, float value, int start) {
    const int count = static_cast<int>(values.size());
    if (count == 0) return -1;
    start = std::clamp(start, 0, count - 1);
    auto at = [&values](int i) { return values[static_cast<std::size_t>(i)]; };
    if (at(start) > value) {
        for (int i = start; i >= 0; --i) {
            if (at(i) <= value) return i + 1;
        }
        return -1;
    }
    for (int i = start; i < count; ++i) {
        if (at(i) >= value) return i;
    }
    return -1;
}

// x1 and x2 must differ, since their difference is the divisor. Points (0, 10) and (10, 20) at x =
// 5 give 150 / 10 = 15.
int InterpolateLinear(double x1, double y1, double x2, double y2, double x, double& result) {
    result = (x2 * y1 - y2 * x1 + (y2 - y1) * x) / (x2 - x1);
    return 1;
}

std::vector<float> GridCoordinates(std::span<const float> column) {
    std::vector<float> axis;
    if (column.empty()) return axis;
    axis.push_back(column[0]);
    if (column.size() == 1) return axis;
    // Two equal leading values mark the slowly changing coordinate, where each change starts a new
    // entry: 1, 1, 2, 2 gives 1, 2.
    if (column[0] == column[1]) {
        for (std::size_t i = 1; i < column.size(); ++i) {
            if (column[i] != column[i - 1]) axis.push_back(column[i]);
        }
        return axis;
    }
    // Otherwise the coordinate changes with each point, and one cycle ends when the first value
    // returns: 1, 2, 3, 1, 2, 3 gives 1, 2, 3. The comparison is exact.
    for (std::size_t i = 1; i < column.size() && column[i] != column[0]; ++i) {
        axis.push_back(column[i]);
    }
    return axis;
}

int FindMaxMin2D(std::span<const float> values, int rows, int columns, float& max, int& maxRow,
                 int& maxColumn, float& min, int& minRow, int& minColumn) {
    // On 0 the output arguments are left untouched.
    if (rows <= 0 || columns <= 0 || values.empty()) return 0;
    const std::size_t n =
        std::min(values.size(), static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
    std::size_t maxAt = 0;
    std::size_t minAt = 0;
    for (std::size_t i = 1; i < n; ++i) {
        // Strict comparisons keep the first of several equal extremes.
        if (values[i] > values[maxAt]) maxAt = i;
        if (values[i] < values[minAt]) minAt = i;
    }
    const auto cols = static_cast<std::size_t>(columns);
    max = values[maxAt];
    // Values lie row after row: with 3 columns, index 7 is row 2, column 1, both counted from 0.
    maxRow = static_cast<int>(maxAt / cols);
    maxColumn = static_cast<int>(maxAt % cols);
    min = values[minAt];
    minRow = static_cast<int>(minAt / cols);
    minColumn = static_cast<int>(minAt % cols);
    return 1;
}

}  // namespace core
