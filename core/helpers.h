// Small operations every module shares: splitting names into numbers, number
// and time texts, rounding, a growable text list, a named event for waking a
// worker thread, the beep, and array arithmetic for the 3D map.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// ---- splitting ------------------------------------------------------------

// Numbers or positions cut out of a text. `list` has room for the number of
// separators + 3 entries, the unused ones -1: callers read the entry after the
// last one found and take -1 as "not there".
struct HelpParseResult {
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

constexpr int kHelpParseNumbers = 0;
constexpr int kHelpParsePositions = 1;

// Mode 0: the decimal values of the fields after the first separator (a text
// without separator is one field). Mode 1: the position after each separator,
// then the text's length unless a separator ends it.
void HelpParseBufMore(HelpParseResult& result, std::string_view text, char separator, int mode);
// Numbers of a constant name: HelpParseBufMore at "_", mode 0.
void HelpParseBuf(HelpParseResult& result, std::string_view text);
// Releases the list; the count is left as it was.
void FreeHelpParseBuf(HelpParseResult& result);

// ---- numbers and time -------------------------------------------------------

std::string MyItoa(int value);     // "%d"
std::string MyDtoa(double value);  // "%.2lf"
// Halves round away from zero; results beyond the int range are clamped, NaN gives 0.
int MyRound(double value);
int MyRoundF(float value);
// 1 when every character is a decimal digit (so also for the empty text), else 0.
int isNumeric(std::string_view text);

// Date-times are seconds since 1 January 1900 (UTC), as a real number.
constexpr double kSecondsFrom1900To1970 = 2208988800.0;
double GetCurrentDateTime();
// "%H:%M:%S.hh %d/%m/%Y" in local time (hh: hundredths); 0 or less means now.
// Empty when the date-time cannot be shown.
std::string GetCurrentDateTimeFormat(double dateTime);
// Whole days since 1 January 1900 on the local calendar, for a date-time in
// seconds since then (universal time): a day ends at local midnight.
int LocalDayNumber(double dateTime);

// ---- text list ------------------------------------------------------------------

// A list of texts with a capacity that grows only when asked to: `count` texts
// are held in `names`, `capacity` slots are allowed.
struct HelpFilesNameList {
    int count = 0;
    int capacity = 0;
    std::vector<std::string> names;
};

void HelpFilesName_Init(HelpFilesNameList& list);
void HelpFilesName_initTotalFiles(HelpFilesNameList& list, int capacity);
// Index of the new text; a full list first grows by 10 slots when `grow` is 1,
// else the text is refused with -1.
int HelpFilesName_AddFile(HelpFilesNameList& list, std::string_view text, int grow);
// 1 after replacing text `index`, 0 when the index is outside 0 .. count - 1.
int HelpFilesName_ReplaceName(HelpFilesNameList& list, int index, std::string_view text);
// Empties the list; does nothing when it holds no text.
void HelpFilesName_Free(HelpFilesNameList& list);

// ---- named manual-reset event -----------------------------------------------

class NamedEvent;

// One thread waits on it while another signals. The handle is guarded because
// the signalling thread may close the event while the other one waits.
struct EventWorking {
    std::shared_ptr<NamedEvent> handle;  // null when none
    mutable std::mutex handleLock;
};

void EventWorkingInit(EventWorking& event);
// Creates the event, not signalled, replacing any handle the record held. Events
// of the same non-empty name are one event within the program. Returns 1.
int EventWorkingCreateEvent(EventWorking& event, const std::string& name);
// 1 when signalled, 0 on time-out or without an event; the event is reset either
// way. A time-out of 0 (or below) waits for ever.
int EventWorkingWait(EventWorking& event, int timeoutMs);
// 1 after signalling, 0 when there is no event.
int EventWorkingSignal(EventWorking& event);
void EventWorkingClose(EventWorking& event);

// ---- beep -------------------------------------------------------------------------

// What sounds a beep; the front end installs one. Without it MyBeep only waits.
void SetBeepHandler(std::function<void()> handler);
// `count` beeps, each followed by a 500 ms pause; nothing below 1.
void MyBeep(int count);

// ---- arithmetic for the 3D map ---------------------------------------------

double GetM_PI();
double AngleToRadian(double degrees);
// out-x = x cos a - y sin a, out-y = y cos a + x sin a over the shortest of the arrays.
int RotateVector(double angle, std::span<const float> x, std::span<const float> y,
                 std::span<float> outX, std::span<float> outY);
// out[i] = offset + tan(angle) * x[i], the angle in degrees.
void GetCurveAngle(double angleDegrees, std::span<const float> x, std::span<float> out,
                   double offset);
// In an ascending array, the first element above `value` when searching down
// from `start`, or the first one not below it when searching up; -1 when none.
int FindUpBetween(std::span<const float> values, float value, int start);
// The line through (x1, y1) and (x2, y2) taken at x, into result; returns 1.
int LinearIntOneDem(double x1, double y1, double x2, double y2, double x, double& result);
// The distinct grid coordinates of one column of a scan: the first value of each
// run when the column changes in runs, else one period of a repeating column.
std::vector<float> ReArrange(std::span<const float> column);
// First maximum and first minimum of a rows x columns array stored row after
// row. Returns 1, or 0 (outputs untouched) when the array is empty.
int FloatMaxMin2D(std::span<const float> values, int rows, int columns, float& max, int& maxRow,
                  int& maxColumn, float& min, int& minRow, int& minColumn);
