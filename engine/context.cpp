// The engine's context: start-up, binding a product panel, the secondary
// panel, the exchange threads' lifecycle, lookups and the small handlers.
#include <algorithm>
#include <string>

#include "engine/grammar.h"
#include "engine/internal.h"
#include "link/port_work.h"

MainWorkRecord MainWork;

namespace {

void ClearQueues(MainWorkRecord& context, PanelWork& b, bool letters) {
    std::lock_guard lock(context.UsingCritical);
    if (letters) b.pendingLetters.clear();
    b.sendQueue.clear();
}

// Counts to 0 and the tables cleared, all at once for the threads.
void ClearTables(PanelWork& b) {
    BindingTables fresh;
    B_working_INIT_POINTERS(fresh.templates);
    std::lock_guard lock(b.tablesLock);
    b.tables() = fresh;
}

void StartThreads(MainWorkRecord& context) {
    if (context.outThreadStarted.load() == 0) {
        // A thread that ended by itself is still to be joined.
        if (context.outThread.joinable()) context.outThread.join();
        context.outThreadStarted.store(1);
        context.outThread = std::thread([&context] { DataAcqThreadOutFunction(context); });
    }
    if (context.inThreadStarted.load() == 0) {
        if (context.inThread.joinable()) context.inThread.join();
        context.inThreadStarted.store(1);
        context.inThread = std::thread([&context] { DataAcqThreadInFunction(context); });
    }
}

}  // namespace

MainWorkRecord::MainWorkRecord() {
    mainBinding.owner = this;
    otherBinding.owner = this;
}

MainWorkRecord::~MainWorkRecord() {
    MainWorking_StopThreads(*this);
}

void MainWorking_StopThreads(MainWorkRecord& context) {
    MainWorking_SetExchangeStopped(context, true);
    if (context.inThread.joinable()) context.inThread.join();
    if (context.outThread.joinable()) context.outThread.join();
}

void MainWorking_SetExchangeStopped(MainWorkRecord& context, bool stopped) {
    context.exchangeStopped.store(stopped ? 1 : 0);
    if (stopped) engine::WakeAll(context);
}

void MainWorking_INIT_POINTERS(MainWorkRecord& r) {
    MainWorking_StopThreads(r);
    for (PanelWork* b : {&r.mainBinding, &r.otherBinding}) {
        b->panel.store(0);
        b->pending.store(0);
        b->owner = &r;
        ClearTables(*b);
        ClearQueues(r, *b, true);
        for (auto& row : b->scaleTargets) row.fill(MapTarget{});
        b->flagTargets.fill(MapTarget{});
    }
    r.channelCount.store(0);
    r.ledLeftPixCtrl = 0;
    r.versionFlag.store(-1);
    r.outThreadId.store(std::thread::id());
    r.exchangeStopped.store(0);
    r.ledClosedSuppressed.store(0);
    r.inThreadStarted.store(0);
    r.outThreadStarted.store(0);
    r.productCode.store(-1);
    r.commandLogMode.store(0);
    MainWorking_SetCommandLogPath(r, "");
    r.currentBinding.store(nullptr);
    r.connected.store(0);
    r.sendEnabled.store(1);
    r.allSwitchCtrl.store(0);
    r.allSwitchPanel.store(0);
    r.pollPeriodMs.store(0);
    r.exposeTime.store(-1);
    r.connectTime.store(0.0);
    r.suppressTarget = MapTarget{};

    r.InitAllControls = MainWorking_InitAllControls;
    r.InitAllControlsBegin = MainWorking_InitAllControlsBegin;
    r.ArriveOutBuf = MainWorking_ArriveOutBuf;
    r.SendInComands = MainWorking_SendInComands;
    r.GetCtrlValAsInt = MainWorking_GetCtrlValAsInt;
    r.GetCtrlValAsChar = MainWorking_GetCtrlValAsChar;
    r.SetCtrlValAsChar = MainWorking_SetCtrlValAsChar;
    r.CheckVersionStatus = MainWorking_CheckVersionStatus;
    r.GetIdCtrlFromName = MainWorking_GetIdCtrlFromName;
    r.BrowseCB = MainWorking_BrowseCB;
    r.QuitCallback = MainWorking_QuitCallback;
    r.CallBackAllIN = MainWorking_CallBackAllIN;
    r.Resize = MainWorking_Resize;
    r.DEBUG_OPT = MainWorking_DEBUG_OPT;
    r.Mapping = MainWorking_Mapping;
    r.CloseOtherPanel = MainWorking_CloseOtherPanel;
    r.InitOtherPanel = MainWorking_InitOtherPanel;
    r.LoadFromMenu = MainWorking_LoadFromMenu;

    // The console's display belonged to a panel of the old binding.
    engine::Hook(r.neighbours.link.consoleClosed);
}

void MainWorking_InitAllControlsBegin(PanelWork& binding, int panel) {
    MainWorkRecord& context = *binding.owner;
    binding.panel.store(panel);
    const int result = context.InitAllControls(binding, panel, nullptr);
    MainWorking_InitSaveAndSendOne(binding, result);
    // Threads told to stop end within a turn; wait for them, so that one on
    // its way out is not taken for one that runs.
    if (context.exchangeStopped.load() != 0) MainWorking_StopThreads(context);
    context.exchangeStopped.store(0);
    StartThreads(context);
}

int MainWorking_InitOtherPanel(MainWorkRecord& context, ExitOwner* owner, int panel) {
    PanelWork& other = context.otherBinding;
    if (other.owner != &context) other.owner = &context;
    ClearTables(other);
    ClearQueues(context, other, true);
    other.panel.store(panel);
    const int result = context.InitAllControls(other, panel, owner);
    if (result == 1) MainWorking_SendOne(other, 0);
    return result;
}

void MainWorking_CloseOtherPanel(MainWorkRecord& context) {
    PanelWork& other = context.otherBinding;
    {
        // Under the lock, so a send pass never sees the tables of a panel that is gone.
        std::lock_guard lock(other.tablesLock);
        other.panel.store(0);
        other.pending.store(0);
        other.replyPrefixes.clear();
        other.inTable.clear();
        other.outTable.clear();
        other.alTable.clear();
        B_working_INIT_POINTERS(other.templates);
    }
    engine::Hook(context.neighbours.link.consoleClosed);
    ClearQueues(context, other, true);
}

PanelWork& MainWorking_GetPanelWork(MainWorkRecord& c, int panel) {
    return c.otherBinding.panel.load() == panel ? c.otherBinding : c.mainBinding;
}

int MainWorking_Is_HaveCntrl(int panel, int left, int right, int top, int bottom, int side,
                             int& result) {
    for (int c = tk::GetFirstCtrl(panel); c != 0; c = tk::GetNextCtrl(panel, c)) {
        const int cl = static_cast<int>(tk::GetCtrlAttrInt(panel, c, tk::Attr::Left));
        const int cw = static_cast<int>(tk::GetCtrlAttrInt(panel, c, tk::Attr::Width));
        const int ct = static_cast<int>(tk::GetCtrlAttrInt(panel, c, tk::Attr::Top));
        const int ch = static_cast<int>(tk::GetCtrlAttrInt(panel, c, tk::Attr::Height));
        if (!(cl <= right && left <= cl + cw && top <= ct + ch && ct <= bottom)) continue;
        if (side == 1 || side == 3) result = cl;
        if (side == 2) result = cl + cw;
        if (side == 4) result = ct + ch;
        return 0;
    }
    return 1;
}

int MainWorking_GetIdCtrlByapnelFromName(int panel, std::string_view name) {
    if (panel == 0) return 0;
    for (int c = tk::GetFirstCtrl(panel); c != 0; c = tk::GetNextCtrl(panel, c))
        if (engine::NameOf(panel, c) == name) return c;
    return -1;
}

int MainWorking_GetIdCtrlFromName(const PanelWork& binding, std::string_view name) {
    return MainWorking_GetIdCtrlByapnelFromName(binding.panel.load(), name);
}

CommandEntry* MainWorking_GetInActionP(PanelWork& binding, std::string_view name) {
    if (name.empty()) return nullptr;
    return grammar::FindIn(binding, name[0]);
}

int MainWorking_Mapping(int panel, int control, int event, void* data, int, int) {
    auto* target = static_cast<MapTarget*>(data);
    if (event != tk::EVENT_COMMIT || !target || !target->where) return 0;
    double value = 0;
    if (engine::IsRealType(panel, control)) {
        tk::GetCtrlVal(panel, control, value);
    } else {
        int whole = 0;
        tk::GetCtrlVal(panel, control, whole);
        value = whole;
    }
    std::unique_lock<std::recursive_mutex> lock;
    if (target->guard) lock = std::unique_lock(target->guard->tablesLock);
    switch (target->type) {
        case MapTarget::Int:
            *static_cast<int*>(target->where) = static_cast<int>(value);
            break;
        case MapTarget::Real:
            *static_cast<double*>(target->where) = value;
            break;
        case MapTarget::AtomicInt:
            static_cast<std::atomic<int>*>(target->where)->store(static_cast<int>(value));
            break;
        case MapTarget::None:
            break;
    }
    return 0;
}

int MainWorking_ControNmPointer(int panel, int, int event, void* data, int, int) {
    if (event != tk::EVENT_COMMIT) return 0;
    MainWorkRecord& context = MainWork;
    PanelWork* b = nullptr;
    if (context.mainBinding.panel.load() == panel)
        b = &context.mainBinding;
    else if (context.otherBinding.panel.load() == panel)
        b = &context.otherBinding;
    if (!b) return 0;
    const int queued = static_cast<int>(reinterpret_cast<std::intptr_t>(data));
    {
        std::lock_guard lock(context.UsingCritical);
        if (b->sendQueue.full()) return 0;
        if (queued != 0) b->sendQueue.push_back(queued);  // 0 names no control
    }
    b->pending.store(1);
    return 0;
}

int MainWorking_UpdateValOtherCnrl(int panel, int control, int event, void* data, int, int) {
    if (event != tk::EVENT_COMMIT) return 0;
    int value = 0;
    tk::GetCtrlVal(panel, control, value);
    tk::SetCtrlVal(panel, static_cast<int>(reinterpret_cast<std::intptr_t>(data)), value);
    return 0;
}
