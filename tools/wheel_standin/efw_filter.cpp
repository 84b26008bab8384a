// The stand-in filter wheel: the entry points of accessories/filter_wheel_api.h
// over a five-slot wheel that takes its time to turn. What the wheel does is
// chosen by environment variables (see README.md), read at each call, so a
// test can set them before the program loads the library.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "accessories/filter_wheel_api.h"

#if defined(_WIN32)
#define WHEEL_EXPORT extern "C" __declspec(dllexport)
#else
#define WHEEL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using Clock = std::chrono::steady_clock;
using namespace accessories;

constexpr int kFirstId = 7;

struct Wheel {
    std::mutex lock;
    bool placed = false;  // the slot was taken from QNL_WHEEL_SLOT
    bool open[2] = {false, false};
    int slot = 0;
    int target = 0;
    Clock::time_point arrives{};
};

Wheel& TheWheel() {
    static Wheel wheel;
    return wheel;
}

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A word of QNL_WHEEL_STANDIN ("none,stuck").
bool Mode(std::string_view word) {
    const std::string modes = "," + Env("QNL_WHEEL_STANDIN") + ",";
    return modes.find("," + std::string(word) + ",") != std::string::npos;
}

int EnvInt(const char* name, int fallback) {
    const std::string text = Env(name);
    if (text.empty()) return fallback;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    return end && *end == '\0' ? static_cast<int>(value) : fallback;
}

int WheelCount() {
    if (Mode("none")) return 0;
    return Mode("two") ? 2 : 1;
}

// The wheel's index for an id, or -1.
int IndexOf(int id) {
    const int index = id - kFirstId;
    return index >= 0 && index < WheelCount() ? index : -1;
}

// Every call, one line, for tests that ask what the program did.
void Record(const char* call, int a, int b = -1) {
    const std::string path = Env("QNL_WHEEL_LOG");
    if (path.empty()) return;
    if (std::FILE* f = std::fopen(path.c_str(), "a")) {
        if (b >= 0)
            std::fprintf(f, "%s %d %d\n", call, a, b);
        else
            std::fprintf(f, "%s %d\n", call, a);
        std::fclose(f);
    }
}

void Place(Wheel& w) {
    if (w.placed) return;
    w.slot = w.target = std::clamp(EnvInt("QNL_WHEEL_SLOT", 0), 0, kWheelSlots - 1);
    w.placed = true;
}

// Where the wheel is now: it reaches its target once the move time is over.
void Settle(Wheel& w) {
    if (w.slot != w.target && Clock::now() >= w.arrives) w.slot = w.target;
}

}  // namespace

WHEEL_EXPORT int EFWGetNum(void) {
    Record("EFWGetNum", WheelCount());
    return WheelCount();
}

WHEEL_EXPORT int EFWGetID(int index, int* id) {
    Record("EFWGetID", index);
    if (!id) return kWheelFault;
    if (Mode("no-id")) return kWheelFault;
    if (index < 0 || index >= WheelCount()) return kWheelBadIndex;
    *id = kFirstId + index;
    return kWheelOk;
}

WHEEL_EXPORT int EFWOpen(int id) {
    Record("EFWOpen", id);
    const int index = IndexOf(id);
    if (index < 0) return kWheelBadId;
    Wheel& w = TheWheel();
    std::lock_guard lock(w.lock);
    Place(w);
    w.open[index] = true;
    return kWheelOk;
}

WHEEL_EXPORT int EFWGetProperty(int id, EfwWheelProperty* property) {
    Record("EFWGetProperty", id);
    const int index = IndexOf(id);
    if (index < 0) return kWheelBadId;
    if (Mode("no-property")) return kWheelFault;
    if (!property) return kWheelFault;
    property->id = id;
    std::snprintf(property->name, sizeof property->name, "Stand-in wheel %d", index);
    property->slotCount = kWheelSlots;
    return kWheelOk;
}

WHEEL_EXPORT int EFWSetPosition(int id, int slot) {
    Record("EFWSetPosition", id, slot);
    const int index = IndexOf(id);
    if (index < 0) return kWheelBadId;
    if (slot < 0 || slot >= kWheelSlots) return kWheelBadSlot;
    Wheel& w = TheWheel();
    std::lock_guard lock(w.lock);
    if (!w.open[index]) return kWheelNotOpen;
    if (Mode("stuck")) return kWheelFault;
    Settle(w);
    // The wheel turns the short way round; a new choice during a move starts
    // from the slot it has reached.
    const int forward = (slot - w.slot + kWheelSlots) % kWheelSlots;
    const int steps = std::min(forward, kWheelSlots - forward);
    w.target = slot;
    w.arrives = Clock::now() + std::chrono::milliseconds(steps * EnvInt("QNL_WHEEL_MOVE_MS", 250));
    Settle(w);
    return kWheelOk;
}

WHEEL_EXPORT int EFWGetPosition(int id, int* slot) {
    Record("EFWGetPosition", id);
    const int index = IndexOf(id);
    if (index < 0) return kWheelBadId;
    if (!slot) return kWheelFault;
    Wheel& w = TheWheel();
    std::lock_guard lock(w.lock);
    if (!w.open[index]) return kWheelNotOpen;
    if (Mode("no-position")) return kWheelFault;
    Settle(w);
    if (w.slot != w.target) {
        *slot = -1;
        return kWheelMoving;
    }
    *slot = w.slot;
    return kWheelOk;
}

WHEEL_EXPORT int EFWClose(int id) {
    Record("EFWClose", id);
    const int index = IndexOf(id);
    if (index < 0) return kWheelBadId;
    Wheel& w = TheWheel();
    std::lock_guard lock(w.lock);
    w.open[index] = false;
    return kWheelOk;
}
