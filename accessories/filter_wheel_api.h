// The filter wheel's library as the program loads it: a shared library named
// "EFW_filter" with the platform's suffix ("EFW_filter.so", "EFW_filter.dll"),
// taken from the program's own folder only. A maker's own library is wrapped
// to these seven C entry points; the stand-in in tools/wheel_standin/ plays a
// five-slot wheel with them.
//
// Every entry point except EFWGetNum returns a WheelStatus. The program asks
// only for the first wheel (index 0), opens it by the id EFWGetID gives, asks
// EFWGetProperty whether it answers, reads its slot once after opening and
// then moves it on the operator's choice. Calls come from one thread at a time.
#pragma once

#include <array>
#include <string_view>

extern "C" {

// Filled by EFWGetProperty; the program only checks that the call succeeds.
struct EfwWheelProperty {
    int id;
    char name[64];
    int slotCount;
};

// Number of wheels attached; 0 (or less) means none.
typedef int (*EfwGetNumFn)(void);
// The id of the wheel at `index` (0 for the first) in *id.
typedef int (*EfwGetIdFn)(int index, int* id);
typedef int (*EfwOpenFn)(int id);
typedef int (*EfwGetPropertyFn)(int id, EfwWheelProperty* property);
// Starts a move to `slot` (0 .. slotCount - 1) and returns; the wheel turns
// on its own time.
typedef int (*EfwSetPositionFn)(int id, int slot);
// The slot in *slot; kWheelMoving (and -1) while the wheel turns.
typedef int (*EfwGetPositionFn)(int id, int* slot);
typedef int (*EfwCloseFn)(int id);

}  // extern "C"

namespace accessories {

enum WheelStatus {
    kWheelOk = 0,
    kWheelBadIndex = 1,
    kWheelBadId = 2,
    kWheelBadSlot = 3,
    kWheelNotOpen = 4,
    kWheelGone = 5,
    kWheelMoving = 6,
    kWheelFault = 7,
};

inline constexpr std::string_view kWheelLibrary = "EFW_filter";
inline constexpr int kWheelSlots = 5;

// The entry points by name, in the order WheelEntries holds them.
inline constexpr std::array<std::string_view, 7> kWheelEntryNames = {
    "EFWGetNum",      "EFWGetID",       "EFWOpen", "EFWGetProperty",
    "EFWSetPosition", "EFWGetPosition", "EFWClose"};

struct WheelEntries {
    EfwGetNumFn getNum = nullptr;
    EfwGetIdFn getId = nullptr;
    EfwOpenFn open = nullptr;
    EfwGetPropertyFn getProperty = nullptr;
    EfwSetPositionFn setPosition = nullptr;
    EfwGetPositionFn getPosition = nullptr;
    EfwCloseFn close = nullptr;
};

}  // namespace accessories
