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

std::mutex slotsMutex;
std::array<DeferredSlot, 2> slots{};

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

void RunAction(const DeferredSlot& slot) {
    switch (slot.action) {
        case kShowControlText: {
            std::string text;
            if (tk::GetCtrlVal(slot.panel, slot.ctrl, text) < 0) return;
            tk::MessagePopup("Info", text);
            return;
        }
        case kAskLedClosed:
            if (MainContext.ledClosedSuppressed.load()) return;
            if (const auto& open = MainContext.neighbours.shell.openPopup)
                open("DialogLEDClose.uir", slot.panel);
            return;
        case kSendOneTemplates: {
            Binding& binding = MainContext.otherBinding.panel.load() == slot.panel
                                   ? MainContext.otherBinding
                                   : MainContext.mainBinding;
            SendOneTemplates(binding.templates, binding);
            return;
        }
        default:
            return;
    }
}

}  // namespace

std::array<DeferredSlot, 2> DeferredSlots() {
    std::lock_guard lock(slotsMutex);
    return slots;
}

void RunDeferredAction(int panel, int action, int control, int onUserThread) {
    int index = 0;
    {
        std::lock_guard lock(slotsMutex);
        index = slots[0].busy == 0 ? 0 : slots[1].busy == 0 ? 1 : 0;
        DeferredSlot& slot = slots[static_cast<std::size_t>(index)];
        slot.busy = 1;
        slot.ctrl = control;
        slot.panel = panel;
        slot.action = action;
    }
    const int pauseMs = MainContext.deferredPauseMs.load();
    tk::ScheduleOnPool([index, pauseMs, onUserThread] {
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        if (onUserThread != 0)
            tk::PostDeferredCall([index] { RunDeferredSlot(index + 1); });
        else
            RunDeferredSlot(index + 1);
    });
}

void RunDeferredSlot(int slot) {
    if (slot < 1 || slot > 2) return;
    DeferredSlot taken;
    {
        std::lock_guard lock(slotsMutex);
        taken = slots[static_cast<std::size_t>(slot - 1)];
    }
    // Pop-ups belong to the user-interface thread; the pause ran on a pool thread.
    if (taken.action == kShowControlText || taken.action == kAskLedClosed) {
        if (tk::IsUiThread())
            RunAction(taken);
        else
            tk::PostDeferredCall([taken] { RunAction(taken); });
    } else {
        RunAction(taken);
    }
    std::lock_guard lock(slotsMutex);
    slots[static_cast<std::size_t>(slot - 1)].busy = 0;
}

int ResizeHandler(int panel, int control, int event, void*, int, int) {
    if (event != tk::EVENT_COMMIT || !IsSwitch(panel, control)) return 0;
    const std::string name = tk::GetCtrlConstantName(panel, control);
    tk::SetPanelAttribute(panel, tk::Attr::ScaleContentsOnResize, 0LL);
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
    if (kind == tk::Kind::CheckBox && SwitchValue(panel, control) != 1) {
        context.commandLogMode.store(CommandLog::Off);
        SetCommandLogPath(context, "");
        return 0;
    }
    std::string path;
    const auto& choose = context.neighbours.log.chooseNewFile;
    if (!choose || choose(path) <= 0 || path.empty()) return 0;
    SetCommandLogPath(context, path);
    context.commandLogMode.store(CommandLog::Plain);
    return 0;
}

void CloseAccessories() {
    const Neighbours& around = MainContext.neighbours;
    for (const auto* hook : {&around.accessories.closeScan, &around.accessories.stopSpectrum,
                             &around.log.forgetFiles, &around.accessories.closeActiveSpectrum})
        if (*hook) (*hook)();
}

}  // namespace engine
