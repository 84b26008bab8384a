// The engine's panel behaviours: LED rows built at run time, the panel state
// kept in the configuration file, and the handlers and deferred actions that
// binding installs.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "panels/toolkit.h"

namespace engine {

// ---- dynamic LED groups ---------------------------------------------------------

inline constexpr int kDynamicCapacity = 50;
// The longest row one build records in full: n slides, n buttons and three more controls.
inline constexpr int kDynamicMaxLeds = (kDynamicCapacity - 3) / 2;
static_assert(kDynamicMaxLeds == kMaxChannels);

struct DynamicControls {
    // Controls the builder created, in creation order; pre-existing ones are not here.
    core::FixedList<int, kDynamicCapacity> createdCtrls{};
    // LEDs the rows were last built for (0: none yet). A device that reports
    // another count gets its rows built anew rather than beside the old ones.
    int rowCount = 0;
    // The engine whose product panel the rows are built on (its anchor, its
    // main binding, its layout neighbour); given by the owner of both.
    Context* owner = nullptr;
};

void InitDynamicControls(DynamicControls& record);
// 1 when it built the LED rows next to the panel's "LED_LEFTPIX" anchor, else 0.
int AddLedRows(DynamicControls& record, int panel, int n);
int AddControlGroup(DynamicControls& record, int panel, tk::Kind kind, int width, int height,
                    const char* namePrefix, const char* labelPrefix, tk::CtrlCallback callback,
                    void* callbackData, int gap, int count, int left, int top);
int BuildControl(DynamicControls& record, int panel, tk::Kind kind, int left, int top, int height,
                 int width, const char* label, const char* name, tk::CtrlCallback callback,
                 void* callbackData);

// Shows every LED on/off button of the binding's panel off: the device was
// sent its closing lines, or it restarted dark after losing its link.
void ShowLedsOff(Binding& binding);

// ---- panel state in the configuration file -----------------------------------------

// Writes section "SAVE" into the binding's panel.
void RestoreSavedState(Binding& binding);
// Writes section "SAVE" back from the product panel. 1.
int SaveState(Context& context);
// The port stored with the product choice: the open one, or the one chosen in
// the panel's port ring.
enum class PortToSave { Open, Chosen };
// Stores the product choice and that port. 1.
int SaveProductAndPort(PortToSave which, Binding& binding);
// Starts the new instance a "Save Configuration and Reload" asked for, if one
// did; the shutdown calls it once this instance has saved, sent its closing
// lines and closed the port, so two instances never share the port. UI thread.
void LaunchRequestedRestart(Context& context);
// The diagnostic recording of command lines, switched by section "DEBUG".
void UpdateCommandLog(Binding& binding);
// Switches the "P" controls between 100 and 4095 steps.
int TogglePowerScale(Context& context);

// ---- handlers and deferred actions ------------------------------------------------------

void RunDeferredAction(Context& context, int panel, int action, int control, int onUserThread);
// Slot 1 or 2: the deferred action of that slot. (Slot 0, the identification
// follow-up, is run by the engine itself.)
void RunDeferredSlot(Context& context, int slot);
// A copy of the table, for inspection.
std::array<DeferredSlot, 2> DeferredSlots(Context& context);

// Closes the accessories when the link closes (the port chooser calls it).
void CloseAccessories(Context& context);

}  // namespace engine
