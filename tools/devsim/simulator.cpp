/*
 * Moves bytes from the program to the device and the device's replies back onto a timed queue.
 * receive() cuts lines and passes them to the device, pump() fetches replies, lets the faults
 * reshape them and queues them, and take() hands out what is due. Directives go through run(), at
 * once or later from after_. Time comes in solely through the `now` arguments, so callers should
 * pass values that do not go backwards.
 */
#include "tools/devsim/simulator.h"

#include <algorithm>
#include <limits>

namespace devsim {

Simulator::Simulator(DeviceConfig device, SimulatorConfig config)
    : device_(device), faults_(device.seed), config_(config) {}

void Simulator::commandLine(std::string_view line, double now) {
    if (onLine) onLine(now, line);
    device_.command(line, now);
    pump(now);
}

void Simulator::receive(std::string_view bytes, double now) {
    partial_.append(bytes);
    std::size_t start = 0;
    while (true) {
        const std::size_t lf = partial_.find('\n', start);
        if (lf == std::string::npos) break;
        commandLine(std::string_view(partial_).substr(start, lf - start), now);
        start = lf + 1;
    }
    // Drops the finished lines in one go and keeps the unfinished tail for the next call.
    partial_.erase(0, start);
    // A run without LF this long is no command the unit could buffer: it is
    // taken as a line so that the buffer cannot grow without end.
    while (partial_.size() >= config_.maxLine) {
        const std::string line = partial_.substr(0, config_.maxLine);
        partial_.erase(0, config_.maxLine);
        commandLine(line, now);
    }
}

// A chunk starts no earlier than the end of the one before: 10 bytes at 57600 baud occupy the line
// for about 1.74 ms. This keeps wire_ sorted by time, which lets take() and nextWake() look at its
// front alone.
void Simulator::enqueue(std::string bytes, double at) {
    at = std::max(at, linkFreeAt_);
    linkFreeAt_ = at + static_cast<double>(bytes.size()) * 10.0 / config_.baud;
    wire_.push_back({at, std::move(bytes)});
}

void Simulator::pump(double now) {
    const double at = now + config_.latencySeconds + faults_.delaySeconds();
    for (const auto& line : device_.collect(now)) {
        std::vector<std::string> chunks = faults_.shape(line);
        // A line that yields no chunks does not ask for the split pause.
        const double pause = chunks.empty() ? 0.0 : faults_.takeSplitSeconds();
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            std::string& chunk = chunks[i];
            // The reply itself is the last chunk: its first half goes now, the
            // rest after the pause, and every later line waits behind it.
            if (pause > 0.0 && i + 1 == chunks.size() && chunk.size() > 1) {
                // With 9 bytes, 4 go first and 5 follow. The first enqueue moves linkFreeAt_ to
                // the end of that half, so the pause counts from there.
                const std::size_t half = chunk.size() / 2;
                enqueue(chunk.substr(0, half), at);
                enqueue(chunk.substr(half), linkFreeAt_ + pause);
                continue;
            }
            enqueue(std::move(chunk), at);
        }
    }
}

std::string Simulator::directive(std::string_view text, double now) {
    Directive d;
    std::string problem = parseDirective(text, d);
    if (problem.empty()) run(d, now);
    return problem;
}

void Simulator::run(const Directive& d, double now) {
    using K = Directive::Kind;
    // The faults get the first look; a directive they accept ends here.
    if (faults_.apply(d)) return;
    const double soon = now + config_.latencySeconds;
    switch (d.kind) {
        case K::After:
            // The number is in milliseconds. The text is stored as it is and parsed when it falls
            // due.
            after_.emplace(now + static_cast<double>(d.number) / 1000.0, d.text);
            break;
        case K::Garbage:
            for (long i = 0; i < d.number; ++i) enqueue(faults_.garbageLine(), soon);
            break;
        case K::Hangup:
            hangups_.push_back(d.number);
            break;
        // Exactly the given text: a test crafts the line, so no fault touches it.
        case K::Send:
            enqueue(d.text + '\r', soon);
            break;
        // A CR-only line, a NUL line, a line cut short: exactly the bytes asked for.
        case K::Raw:
            enqueue(d.text, soon);
            break;
        case K::LedButton:
            device_.setLedButton(d.toggle == Toggle::On);
            break;
        case K::Group:
            device_.pressGroupKey(d.toggle == Toggle::On);
            break;
        case K::Knob:
            device_.turnKnob(static_cast<int>(d.number), d.value);
            break;
        case K::Trigger:
            device_.trigger(now);
            break;
        case K::Temperature:
            device_.setAmbient(d.value);
            break;
        default:
            break;
    }
    // A key, knob or trigger may have left the device with something to send, so its output is
    // collected right away.
    pump(now);
}

// Due directives run before the queue is read, so what they send can still leave in this call.
std::vector<WireChunk> Simulator::take(double now) {
    while (!after_.empty() && after_.begin()->first <= now) {
        const double when = after_.begin()->first;
        const std::string text = after_.begin()->second;
        // Erased before run(), which may add new entries to after_; the loop then looks at the
        // earliest one again.
        after_.erase(after_.begin());
        Directive d;
        // Runs at its planned time, not at `now`: a 100 ms delay nested in another 100 ms delay
        // falls due at 200 ms even when take() is called late.
        if (parseDirective(text, d).empty()) run(d, when);
    }
    pump(now);
    std::vector<WireChunk> due;
    while (!wire_.empty() && wire_.front().at <= now) {
        due.push_back(std::move(wire_.front()));
        wire_.pop_front();
    }
    return due;
}

// Each source of future work has to be counted here, or a caller sleeping until this time would
// miss it.
double Simulator::nextWake() const {
    double next = device_.nextEventTime();
    if (!wire_.empty()) next = std::min(next, wire_.front().at);
    if (!after_.empty()) next = std::min(next, after_.begin()->first);
    return next;
}

std::vector<long> Simulator::takeHangups() {
    std::vector<long> out;
    out.swap(hangups_);
    return out;
}

// Delayed directives and pending hang-ups survive. Clearing linkFreeAt_ keeps new replies from
// waiting behind bytes that were dropped.
void Simulator::linkLost() {
    partial_.clear();
    wire_.clear();
    linkFreeAt_ = 0.0;
}

}  // namespace devsim
