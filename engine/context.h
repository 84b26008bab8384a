// The engine's context record: device state, the two bindings, the exchange
// threads and the operation table.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "engine/binding.h"
#include "engine/neighbours.h"
#include "link/port.h"
#include "panels/toolkit.h"

namespace engine {

// The most LEDs a head can have that the program serves: the longest LED row one build
// of the product panel records, and the most lines a per-channel template field expands
// to. A larger count in an identification is garbled, not a device.
inline constexpr int kMaxChannels = 23;

// What the menu module hands to the secondary panel's binding: the close
// handler for the panel's "EXIT_PAGE" control, and where that control's id goes.
struct ExitOwner {
    tk::CtrlCallback closeHandler = nullptr;
    int exitPageCtrl = 0;
};

// A deferred action waiting out its pause (slots 1 and 2).
struct DeferredSlot {
    int busy = 0;
    int action = 0;
    int ctrl = 0;
    int panel = 0;
};

struct DynamicControls;

using BindControlsFn = int (*)(Binding&, int panel, ExitOwner* owner);
using SendInCommandsFn = void (*)(Context&);
using CheckIdentificationFn = void (*)(Context&, const char* line, int length);
using UnbindSecondaryPanelFn = void (*)(Context&);
using BindSecondaryPanelFn = int (*)(Context&, ExitOwner*, int panel);
using LoadFromMenuFn = int (*)(Context&, std::string_view itemName);

// The recording of command lines: off; to the file of the "DEBUG" section, each
// line stamped with the date and time; or plain, to a file the operator chose.
enum class CommandLog { Off, Stamped, Plain };

struct Context {
    // Its bindings belong to it from the start.
    Context();
    ~Context();  // ends exchange threads that still run
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    std::atomic<int> channelCount{0};
    int ledLeftPixCtrl = 0;
    std::atomic<int> versionFlag{-1};
    std::atomic<std::thread::id> outThreadId{};
    std::atomic<bool> exchangeStopped{false};
    std::atomic<bool> ledClosedSuppressed{false};
    std::atomic<bool> inThreadStarted{false};
    std::atomic<bool> outThreadStarted{false};
    std::atomic<int> productCode{-1};
    std::atomic<CommandLog> commandLogMode{CommandLog::Off};
    // commandLogPath: see SetCommandLogPath / CommandLogPath.
    std::atomic<Binding*> currentBinding{nullptr};
    Binding mainBinding;
    Binding otherBinding;
    std::atomic<bool> connected{false};
    std::atomic<bool> sendEnabled{true};
    std::atomic<int> allSwitchCtrl{0};
    // The panel that holds it: control ids repeat from panel to panel.
    std::atomic<int> allSwitchPanel{0};
    std::atomic<int> pollPeriodMs{0};
    std::atomic<int> exposeTime{-1};
    std::atomic<double> connectTime{0.0};
    // Numeric reply fields that held no finite number, since the record was reset.
    std::atomic<long long> rejectedFields{0};

    // Operation table: the operations the engine and the menu reach through the
    // record, so that a test can put its own in their place.
    BindControlsFn bindControls = nullptr;
    SendInCommandsFn sendInCommands = nullptr;
    CheckIdentificationFn checkIdentification = nullptr;
    UnbindSecondaryPanelFn unbindSecondaryPanel = nullptr;
    BindSecondaryPanelFn bindSecondaryPanel = nullptr;
    LoadFromMenuFn loadFromMenu = nullptr;

    // Guards every binding's pending letters and send queue.
    std::mutex sendLock;

    // The modules above the engine, filled by the composition root before the
    // exchange threads start; a reset of the record leaves them as they are.
    Neighbours neighbours;
    // The pause before a restart and before a deferred action (tests shorten them).
    std::atomic<int> reloadPauseMs{400};
    std::atomic<int> deferredPauseMs{200};

    // ---- the engine's own machinery ----
    // The transport the engine writes to and whose ring it reads; given by the owner of both.
    serial::Port* port = nullptr;
    // The LED rows built once the device has said how many LEDs it drives.
    DynamicControls* ledRows = nullptr;
    // The two deferred-action slots, guarded by deferredMutex.
    std::mutex deferredMutex;
    std::array<DeferredSlot, 2> deferredSlots{};
    // The executable a "Save and Reload" asked for, started once this instance has
    // let go of the port; set and read on the user-interface thread only.
    std::string restartPath;
    std::thread inThread;
    std::thread outThread;
    MapTarget suppressTarget;  // "NT_SHOW_AGAIN" writes ledClosedSuppressed
    // Wakes the exchange threads out of their pauses when they are to stop, and
    // the input thread when there is something to send (each wake counts one up).
    std::mutex wakeMutex;
    std::condition_variable wake;
    std::atomic<unsigned> inputWakes{0};
    // Wakes the input thread when a switch that enables an AL poll changes: the
    // bindings hand it to those switches (tk::WatchCtrl), and it lives as long as
    // the record, so a panel that outlives the record tells nobody.
    tk::ChangeWatch switchWatch;
    mutable std::mutex logPathMutex;
    std::shared_ptr<const std::string> commandLogPath;
};

}  // namespace engine
