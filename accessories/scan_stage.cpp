// The scan's conversation with the device: relative stage moves, readings,
// and the replies that the port's line listener hands over.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "accessories/scan_grid.h"
#include "accessories/scan_internal.h"
#include "core/helpers.h"
#include "engine/engine.h"
#include "link/receive_ring.h"

namespace accessories {

void ReplySlot::Deliver(std::string_view line) {
    if (line.empty() || (line[0] != 'H' && line[0] != 'W')) return;
    {
        std::lock_guard guard(mutex_);
        const std::size_t n = std::min(line.size(), sizeof buffer_ - 1);
        std::memcpy(buffer_, line.data(), n);
        buffer_[n] = '\0';
        ++count_;
    }
    arrived_.notify_all();
}

unsigned long ReplySlot::Arm(std::string_view placeholder) {
    std::lock_guard guard(mutex_);
    const std::size_t n = std::min(placeholder.size(), sizeof buffer_ - 1);
    std::memcpy(buffer_, placeholder.data(), n);
    buffer_[n] = '\0';
    return count_;
}

bool ReplySlot::WaitFor(unsigned long since, std::string_view letters,
                        std::chrono::steady_clock::time_point deadline,
                        const std::atomic<bool>& stop, std::string* text) {
    std::unique_lock guard(mutex_);
    // A line of another letter (a late answer to an earlier command) is not
    // this one's answer: the wait goes on.
    const bool came = arrived_.wait_until(guard, deadline, [&] {
        return stop.load() ||
               (count_ != since && letters.find(buffer_[0]) != std::string_view::npos);
    }) && !stop.load();
    if (came && text) *text = buffer_;
    return came;
}

std::string ReplySlot::Text() const {
    std::lock_guard guard(mutex_);
    return buffer_;
}

void ReplySlot::Wake() {
    { std::lock_guard guard(mutex_); }
    arrived_.notify_all();
}

namespace detail {

namespace {

// The length byte of a ring record holds up to 255.
constexpr int kRingLineMax = 255;

// On the user-interface thread: the scan's record (the listener's data) and
// (slot << 16) + length of a stored line.
void OnScanLine(void* data, int packed) {
    Scan* record = static_cast<Scan*>(data);
    if (!record || !record->port || !record->port->ring) return;
    std::array<char, kRingLineMax + 1> line{};
    const int n = serial::RingPeekAt(*record->port->ring, line.data(), packed >> 16,
                                     std::min(packed & 0xFFFF, kRingLineMax));
    if (n > 0) record->replies.Deliver(std::string_view(line.data(), static_cast<std::size_t>(n)));
}

std::chrono::steady_clock::time_point ReplyDeadline(const Scan& record) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(record.replyWaitMs.load());
}

}  // namespace

bool GoOn(const ScanRun& run) {
    Scan& r = run.record;
    if (r.closing.load() || run.portFailed || !tk::PanelExists(run.panel)) return false;
    engine::Binding* binding = r.binding.load();
    if (!binding) return true;
    std::lock_guard guard(binding->tablesLock);
    const engine::CommandEntry* entry = engine::FindInEntry(*binding, "SCN_SCN");
    // A panel without a query control of letter "S" has no STOP.
    return !entry || entry->scale[0] != 0.0;
}

void SetGoOnFactor(Scan& record, double factor) {
    engine::Binding* binding = record.binding.load();
    if (!binding) return;
    std::lock_guard guard(binding->tablesLock);
    if (engine::CommandEntry* entry = engine::FindInEntry(*binding, "SCN_SCN"))
        entry->scale[0] = factor;
}

void StartRouting(Scan& record, int worker) {
    serial::StartLineListener(*record.port, worker, OnScanLine, &record);
}

void StopRouting(Scan& record) {
    serial::StopLineListener(*record.port);
}

bool WriteLineBounded(ScanRun& run, std::string_view line) {
    serial::Port& port = *run.record.port;
    for (int attempt = 0; attempt < kWriteTries; ++attempt) {
        // With no port open the transport drops the line and reports success;
        // for the stage that is no move at all.
        if (port.portNumber.load() > 0 && serial::WriteLine(port, line, serial::Pacing::AtOnce) > 0)
            return true;
        if (run.record.closing.load()) break;
        Pause(run.record, 50);
    }
    run.portFailed = true;
    if (run.failedLine.empty()) run.failedLine = std::string(line.substr(0, line.find('\n')));
    return false;
}

int MoveToPlace(ScanRun& run, double xMm, double yMm) {
    const long tx = StepsOf(xMm);
    const long ty = StepsOf(yMm);
    char line[64];
    std::snprintf(line, sizeof line, "H:%ld,%ld\n", tx - run.lastX, ty - run.lastY);
    run.lastX = tx;
    run.lastY = ty;
    Scan& r = run.record;
    const unsigned long since = r.replies.Arm("");
    if (!WriteLineBounded(run, line)) return -1;
    return r.replies.WaitFor(since, "HW", ReplyDeadline(r), r.closing) ? 1 : 0;
}

int ReadSensor(ScanRun& run) {
    Scan& r = run.record;
    char placeholder[16];
    std::snprintf(placeholder, sizeof placeholder, "W,%d", kNoReplyValue);
    const unsigned long since = r.replies.Arm(placeholder);
    if (!WriteLineBounded(run, run.readCommand + "\n")) return kNoReplyValue;
    std::string text;
    if (!r.replies.WaitFor(since, "W", ReplyDeadline(r), r.closing, &text)) {
        ++run.readFailures;
        return kNoReplyValue;
    }
    // The text before the first comma is never a number ("W" or "W0").
    core::SplitResult fields;
    core::SplitNumbers(fields, text, ',', core::kSplitNumbers);
    return fields.value(run.valueIndex);
}

int ControlOf(int panel, std::string_view name) {
    const int id = tk::GetCtrlByName(panel, std::string(name));
    return id > 0 ? id : 0;
}

void Pause(Scan& record, int ms) {
    std::unique_lock guard(record.lock);
    record.closed.wait_for(guard, std::chrono::milliseconds(ms),
                           [&] { return record.closing.load(); });
}

}  // namespace detail

}  // namespace accessories
