// Deferred actions started by templates and replies, and the panel-level
// handlers: growing a panel by a switch, the log and recording switches, quit.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "engine/behaviours/behaviours.h"

namespace engine {

namespace {

bool Contains(std::string_view s, std::string_view p) {
    return s.find(p) != std::string_view::npos;
}

bool IsSwitch(int panel, int control) {
    const auto kind = static_cast<tk::Kind>(tk::GetCtrlAttrInt(panel, control, tk::Attr::Kind));
    return kind == tk::Kind::ToggleButton || kind == tk::Kind::BinarySwitch ||
           kind == tk::Kind::CheckBox;
}

// A switch is on when its value is 1 (the toolkit's on value).
int SwitchValue(int panel, int control) {
    int value = 0;
    tk::GetCtrlVal(panel, control, value);
    return value;
}

void RunAction(Context& context, const DeferredSlot& slot) {
    switch (slot.action) {
        case kShowControlText: {
            std::string text;
            if (tk::GetCtrlVal(slot.panel, slot.ctrl, text) < 0) return;
            tk::MessagePopup("Info", text);
            return;
        }
        case kAskLedClosed:
            // Tested when the action runs, so a suppression set during the pause still counts.
            if (context.ledClosedSuppressed.load()) return;
            if (const auto& open = context.neighbours.shell.openPopup)
                open("DialogLEDClose.uir", slot.panel);
            return;
        case kSendOneTemplates: {
            // The other binding is used only while its panel is the one recorded in the slot; any
            // other panel falls to the main binding.
            Binding& binding = context.otherBinding.panel.load() == slot.panel
                                   ? context.otherBinding
                                   : context.mainBinding;
            SendOneTemplates(binding.templates, binding);
            return;
        }
        default:
            return;
    }
}

}  // namespace

std::array<DeferredSlot, 2> DeferredSlots(Context& context) {
    std::lock_guard lock(context.deferredMutex);
    return context.deferredSlots;
}

// Records the request in a slot, then lets a pool thread sleep through the pause so the caller
// need not wait. The closure carries the index, not the request: RunDeferredSlot reads the slot
// after the pause, and counts from 1, so index 0 runs as slot 1.
void RunDeferredAction(Context& context, int panel, int action, int control, int onUserThread) {
    int index = 0;
    {
        std::lock_guard lock(context.deferredMutex);
        auto& slots = context.deferredSlots;
        index = slots[0].busy == 0 ? 0 : slots[1].busy == 0 ? 1 : 0;
        DeferredSlot& slot = slots[static_cast<std::size_t>(index)];
        // Marked busy under the same lock as the search, so two threads cannot both claim the same
        // free slot.
        slot.busy = 1;
        slot.ctrl = control;
        slot.panel = panel;
        slot.action = action;
    }
    const int pauseMs = context.deferredPauseMs.load();
    // The pool is waited for before the program's records go.
    Context* owner = &context;
    tk::ScheduleOnPool([owner, index, pauseMs, onUserThread] {
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        if (onUserThread != 0)
            tk::PostDeferredCall([owner, index] { RunDeferredSlot(*owner, index + 1); });
        else
            RunDeferredSlot(*owner, index + 1);
    });
}

void RunDeferredSlot(Context& context, int slot) {
    if (slot < 1 || slot > 2) return;
    DeferredSlot taken;
    {
        // The lock covers only the copy; held through the action, it would block RunDeferredAction
        // and DeferredSlots for as long as that took.
        std::lock_guard lock(context.deferredMutex);
        taken = context.deferredSlots[static_cast<std::size_t>(slot - 1)];
    }
    // Pop-ups belong to the user-interface thread; the pause ran on a pool thread.
    if (taken.action == kShowControlText || taken.action == kAskLedClosed) {
        if (tk::IsUiThread()) {
            RunAction(context, taken);
        } else {
            Context* owner = &context;
            // The request is captured by value because the slot is released below, possibly before
            // the posted call runs, and may then hold another request.
            tk::PostDeferredCall([owner, taken] { RunAction(*owner, taken); });
        }
    } else {
        RunAction(context, taken);
    }
    std::lock_guard lock(context.deferredMutex);
    context.deferredSlots[static_cast<std::size_t>(slot - 1)].busy = 0;
}

int ResizeHandler(int panel, int control, int event, void*, int, int) {
    if (event != tk::EVENT_COMMIT || !IsSwitch(panel, control)) return 0;
    const std::string name = tk::GetCtrlConstantName(panel, control);
    tk::SetPanelAttribute(panel, tk::Attr::ScaleContentsOnResize, 0LL);
    // The amount starts after nine characters: "RESIZE_V_40" gives 40, so a size of 600 becomes
    // 640 when switched on and 600 again when switched off. A name of nine characters or fewer
    // gives 0 and leaves the size alone.
    const int amount = name.size() > 9 ? std::atoi(name.c_str() + 9) : 0;
    const tk::Attr dimension = Contains(name, "RESIZE_V") ? tk::Attr::Width : tk::Attr::Height;
    const long long size = tk::GetPanelAttrInt(panel, dimension);
    const long long next = SwitchValue(panel, control) == 1 ? size + amount : size - amount;
    tk::SetPanelAttribute(panel, dimension, next);
    return 1;
}

int BrowseFileHandler(int panel, int control, int event, void* data, int, int) {
    auto* binding = static_cast<Binding*>(data);
    if (event != tk::EVENT_COMMIT) return 0;
    if (!binding) return 0;
    Context& context = *binding->owner;
    const auto kind = static_cast<tk::Kind>(tk::GetCtrlAttrInt(panel, control, tk::Attr::Kind));
    // Unchecking a check box ends the recording; checking it, or committing another kind of
    // control, goes on to choose a file.
    if (kind == tk::Kind::CheckBox && SwitchValue(panel, control) != 1) {
        // The mode goes off before the path is emptied, and below the path is set before the mode
        // goes on, so recording is not switched on without a path.
        context.commandLogMode.store(CommandLog::Off);
        SetCommandLogPath(context, "");
        return 0;
    }
    std::string path;
    const auto& choose = context.neighbours.log.chooseNewFile;
    // Without a chosen file both the path and the mode stay as they were.
    if (!choose || choose(path) <= 0 || path.empty()) return 0;
    SetCommandLogPath(context, path);
    context.commandLogMode.store(CommandLog::Plain);
    return 0;
}

void CloseAccessories(Context& context) {
    const Neighbours& around = context.neighbours;
    // Pointers let the loop test and call the hooks in place, in this order; an unset one is
    // skipped.
    for (const auto* hook : {&around.accessories.closeScan, &around.accessories.stopSpectrum,
                             &around.log.forgetFiles, &around.accessories.closeActiveSpectrum})
        if (*hook) (*hook)();
}

}  // namespace engine
