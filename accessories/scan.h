// The XY scan: the stage moves a sensor over a grid, one reading per point,
// and the readings go to a scan file line by line that the 3D map then shows.
// The scan panel's "SCN_" controls are handed to this module by binding; the
// scan itself runs on a pool thread and hears the device's "H" and "W"
// replies through the port's line listener.
//
// Threads: the handlers and the binding run on the user-interface thread; the
// worker reads the panel, writes the port and waits for replies, which the
// listener hands over on the user-interface thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/neighbours.h"
#include "link/port.h"

namespace engine {
struct Binding;
}

namespace accessories {

// One motor step of the stage, in mm.
inline constexpr double kMmPerStep = 0.0175;
// What an arrow button jogs the stage by, in motor steps.
inline constexpr int kJogSteps = 10;
// The longest the scan waits for one reply of the device.
inline constexpr int kReplyWaitMs = 20000;
// The reply buffer: 29 characters and the terminator; longer replies are cut.
inline constexpr int kReplyBufferSize = 30;
// A port write that still fails after this many tries ends the scan.
inline constexpr int kWriteTries = 10;
inline constexpr int kBeepCount = 50;
inline constexpr int kBeepPauseMs = 500;
inline constexpr int kScanHeaderKind = 3;

// What the scan needs of the modules above it, filled by the composition
// root; an empty member leaves that step out (an empty chooser asks with the
// toolkit's own file dialog).
struct ScanServices {
    // Asks for the scan file: 1 with its path, 0 when the operator cancelled,
    // negative when it cannot be opened. Called on the worker thread.
    std::function<int(std::string& path)> chooseFile;
    // The finished scan becomes the log module's only chosen file.
    std::function<void(const std::string& path)> rememberFile;
    // Loads the finished scan into the 3D map; called on the user-interface thread.
    std::function<void(const std::string& path)> loadIntoMap;
    // Closes the scan dialog as its "EXIT_PAGE" button would; any thread.
    std::function<void()> closeDialog;
};

// The reply the worker waits for: the listener copies "H" and "W" lines into
// it (cut to kReplyBufferSize - 1 characters) and wakes the worker.
class ReplySlot {
  public:
    // The line, cut to fit the buffer; lines of other letters are not kept.
    void Deliver(std::string_view line);
    // Puts the placeholder in the buffer; the number to wait from.
    unsigned long Arm(std::string_view placeholder);
    // Waits until a line beginning with one of `letters` has come since
    // `since`, `deadline` passes or `stop` is true. True, with the line in
    // `text` when given, when it came.
    bool WaitFor(unsigned long since, std::string_view letters,
                 std::chrono::steady_clock::time_point deadline, const std::atomic<bool>& stop,
                 std::string* text = nullptr);
    // The buffer's text.
    std::string Text() const;
    // Ends a wait under way so that it looks at its stop flag.
    void Wake();

  private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    char buffer_[kReplyBufferSize] = {};
    unsigned long count_ = 0;
};

// The scan's parameters, kept across reloads of the panel.
struct ScanParameters {
    unsigned sizeX = 0, sizeY = 0;  // mm
    double stepX = 0.0, stepY = 0.0;
    int radiusMode = 0;  // "SCN_MAKERADUS"
    int edgeFill = 0;    // "SCN_SETRADUIS"
    // The device settings "E_D_INQ_3" and "E_D_INQ_1".
    int measureTime = 0;
    int integrationTime = 1;
};

// How the last scan ended.
struct ScanOutcome {
    enum class End { None, Cancelled, Completed, Stopped, PortFailed };
    End end = End::None;
    std::string path;
    int lines = 0;  // lines written whole
    int readFailures = 0;
    int moveFailures = 0;
};

struct Scan {
    Scan() = default;
    Scan(const Scan&) = delete;
    Scan& operator=(const Scan&) = delete;

    std::atomic<int> panel{0};
    std::atomic<int> statusCtrl{0};  // "SCN_X_Y"
    // The binding whose letter "S" factor is the go-on flag.
    std::atomic<engine::Binding*> binding{nullptr};
    // 0 when idle, else the running worker's number (the port's routing id).
    std::atomic<int> running{0};
    // Set when the program closes: the worker ends at once.
    std::atomic<bool> closing{false};
    // The transport the scan writes to; given by the owner of both.
    serial::Port* port = nullptr;
    ScanServices services;
    ReplySlot replies;

    // Bounds and pauses (tests shorten them).
    std::atomic<int> replyWaitMs{kReplyWaitMs};
    std::atomic<int> beepCount{kBeepCount};
    std::atomic<int> beepPauseMs{kBeepPauseMs};
    // Pause after the sensor poll was switched off.
    std::atomic<int> settleMs{100};

    // Guards the parameters and the outcome.
    mutable std::mutex lock;
    ScanParameters parameters;
    ScanOutcome outcome;
    // Wakes the worker's pauses when the program closes.
    std::condition_variable closed;
    // Counts the scans whose worker has returned (tests wait for it).
    std::atomic<int> finished{0};
};

// Back to the start: idle, no panel, default parameters. Call it before the
// record's first use and never while a scan runs.
void InitScan(Scan& record);
// The binding hand-over of an "SCN_" control.
engine::Handover TakeScanControl(Scan& record, engine::Binding& binding, int panel, int control,
                                 const std::string& name);
// The program closes: a running scan ends at once (the stage still gets its
// move back to the centre) and the worker returns.
void CloseScan(Scan& record);

// Handlers (callback data: the record).
int StartScanHandler(int panel, int control, int event, void* data, int, int);
int JogHandler(int panel, int control, int event, void* data, int, int);

// The scan itself, on the calling thread (the start handler runs it on a pool thread).
void RunScan(Scan& record, int worker);
ScanOutcome LastOutcome(const Scan& record);
// The parameters of the last scan started (or those kept for the panel).
ScanParameters LastParameters(const Scan& record);

}  // namespace accessories
