// The motorised filter wheel: its sub-panel laid over a product panel's
// "WHELL_SP" placeholder, the first wheel its library finds, the operator's
// slot choice and the closing at quit. Everything runs on the user-interface
// thread; the flags other threads may read are atomic.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "accessories/filter_wheel_api.h"
#include "accessories/library_loader.h"
#include "engine/neighbours.h"

namespace accessories {

struct FilterWheel {
    FilterWheel() = default;
    FilterWheel(const FilterWheel&) = delete;
    FilterWheel& operator=(const FilterWheel&) = delete;

    // The library's base name, loaded from the program's folder only.
    std::string libraryName{kWheelLibrary};
    std::unique_ptr<LoadedLibrary> library;
    WheelEntries entries;
    std::atomic<bool> opened{false};
    std::atomic<int> wheelId{0};
    int placeholderPanel = 0, placeholderControl = 0;
    int subPanel = 0;      // panel "PANEL" of "WhellUI.uir"
    int slotSelector = 0;  // its "WLL_RADIO" radio group
};

// Nothing loaded, nothing open, no sub-panel.
void InitFilterWheel(FilterWheel& record);
// Lays the wheel sub-panel over the placeholder and opens the first wheel:
// 1 when a wheel is open, 0 when the library or the wheel is missing (the
// sub-panel shows either way; its slots then move nothing).
int OpenWheelPanel(FilterWheel& record, int panel, int placeholder);
// Finds, opens and checks the first wheel, telling the operator what fails. 1 or 0.
int OpenWheel(FilterWheel& record);
// Handler of the slot selector (callback data: the record): moves an open
// wheel to the chosen slot. 1 when the library took the move, else 0.
int SlotHandler(int panel, int control, int event, void* data, int eventData1, int eventData2);
// Closes the wheel and lets the library go; the program's closing sequence.
void CloseFilterWheel(FilterWheel& record);

// The "WHELL_SP" placeholder handed over by binding; the walk goes on with it.
engine::Handover TakeWheelSpace(FilterWheel& record, int panel, int control);

}  // namespace accessories
