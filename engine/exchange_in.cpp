// The input exchange thread: identification requests, start-up templates,
// send passes, AL polls and the "D" data poll.
#include <chrono>

#include "engine/internal.h"
#include "link/port.h"

namespace engine {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double Now() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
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
    return context.exchangeStopped.load() != 0;
}

void AlPolls(Context& context, Binding& b) {
    struct Poll {
        char letter;
        int waitMode;
    };
    core::FixedList<Poll, kAlEntries> due;
    {
        std::lock_guard lock(b.tablesLock);
        if (b.alTable.empty()) return;
        const double now = Now();
        const int panel = b.panel.load();
        for (CommandEntry& e : b.alTable) {
            if (Stopped(context)) break;
            const int enable = e.enableCtrl[0];
            if (enable == kPollNever) continue;
            if (enable > 0) {
                int on = 0;
                tk::GetCtrlVal(panel, enable, on);
                if (on == 0) continue;
            }
            if (e.nextDue > now) continue;
            e.nextDue = now + e.periodMs / 1000.0;
            due.push_back({e.letter, e.waitMode});
        }
    }
    for (const Poll& p : due) engine::Write(context, std::string_view(&p.letter, 1), p.waitMode);
}

void StartUpTemplates(Context& context, Binding* b) {
    if (PortOpen(context) && QueuesEmpty(context)) {
        if (!engine::Pause(context, 50ms)) return;
        SendOneTemplates(b->templates, *b);
        // A walk that finished meanwhile keeps its own turn.
        context.currentBinding.compare_exchange_strong(b, nullptr);
    }
}

}  // namespace

int RunInThread(Context& context) {
    double nextD = Now();
    engine::Pause(context, 500ms);
    while (context.connected.load() == 0 && !Stopped(context)) {
        engine::Write(context, "V:0", kSendPaced);
        engine::Pause(context, 500ms);
    }
    const double period = context.pollPeriodMs.load() / 1000.0;
    while (!Stopped(context) && context.connected.load() == 1) {
        if (!engine::Pause(context, 50ms)) break;
        if (Binding* b = context.currentBinding.load()) {
            StartUpTemplates(context, b);
            continue;
        }
        if (context.sendEnabled.load() == 0) continue;
        if (context.mainBinding.pending.load() == 1 || context.otherBinding.pending.load() == 1)
            context.sendInCommands(context);
        if (!PortOpen(context) || !QueuesEmpty(context)) continue;
        AlPolls(context, context.mainBinding);
        AlPolls(context, context.otherBinding.panel.load() != 0 ? context.otherBinding
                                                                : context.mainBinding);
        const double now = Now();
        if (period != 0 && now >= nextD && context.connected.load() == 1) {
            if (engine::Write(context, "D\r\n", kSendPacedNoPause) >= 0) nextD = now + period;
        }
    }
    context.inThreadStarted.store(0);
    return 0;
}

}  // namespace engine
