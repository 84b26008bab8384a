// The handlers binding installs on IN controls and group buttons, and the
// forwarding handlers whose behaviour later modules give.
#include <cstdio>
#include <string>

#include "engine/behaviours/behaviours.h"
#include "engine/grammar.h"
#include "engine/internal.h"
#include "link/port_work.h"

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
            tk::PostDeferredCall(
                [call] { tk::CallCtrlCallback(call.panel, call.control, tk::EVENT_COMMIT, 0, 0); });
        }
    }
}

int Write(MainWorkRecord& context, std::string_view line, int waitMode) {
    return PortWork_Write(*context.port, line, waitMode);
}

bool Pause(MainWorkRecord& context, std::chrono::milliseconds duration) {
    std::unique_lock lock(context.wakeMutex);
    return !context.wake.wait_for(lock, duration,
                                  [&] { return context.exchangeStopped.load() != 0; });
}

void WakeAll(MainWorkRecord& context) {
    { std::lock_guard lock(context.wakeMutex); }
    context.wake.notify_all();
}

}  // namespace engine

void MainWorking_SetDimmedAll(MainWorkRecord& context, int except, int dim) {
    const int panel = context.mainBinding.panel.load();
    for (int c = tk::GetFirstCtrl(panel); c != 0; c = tk::GetNextCtrl(panel, c)) {
        if (c == except || tk::GetCtrlAttrInt(panel, c, tk::Attr::Visible) == 0) continue;
        tk::SetCtrlAttribute(panel, c, tk::Attr::Dimmed, static_cast<long long>(dim));
    }
}

int MainWorking_CallBackAllIN(int panel, int control, int event, void* data, int, int) {
    auto* b = static_cast<PanelWork*>(data);
    if (event != tk::EVENT_COMMIT || !b || !b->owner) return 0;
    MainWorkRecord& context = *b->owner;
    if (control == context.allSwitchCtrl.load() && panel == context.allSwitchPanel.load()) {
        int value = 0;
        tk::GetCtrlVal(panel, control, value);
        context.sendEnabled.store(value);
        MainWorking_SetDimmedAll(context, control, value != 1 ? 1 : 0);
        return 0;
    }
    if (B_working_GetIsMustOk(b->templates, *b, control) == 0) {
        tk::MessagePopup("Submit", "Missing MUST Info - Make nothing");
        return 0;
    }
    b->pending.store(1);
    return 0;
}

int MainWorking_CallBackSetSend(int panel, int control, int event, void* data, int, int) {
    auto* b = static_cast<PanelWork*>(data);
    if (event != tk::EVENT_COMMIT || !b) return 0;
    MainWorking_AddToBuf(*b, engine::NameOf(panel, control), 0);
    return 0;
}

int MainWorking_CallBackSetSendNoChange(int panel, int control, int event, void* data, int, int) {
    auto* b = static_cast<PanelWork*>(data);
    if (event != tk::EVENT_COMMIT || !b) return 0;
    MainWorking_AddToBuf(*b, engine::NameOf(panel, control), 1);
    return 0;
}

int MainWorking_Call_BG(int panel, int control, int event, void* data, int, int) {
    auto* b = static_cast<PanelWork*>(data);
    if (event != tk::EVENT_COMMIT || !b) return 0;
    const std::string name = engine::NameOf(panel, control);
    const int slot = grammar::CharAt(name, 6) - '0';
    const int value = name.size() >= 9 ? grammar::NumberAt(name, 8) : 0;
    char state[32];
    std::snprintf(state, sizeof state, "B%d,%d", slot, value);
    B_working_SetOnOff(b->templates, *b, state);
    return 0;
}

int MainWorking_BrowseCB(int p, int c, int e, void* d, int, int) {
    return Behaviours_BrowseCB(p, c, e, d);
}
int MainWorking_BrowseFile(int p, int c, int e, void* d, int, int) {
    return Behaviours_BrowseFile(p, c, e, d);
}
int MainWorking_Resize(int p, int c, int e, void* d, int, int) {
    return Behaviours_Resize(p, c, e, d);
}
int MainWorking_DEBUG_OPT(int p, int c, int e, void* d, int, int) {
    auto* binding = static_cast<PanelWork*>(d);
    if (!binding || !binding->owner) return 0;
    const auto& sweep = binding->owner->neighbours.link.debugOption;
    return sweep ? sweep(*binding, p, c, e) : 0;
}
int MainWorking_COMSELECT_ONLY(int p, int c, int e, void* d, int, int) {
    return Behaviours_COMSELECT_ONLY(p, c, e, d);
}
int MainWorking_SaveAndReload(int p, int c, int e, void* d, int, int) {
    return Behaviours_SaveAndReload(p, c, e, d);
}
int MainWorking_SaveAndReload2(int p, int c, int e, void* d, int, int) {
    return Behaviours_SaveAndReload2(p, c, e, d);
}
int MainWorking_QuitCallback(int p, int c, int e, void* d, int, int) {
    return Behaviours_QuitCallback(p, c, e, d);
}

int MainWorking_LoadFromMenu(MainWorkRecord&, std::string_view itemName) {
    return Behaviours_LoadFromMenu(itemName);
}
