// Small operations every module shares: splitting names into numbers, number
// and time texts, rounding, a growable text list, a named event for waking a
// worker thread and array arithmetic for the 3D map.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// ---- splitting ------------------------------------------------------------

// Numbers or positions cut out of a text. `list` has room for the number of
// separators + 3 entries, the unused ones -1: callers read the entry after the
// last one found and take -1 as "not there".
struct SplitResult {
    int count = 0;
    std::vector<int> list;

    // Entry i, or -1 beyond the list.
    int value(int i) const {
        return i >= 0 && i < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(i)] : -1;
    }
};

// The C library's atoi without its undefined overflow: leading blanks, a sign, then
// digits, clamped to the int range; 0 when there are none. Device replies can carry
// any number of digits.
int TextToInt(std::string_view text);

constexpr int kSplitNumbers = 0;
constexpr int kSplitPositions = 1;

// Mode 0: the decimal values of the fields after the first separator (a text
// without separator is one field). Mode 1: the position after each separator,
// then the text's length unless a separator ends it.
void SplitNumbers(SplitResult& result, std::string_view text, char separator, int mode);
// Numbers of a constant name: SplitNumbers at "_", mode 0.
void SplitNameNumbers(SplitResult& result, std::string_view text);
// Releases the list; the count is left as it was.
void ClearSplitResult(SplitResult& result);

// ---- numbers and time -------------------------------------------------------

std::string IntToText(int value);      // "%d"
std::string RealToText(double value);  // "%.2lf"
// Halves round away from zero; results beyond the int range are clamped, NaN gives 0.
int RoundToInt(double value);
int RoundFloatToInt(float value);
// 1 when every character is a decimal digit (so also for the empty text), else 0.
int IsAllDigits(std::string_view text);

// Date-times are seconds since 1 January 1900 (UTC), as a real number.
constexpr double kSecondsFrom1900To1970 = 2208988800.0;
double NowSince1900();
// "%H:%M:%S.hh %d/%m/%Y" in local time (hh: hundredths); 0 or less means now.
// Empty when the date-time cannot be shown.
std::string DateTimeText(double dateTime);
// Whole days since 1 January 1900 on the local calendar, for a date-time in
// seconds since then (universal time): a day ends at local midnight.
int LocalDayNumber(double dateTime);

// ---- text list ------------------------------------------------------------------

// A list of texts with a capacity that grows only when asked to: `count` texts
// are held in `names`, `capacity` slots are allowed.
struct TextList {
    int count = 0;
    int capacity = 0;
    std::vector<std::string> names;
};

void InitTextList(TextList& list);
void ReserveTextList(TextList& list, int capacity);
// Index of the new text; a full list first grows by 10 slots when `grow` is 1,
// else the text is refused with -1.
int AddText(TextList& list, std::string_view text, int grow);
// 1 after replacing text `index`, 0 when the index is outside 0 .. count - 1.
int ReplaceText(TextList& list, int index, std::string_view text);
// Empties the list; does nothing when it holds no text.
void ClearTextList(TextList& list);

// ---- named manual-reset event -----------------------------------------------

class NamedEvent;

// One thread waits on it while another signals. The handle is guarded because
// the signalling thread may close the event while the other one waits.
struct WakeEvent {
    std::shared_ptr<NamedEvent> handle;  // null when none
    mutable std::mutex handleLock;
};

void InitWakeEvent(WakeEvent& event);
// Creates the event, not signalled, replacing any handle the record held. Events
// of the same non-empty name are one event within the program. Returns 1.
int CreateWakeEvent(WakeEvent& event, const std::string& name);
// 1 when signalled, 0 on time-out or without an event; the event is reset either
// way. A time-out of 0 (or below) waits for ever.
int WaitWakeEvent(WakeEvent& event, int timeoutMs);
// 1 after signalling, 0 when there is no event.
int SignalWakeEvent(WakeEvent& event);
void CloseWakeEvent(WakeEvent& event);

// ---- arithmetic for the 3D map ---------------------------------------------

double Pi();
double DegreesToRadians(double degrees);
// out-x = x cos a - y sin a, out-y = y cos a + x sin a over the shortest of the arrays.
int RotateVector(double angle, std::span<const float> x, std::span<const float> y,
                 std::span<float> outX, std::span<float> outY);
// out[i] = offset + tan(angle) * x[i], the angle in degrees.
void LineAtAngle(double angleDegrees, std::span<const float> x, std::span<float> out,
                 double offset);
// In an ascending array, the first element above `value` when searching down
// from `start`, or the first one not below it when searching up; -1 when none.
int SearchAscending(std::span<const float> values, float value, int start);
// The line through (x1, y1) and (x2, y2) taken at x, into result; returns 1.
int InterpolateLinear(double x1, double y1, double x2, double y2, double x, double& result);
// The distinct grid coordinates of one column of a scan: the first value of each
// run when the column changes in runs, else one period of a repeating column.
std::vector<float> GridCoordinates(std::span<const float> column);
// First maximum and first minimum of a rows x columns array stored row after
// row. Returns 1, or 0 (outputs untouched) when the array is empty.
int FindMaxMin2D(std::span<const float> values, int rows, int columns, float& max, int& maxRow,
                 int& maxColumn, float& min, int& minRow, int& minColumn);

}  // namespace core
