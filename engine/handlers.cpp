// The handlers binding installs on IN controls and group buttons, and the
// debug option's hand-off to the console.
#include <cstdio>
#include <string>

#include "engine/behaviours/behaviours.h"
#include "engine/grammar.h"
#include "engine/internal.h"
#include "link/port.h"

namespace engine {

void RunHandlerCalls(std::vector<HandlerCall>& calls) {
    if (calls.empty()) return;
    // A handler may play templates of its own: take the list over first.
    std::vector<HandlerCall> due;
    due.swap(calls);
    for (const HandlerCall& call : due) {
        if (tk::IsUiThread()) {
            tk::CallCtrlCallback(call.panel, call.control, tk::EVENT_COMMIT, 0, 0);
        } else {
            // The lambda copies the panel and control ids, because the local list is gone by the
            // time the posted call runs.
            tk::PostDeferredCall(
                [call] { tk::CallCtrlCallback(call.panel, call.control, tk::EVENT_COMMIT, 0, 0); });
        }
    }
}

// Returns the transport's result, or 1 without a port. The tap hears a line only when that result
// is not negative, so a failed write or a missing port reports nothing.
int Write(Context& context, std::string_view line, serial::Pacing pacing) {
    // An engine given no port has none open: what WriteLine says of a closed one.
    if (!context.port) return 1;
    const int written = serial::WriteLine(*context.port, line, pacing);
    if (written >= 0) engine::Hook(context.neighbours.taps.written, line);
    return written;
}

// wait_for returns the predicate's last value, hence the negation. The predicate looks only at
// exchangeStopped, so a WakeInput notify does not cut the pause short.
bool Pause(Context& context, std::chrono::milliseconds duration) {
    std::unique_lock lock(context.wakeMutex);
    return !context.wake.wait_for(lock, duration, [&] { return context.exchangeStopped.load(); });
}

// Taking and releasing the mutex before the notify lets a thread that has just tested its
// condition get into its wait first; without it that thread could miss the wake-up. Ring waiters
// are woken separately.
void WakeAll(Context& context) {
    { std::lock_guard lock(context.wakeMutex); }
    context.wake.notify_all();
    if (context.port && context.port->ring) serial::RingWakeWaiters(*context.port->ring);
}

void WakeInput(Context& context) {
    {
        std::lock_guard lock(context.wakeMutex);
        // Raised under the mutex, so the count cannot change between a waiter's test under that
        // lock and its wait.
        context.inputWakes.fetch_add(1);
    }
    context.wake.notify_all();
}

void RequestSend(Binding& binding) {
    // Set before the wake, so the woken thread finds the request. Without an owner only the flag
    // is set.
    binding.pending.store(true);
    if (binding.owner) WakeInput(*binding.owner);
}

void DimAllControls(Context& context, int except, int dim) {
    const int panel = context.mainBinding.panel.load();
    for (int c = tk::GetFirstCtrl(panel); c != 0; c = tk::GetNextCtrl(panel, c)) {
        // Hidden controls keep the dimming they had.
        if (c == except || tk::GetCtrlAttrInt(panel, c, tk::Attr::Visible) == 0) continue;
        tk::SetCtrlAttribute(panel, c, tk::Attr::Dimmed, static_cast<long long>(dim));
    }
}

int SendAllInHandler(int panel, int control, int event, void* data, int, int) {
    auto* b = static_cast<Binding*>(data);
    if (event != tk::EVENT_COMMIT || !b || !b->owner) return 0;
    Context& context = *b->owner;
    if (control == context.allSwitchCtrl.load() && panel == context.allSwitchPanel.load()) {
        int value = 0;
        tk::GetCtrlVal(panel, control, value);
        context.sendEnabled.store(value != 0);
        // A value of 0 stops sending and dims the rest, 1 allows sending and undims them, and any
        // other value allows sending but dims them.
        DimAllControls(context, control, value != 1 ? 1 : 0);
        WakeInput(context);
        return 0;
    }
    // A refused commit leaves pending untouched, so it requests no send.
    if (MustOk(b->templates, *b, control) == 0) {
        tk::MessagePopup("Submit", "Missing MUST Info - Make nothing");
        return 0;
    }
    RequestSend(*b);
    return 0;
}

int SendValueHandler(int panel, int control, int event, void* data, int, int) {
    auto* b = static_cast<Binding*>(data);
    if (event != tk::EVENT_COMMIT || !b) return 0;
    QueueCommand(*b, engine::NameOf(panel, control), 0);
    return 0;
}

int SendNoChangeHandler(int panel, int control, int event, void* data, int, int) {
    auto* b = static_cast<Binding*>(data);
    if (event != tk::EVENT_COMMIT || !b) return 0;
    QueueCommand(*b, engine::NameOf(panel, control), 1);
    return 0;
}

int TemplateStateHandler(int panel, int control, int event, void* data, int, int) {
    auto* b = static_cast<Binding*>(data);
    if (event != tk::EVENT_COMMIT || !b) return 0;
    const std::string name = engine::NameOf(panel, control);
    // With '2' at position 6 and "1" from position 8 the state becomes "B2,1". A name shorter than
    // 9 characters gives the value 0.
    const int slot = grammar::CharAt(name, 6) - '0';
    const int value = name.size() >= 9 ? grammar::NumberAt(name, 8) : 0;
    // Two ints take at most 11 characters each, so the text needs 25 bytes with its terminator.
    char state[32];
    std::snprintf(state, sizeof state, "B%d,%d", slot, value);
    ApplyState(b->templates, *b, state);
    return 0;
}

// Passes every event on, not just commits, and returns 0 when no sweep is installed.
int DebugOptionHandler(int p, int c, int e, void* d, int, int) {
    auto* binding = static_cast<Binding*>(d);
    if (!binding || !binding->owner) return 0;
    const auto& sweep = binding->owner->neighbours.link.debugOption;
    return sweep ? sweep(*binding, p, c, e) : 0;
}

}  // namespace engine
