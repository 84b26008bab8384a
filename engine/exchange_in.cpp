// The input exchange thread: identification requests, start-up templates,
// send passes, AL polls and the "D" data poll. It sleeps until a send is asked
// for, a switch that enables a poll changes, or the next periodic line is due.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "engine/internal.h"
#include "link/port.h"

namespace engine {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Until the device has answered, it is asked this often who it is.
constexpr double kIdentifyPeriod = 0.5;
// While no port is open under a running exchange, it looks this often whether
// one is: nothing tells it when a port opens.
constexpr double kPortLook = 0.25;
// Nothing is due until something wakes the thread: a send asked for, a poll
// switch flipped, the sending switch, a walk, a stop.
constexpr double kNothingDue = std::numeric_limits<double>::infinity();
// A poll is due but the port still moves bytes: look again this soon.
constexpr double kBusyRetry = 0.005;
// No period polls faster than this (20 lines a second): a period of 0, or one
// typed smaller, must not turn into a stream of polls.
constexpr double kShortestPeriod = 0.05;

double PeriodOf(int ms) {
    return std::max(ms / 1000.0, kShortestPeriod);
}

double Now() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

Clock::time_point At(double seconds) {
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
}

serial::Port& Port(Context& context) {
    return *context.port;
}

bool PortOpen(Context& context) {
    return Port(context).portNumber.load() > 0;
}

bool QueuesEmpty(Context& context) {
    return serial::PortInQueueLength(Port(context)) == 0 &&
           serial::PortOutQueueLength(Port(context)) == 0;
}

bool Stopped(const Context& context) {
    return context.exchangeStopped.load();
}

// Sleeps until a wake newer than `seen`, a stop, or `until` (seconds of Now();
// kNothingDue: no time-out).
void WaitForWork(Context& context, unsigned seen, double until) {
    std::unique_lock lock(context.wakeMutex);
    const auto woken = [&] { return Stopped(context) || context.inputWakes.load() != seen; };
    if (std::isinf(until))
        context.wake.wait(lock, woken);
    else
        context.wake.wait_until(lock, At(until), woken);
}

bool SwitchedOn(int panel, const CommandEntry& e) {
    const int enable = e.enableCtrl[0];
    if (enable == kPollNever) return false;
    if (enable < 0) return true;
    int on = 0;
    tk::GetCtrlVal(panel, enable, on);
    return on != 0;
}

// The earliest due time of the binding's enabled AL entries; `now` when one is due.
double NextAlDue(Binding& b, double now, double horizon) {
    std::lock_guard lock(b.tablesLock);
    const int panel = b.panel.load();
    double next = horizon;
    for (const CommandEntry& e : b.alTable)
        if (SwitchedOn(panel, e)) next = std::min(next, std::max(e.nextDue, now));
    return next;
}

void AlPolls(Context& context, Binding& b) {
    struct Poll {
        char letter;
        serial::Pacing waitMode;
    };
    core::FixedList<Poll, kAlEntries> due;
    {
        std::lock_guard lock(b.tablesLock);
        if (b.alTable.empty()) return;
        const double now = Now();
        const int panel = b.panel.load();
        for (CommandEntry& e : b.alTable) {
            if (Stopped(context)) break;
            if (!SwitchedOn(panel, e) || e.nextDue > now) continue;
            e.nextDue = now + PeriodOf(e.periodMs);
            due.push_back({e.letter, e.waitMode});
        }
    }
    for (const Poll& p : due) engine::Write(context, std::string_view(&p.letter, 1), p.waitMode);
}

// When to look again: at once once the templates went out, soon while the port
// is busy, later while no port is open.
double StartUpTemplates(Context& context, Binding* b, double now) {
    if (!PortOpen(context)) return now + kPortLook;
    if (!QueuesEmpty(context)) return now + kBusyRetry;
    if (!engine::Pause(context, 50ms)) return now;
    SendOneTemplates(b->templates, *b);
    // A walk that finished meanwhile keeps its own turn.
    context.currentBinding.compare_exchange_strong(b, nullptr);
    return now;
}

Binding& PolledSecond(Context& context) {
    return context.otherBinding.panel.load() != 0 ? context.otherBinding : context.mainBinding;
}

// One turn of the identified exchange; returns when the next turn is due.
double Turn(Context& context, double period, double& nextD) {
    const double now = Now();
    if (Binding* b = context.currentBinding.load()) return StartUpTemplates(context, b, now);
    if (!context.sendEnabled.load()) return kNothingDue;
    if (context.mainBinding.pending.load() || context.otherBinding.pending.load())
        context.sendInCommands(context);
    double due = std::min(NextAlDue(context.mainBinding, now, kNothingDue),
                          NextAlDue(PolledSecond(context), now, kNothingDue));
    if (period != 0) due = std::min(due, std::max(nextD, now));
    if (due > now) return due;
    if (!PortOpen(context)) return now + kPortLook;
    if (!QueuesEmpty(context)) return now + kBusyRetry;
    AlPolls(context, context.mainBinding);
    AlPolls(context, PolledSecond(context));
    if (period != 0 && Now() >= nextD && context.connected.load()) {
        const double sent = Now();
        // A write that could not run is tried again a period's shortest later.
        const bool went = engine::Write(context, "D\r\n", kSendPacedNoPause) >= 0;
        nextD = sent + (went ? period : kShortestPeriod);
    }
    return Now();
}

}  // namespace

int RunInThread(Context& context) {
    double nextAsk = Now() + kIdentifyPeriod;
    while (!context.connected.load() && !Stopped(context)) {
        const unsigned seen = context.inputWakes.load();
        if (Now() >= nextAsk) {
            engine::Write(context, "V:0", kSendPaced);
            nextAsk = Now() + kIdentifyPeriod;
        }
        WaitForWork(context, seen, nextAsk);
    }
    const int periodMs = context.pollPeriodMs.load();
    const double period = periodMs == 0 ? 0.0 : PeriodOf(periodMs);
    double nextD = Now();
    while (!Stopped(context) && context.connected.load()) {
        const unsigned seen = context.inputWakes.load();
        const double wakeAt = Turn(context, period, nextD);
        if (wakeAt > Now()) WaitForWork(context, seen, wakeAt);
    }
    context.inThreadStarted.store(false);
    return 0;
}

}  // namespace engine
