// What the scan's files share inside the module: one run's state on the
// worker thread and the steps it is made of.
#pragma once

#include <string>
#include <string_view>

#include "accessories/scan.h"

namespace accessories::detail {

// One scan as the worker sees it.
struct ScanRun {
    explicit ScanRun(Scan& r) : record(r) {}
    Scan& record;
    int worker = 0;
    int panel = 0;
    long lastX = 0, lastY = 0;  // where the stage was sent, in motor steps
    int readFailures = 0;
    int moveFailures = 0;
    bool portFailed = false;
    std::string failedLine;
    std::string readCommand = "W:";
    int valueIndex = 0;  // 0: the visible reading, 1: the UV one
};

// The go-on flag: the factor of letter "S" in the scan panel's binding (1 to
// go on; the STOP button puts its value 0 there). Also false once the
// program closes, the panel is gone or the port failed.
bool GoOn(const ScanRun& run);
void SetGoOnFactor(Scan& record, double factor);

// The port's replies reach this record while it routes them.
void StartRouting(Scan& record, int worker);
void StopRouting(Scan& record);

// Writes one line, trying up to kWriteTries times; false (and the run
// marked failed) when it never went out.
bool WriteLineBounded(ScanRun& run, std::string_view line);
// Moves the stage to (x, y) mm with a relative "H:" move and waits for the
// device. 1 when it answered, 0 on time-out, -1 when the move could not be sent.
int MoveToPlace(ScanRun& run, double xMm, double yMm);
// One "W" reading: the value at run.valueIndex, kNoReplyValue without a reply.
int ReadSensor(ScanRun& run);

// Control of the run's panel by constant name; 0 when it has none.
int ControlOf(int panel, std::string_view name);
// Sleeps for `ms` unless the program closes first.
void Pause(Scan& record, int ms);

}  // namespace accessories::detail
