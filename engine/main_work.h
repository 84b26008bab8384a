// The engine's context record: device state, the two bindings, the exchange
// threads and the operation table.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "engine/neighbours.h"
#include "engine/panel_work.h"
#include "link/port_work.h"
#include "panels/toolkit.h"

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

using InitAllControlsFn = int (*)(PanelWork&, int panel, ExitOwner* owner);
using InitAllControlsBeginFn = void (*)(PanelWork&, int panel);
using ArriveOutBufFn = int (*)(MainWorkRecord&, const char* bytes, int length);
using SendInComandsFn = void (*)(MainWorkRecord&);
using GetCtrlValAsIntFn = int (*)(int panel, int index, const CommandEntry&);
using GetCtrlValAsCharFn = int (*)(int panel, int index, const CommandEntry&, std::string&);
using SetCtrlValAsCharFn = int (*)(int panel, const ReplyEntry&, std::string_view);
using CheckVersionStatusFn = void (*)(MainWorkRecord&, const char* line, int length);
using GetIdCtrlFromNameFn = int (*)(const PanelWork&, std::string_view name);
using CloseOtherPanelFn = void (*)(MainWorkRecord&);
using InitOtherPanelFn = int (*)(MainWorkRecord&, ExitOwner*, int panel);
using LoadFromMenuFn = int (*)(MainWorkRecord&, std::string_view itemName);

struct MainWorkRecord {
    // Its bindings belong to it from the start.
    MainWorkRecord();
    ~MainWorkRecord();  // ends exchange threads that still run
    MainWorkRecord(const MainWorkRecord&) = delete;
    MainWorkRecord& operator=(const MainWorkRecord&) = delete;

    std::atomic<int> channelCount{0};
    int ledLeftPixCtrl = 0;
    std::atomic<int> versionFlag{-1};
    std::atomic<std::thread::id> outThreadId{};
    std::atomic<int> exchangeStopped{0};
    std::atomic<int> ledClosedSuppressed{0};
    std::atomic<int> inThreadStarted{0};
    std::atomic<int> outThreadStarted{0};
    std::atomic<int> productCode{-1};
    std::atomic<int> commandLogMode{0};
    // commandLogPath: see MainWorking_SetCommandLogPath / MainWorking_CommandLogPath.
    std::atomic<PanelWork*> currentBinding{nullptr};
    PanelWork mainBinding;
    PanelWork otherBinding;
    std::atomic<int> connected{0};
    std::atomic<int> sendEnabled{1};
    std::atomic<int> allSwitchCtrl{0};
    // The panel that holds it: control ids repeat from panel to panel.
    std::atomic<int> allSwitchPanel{0};
    std::atomic<int> pollPeriodMs{0};
    std::atomic<int> exposeTime{-1};
    std::atomic<double> connectTime{0.0};

    // Operation table, in its given order.
    InitAllControlsFn InitAllControls = nullptr;
    InitAllControlsBeginFn InitAllControlsBegin = nullptr;
    ArriveOutBufFn ArriveOutBuf = nullptr;
    SendInComandsFn SendInComands = nullptr;
    GetCtrlValAsIntFn GetCtrlValAsInt = nullptr;
    GetCtrlValAsCharFn GetCtrlValAsChar = nullptr;
    SetCtrlValAsCharFn SetCtrlValAsChar = nullptr;
    CheckVersionStatusFn CheckVersionStatus = nullptr;
    GetIdCtrlFromNameFn GetIdCtrlFromName = nullptr;
    tk::CtrlCallback BrowseCB = nullptr;
    tk::CtrlCallback QuitCallback = nullptr;
    tk::CtrlCallback CallBackAllIN = nullptr;
    tk::CtrlCallback Resize = nullptr;
    tk::CtrlCallback DEBUG_OPT = nullptr;
    tk::CtrlCallback Mapping = nullptr;
    CloseOtherPanelFn CloseOtherPanel = nullptr;
    InitOtherPanelFn InitOtherPanel = nullptr;
    LoadFromMenuFn LoadFromMenu = nullptr;

    // Guards every binding's pending letters and send queue.
    std::mutex UsingCritical;

    // The modules above the engine, filled by the composition root before the
    // exchange threads start; a reset of the record leaves them as they are.
    EngineNeighbours neighbours;
    // The pause before a restart and before a deferred action (tests shorten them).
    std::atomic<int> reloadPauseMs{400};
    std::atomic<int> deferredPauseMs{200};

    // ---- the engine's own machinery ----
    // The transport the engine writes to and whose ring it reads.
    PortWorkRecord* port = &PortWork;
    std::thread inThread;
    std::thread outThread;
    MapTarget suppressTarget;  // "NT_SHOW_AGAIN" writes ledClosedSuppressed
    // Wakes the exchange threads out of their pauses when they are to stop.
    std::mutex wakeMutex;
    std::condition_variable wake;
    mutable std::mutex logPathMutex;
    std::shared_ptr<const std::string> commandLogPath;
};

extern MainWorkRecord MainWork;
