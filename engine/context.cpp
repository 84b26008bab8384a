// The engine's context: start-up, binding a product panel, the secondary
// panel, the exchange threads' lifecycle, lookups and the small handlers.
#include <pthread.h>

#include <algorithm>
#include <string>

#include "engine/grammar.h"
#include "engine/internal.h"
#include "link/port.h"

namespace engine {

namespace {

// Empties the binding's queue and its unanswered counts under the sendLock that both bindings
// share; `letters` decides whether pending letters go too. The counts must go with the panel: one
// left over would make the new panel's first answer look like the answer to an older command.
void ClearQueues(Context& context, Binding& b, bool letters) {
    std::lock_guard lock(context.sendLock);
    if (letters) b.pendingLetters.clear();
    b.sendQueue.clear();
    b.unanswered.fill(0);
}

// Counts to 0 and the tables cleared, all at once for the threads.
void ClearTables(Binding& b) {
    // Built before the lock is taken, so the threads are held up only for the copy.
    BindingTables fresh;
    InitTemplates(fresh.templates);
    std::lock_guard lock(b.tablesLock);
    b.tables() = fresh;
}

// Starts whichever exchange thread is not marked as started, so a rebind with both running changes
// nothing. Assigning to a std::thread that is still joinable ends the program, hence the join
// before each start.
void StartThreads(Context& context) {
    if (!context.outThreadStarted.load()) {
        // A thread that ended by itself is still to be joined.
        if (context.outThread.joinable()) context.outThread.join();
        // Set before the thread exists, so this store can't overwrite one made by the thread
        // itself.
        context.outThreadStarted.store(true);
        context.outThread = std::thread([&context] {
            // Named, so a look at the running program's threads tells them apart.
            ::pthread_setname_np(::pthread_self(), "qnl-output");
            RunOutThread(context);
        });
    }
    if (!context.inThreadStarted.load()) {
        if (context.inThread.joinable()) context.inThread.join();
        context.inThreadStarted.store(true);
        context.inThread = std::thread([&context] {
            ::pthread_setname_np(::pthread_self(), "qnl-input");
            RunInThread(context);
        });
    }
}

}  // namespace

Context::Context() {
    mainBinding.owner = this;
    otherBinding.owner = this;
    switchWatch = std::make_shared<const std::function<void()>>([this] { WakeInput(*this); });
}

Context::~Context() {
    // The threads hold a reference to this record, so they must be gone before its members are.
    StopExchange(*this);
}

// Raises the flag and wakes the threads before joining; without the wake a join would wait out
// their pauses. The flag stays up until BindPanel or InitContext lowers it. Not to be called from
// an exchange thread, which would join itself.
void StopExchange(Context& context) {
    SetExchangeStopped(context, true);
    if (context.inThread.joinable()) context.inThread.join();
    if (context.outThread.joinable()) context.outThread.join();
}

void SetExchangeStopped(Context& context, bool stopped) {
    context.exchangeStopped.store(stopped);
    // After the store, so a woken thread finds the flag already set. Lowering the flag wakes
    // nobody and starts nothing.
    if (stopped) engine::WakeAll(context);
}

void InitContext(Context& r) {
    // First, because plain fields such as ledLeftPixCtrl are written below without a lock.
    StopExchange(r);
    for (Binding* b : {&r.mainBinding, &r.otherBinding}) {
        b->panel.store(0);
        b->pending.store(false);
        b->owner = &r;
        ClearTables(*b);
        ClearQueues(r, *b, true);
        // These targets can point into the tables just cleared; an empty one makes MapValueHandler
        // ignore the commit.
        for (auto& row : b->scaleTargets) row.fill(MapTarget{});
        b->flagTargets.fill(MapTarget{});
        b->restoredPanel = 0;
        b->restoredControls.clear();
    }
    r.channelCount.store(0);
    r.ledLeftPixCtrl = 0;
    r.versionFlag.store(-1);
    r.outThreadId.store(std::thread::id());
    r.exchangeStopped.store(false);
    r.ledClosedSuppressed.store(false);
    // Both threads are joined by now, so the next BindPanel starts new ones.
    r.inThreadStarted.store(false);
    r.outThreadStarted.store(false);
    r.productCode.store(-1);
    r.commandLogMode.store(CommandLog::Off);
    SetCommandLogPath(r, "");
    r.currentBinding.store(nullptr);
    r.connected.store(false);
    r.sendEnabled.store(true);
    r.allSwitchCtrl.store(0);
    r.allSwitchPanel.store(0);
    r.pollPeriodMs.store(0);
    r.exposeTime.store(-1);
    r.connectTime.store(0.0);
    r.rejectedFields.store(0);
    r.suppressTarget = MapTarget{};

    // Each reset refills the table, so a replacement has to be put in after this call.
    r.bindControls = BindControls;
    r.sendInCommands = SendInCommands;
    r.checkIdentification = CheckIdentification;
    r.unbindSecondaryPanel = UnbindSecondaryPanel;
    r.bindSecondaryPanel = BindSecondaryPanel;
    r.loadFromMenu = LoadFromMenu;

    // The console's display belonged to a panel of the old binding.
    engine::Hook(r.neighbours.link.consoleClosed);
}

void BindPanel(Binding& binding, int panel) {
    Context& context = *binding.owner;
    binding.panel.store(panel);
    const int result = context.bindControls(binding, panel, nullptr);
    RestoreThenSendOne(binding, result);
    // Threads told to stop end within a turn; wait for them, so that one on
    // its way out is not taken for one that runs.
    if (context.exchangeStopped.load()) StopExchange(context);
    // Lowered before the start, or a new thread could take the old stop for its own.
    context.exchangeStopped.store(false);
    StartThreads(context);
}

// Empties the old tables and queues before the new panel id goes in, so old entries are never
// paired with the new panel's controls. Starts no thread itself.
int BindSecondaryPanel(Context& context, ExitOwner* owner, int panel) {
    Binding& other = context.otherBinding;
    if (other.owner != &context) other.owner = &context;
    ClearTables(other);
    ClearQueues(context, other, true);
    other.panel.store(panel);
    const int result = context.bindControls(other, panel, owner);
    if (result == 1) SendOneLine(other, OneControls::One);
    return result;
}

void UnbindSecondaryPanel(Context& context) {
    Binding& other = context.otherBinding;
    {
        // Under the lock, so a send pass never sees the tables of a panel that is gone.
        std::lock_guard lock(other.tablesLock);
        other.panel.store(0);
        other.pending.store(false);
        other.replyPrefixes.clear();
        other.inTable.clear();
        other.outTable.clear();
        other.alTable.clear();
        InitTemplates(other.templates);
    }
    engine::Hook(context.neighbours.link.consoleClosed);
    // Outside the block above, so sendLock is not taken while tablesLock is held.
    ClearQueues(context, other, true);
}

// Any panel the other binding doesn't hold falls to mainBinding, even an unknown one. Panel 0
// gives otherBinding while nothing is bound there.
Binding& BindingOf(Context& c, int panel) {
    return c.otherBinding.panel.load() == panel ? c.otherBinding : c.mainBinding;
}

int AreaIsFree(int panel, int left, int right, int top, int bottom, int side, int& result) {
    for (int c = tk::GetFirstCtrl(panel); c != 0; c = tk::GetNextCtrl(panel, c)) {
        const int cl = static_cast<int>(tk::GetCtrlAttrInt(panel, c, tk::Attr::Left));
        const int cw = static_cast<int>(tk::GetCtrlAttrInt(panel, c, tk::Attr::Width));
        const int ct = static_cast<int>(tk::GetCtrlAttrInt(panel, c, tk::Attr::Top));
        const int ch = static_cast<int>(tk::GetCtrlAttrInt(panel, c, tk::Attr::Height));
        // Touching edges count as meeting: a control at left 10 with width 20 reaches 30, so an
        // area whose left is 30 still meets it if their heights overlap.
        if (!(cl <= right && left <= cl + cw && top <= ct + ch && ct <= bottom)) continue;
        // The edge comes from the first control met in panel order, not the nearest. Sides 1 and 3
        // give its left edge, 2 its right, 4 its bottom; another side, or a free area, leaves
        // `result` untouched.
        if (side == 1 || side == 3) result = cl;
        if (side == 2) result = cl + cw;
        if (side == 4) result = ct + ch;
        return 0;
    }
    return 1;
}

// Returns 0 for no panel and -1 for no match, so only a positive result is a control. The first of
// several equal names wins.
int FindPanelControl(int panel, std::string_view name) {
    if (panel == 0) return 0;
    for (int c = tk::GetFirstCtrl(panel); c != 0; c = tk::GetNextCtrl(panel, c))
        if (engine::NameOf(panel, c) == name) return c;
    return -1;
}

int FindControl(const Binding& binding, std::string_view name) {
    return FindPanelControl(binding.panel.load(), name);
}

CommandEntry* FindInEntry(Binding& binding, std::string_view name) {
    if (name.empty()) return nullptr;
    // Only the first character selects the entry; the rest of the name is ignored.
    return grammar::FindIn(binding, name[0]);
}

// Writes a committed value through the MapTarget in `data`, which must therefore stay at its
// address as long as the control can call back.
int MapValueHandler(int panel, int control, int event, void* data, int, int) {
    auto* target = static_cast<MapTarget*>(data);
    if (event != tk::EVENT_COMMIT || !target ||
        std::holds_alternative<std::monostate>(target->where))
        return 0;
    double value = 0;
    if (engine::IsRealType(panel, control)) {
        tk::GetCtrlVal(panel, control, value);
    } else {
        int whole = 0;
        tk::GetCtrlVal(panel, control, whole);
        value = whole;
    }
    // Taken after the toolkit read, and only for targets inside a binding's tables; otherwise it
    // stays empty.
    std::unique_lock<std::recursive_mutex> lock;
    if (target->guard) lock = std::unique_lock(target->guard->tablesLock);
    // Whole targets drop the fraction: 2.7 is stored as 2, but as 2.7 in a double. A flag is cut
    // the same way first, so 0.5 gives false.
    if (int* const* whole = std::get_if<int*>(&target->where))
        **whole = static_cast<int>(value);
    else if (double* const* real = std::get_if<double*>(&target->where))
        **real = value;
    else if (std::atomic<bool>* const* flag = std::get_if<std::atomic<bool>*>(&target->where))
        (*flag)->store(static_cast<int>(value) != 0);
    return 0;
}

int QueueControlHandler(int panel, int, int event, void* data, int, int) {
    const auto* target = static_cast<const QueueTarget*>(data);
    if (event != tk::EVENT_COMMIT || !target || !target->binding || !target->binding->owner)
        return 0;
    Context& context = *target->binding->owner;
    // The target's binding only leads to the context; the queue filled belongs to whichever
    // binding holds the panel now.
    Binding* b = nullptr;
    if (context.mainBinding.panel.load() == panel)
        b = &context.mainBinding;
    else if (context.otherBinding.panel.load() == panel)
        b = &context.otherBinding;
    if (!b) return 0;
    const int queued = target->control;
    {
        std::lock_guard lock(context.sendLock);
        auto& q = b->sendQueue;
        // 0 names no control; one already queued goes with its text as it is then.
        const bool queuedAlready = std::find(q.begin(), q.end(), queued) != q.end();
        // With five other controls waiting, a sixth is dropped and no pass is requested. A 0 or an
        // already queued control adds nothing but still asks for one.
        if (queued != 0 && !queuedAlready && !q.push_back(queued)) return 0;
    }
    RequestSend(*b);
    return 0;
}

int UpdateOtherControlHandler(int panel, int control, int event, void* data, int, int) {
    if (event != tk::EVENT_COMMIT) return 0;
    int value = 0;
    tk::GetCtrlVal(panel, control, value);
    // `data` carries the other control's id as a number, not an address; both controls must be on
    // the same panel.
    tk::SetCtrlVal(panel, static_cast<int>(reinterpret_cast<std::intptr_t>(data)), value);
    return 0;
}

}  // namespace engine
