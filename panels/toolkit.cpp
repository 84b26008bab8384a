// Toolkit start, event loop, threads, pop-ups, environment and operator input.
#include "panels/toolkit.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <vector>

#include "panels/internal.h"

namespace tk {
using namespace detail;

namespace {

// The process-wide state behind the free functions: `mutex` guards the two pointers, `poolMutex`
// the worker count, and the atomics are read without a lock.
struct Runtime {
    std::mutex mutex;  // guards frontEnd's lifetime against concurrent Close()
    std::shared_ptr<FrontEnd> frontEnd;
    // Told of every model change after the front end (SetChangeObserver).
    std::shared_ptr<const std::function<void(const Change&)>> observer;
    std::atomic<bool> started{false};
    std::atomic<std::thread::id> uiThread{};
    std::mutex poolMutex;
    std::condition_variable poolDone;
    int poolActive = 0;
    // Set once the last event loop has ended: a worker asking the UI thread for something
    // then gets no answer rather than waiting for a loop that will not run again.
    std::atomic<bool> closing{false};
};

Runtime& R() {
    static Runtime r;
    return r;
}

// Hands out a counted copy, so a front end in use stays alive to the end of the call even when
// Close drops it meanwhile on another thread.
std::shared_ptr<FrontEnd> Front() {
    std::lock_guard lock(R().mutex);
    return R().frontEnd;
}

}  // namespace

namespace detail {

Model& M() {
    static Model m;
    return m;
}

void Notify(const Change& change) {
    std::shared_ptr<FrontEnd> fe;
    std::shared_ptr<const std::function<void(const Change&)>> observer;
    {
        // Only the copying happens under the lock. The calls come after its release, because
        // either party may call a toolkit function that takes this non-recursive mutex again.
        std::lock_guard lock(R().mutex);
        fe = R().frontEnd;
        observer = R().observer;
    }
    if (fe) fe->notify(change);
    if (observer) (*observer)(change);
}

}  // namespace detail

void SetChangeObserver(std::function<void(const Change&)> observer) {
    // An empty function becomes a null pointer, which is all Notify tests.
    auto shared = observer ? std::make_shared<const std::function<void(const Change&)>>(
                                 std::move(observer))
                           : nullptr;
    std::lock_guard lock(R().mutex);
    R().observer = std::move(shared);
}

int Init(std::unique_ptr<FrontEnd> frontEnd, const std::string& definitionsFolder) {
    if (!frontEnd) return kErrNotStarted;
    // Comes after the null check, so a refused call leaves the running front end and its panels
    // alone.
    Close();
    {
        std::lock_guard lock(M().mutex);
        M().definitionsFolder = definitionsFolder;
        M().definitions.clear();
    }
    std::lock_guard lock(R().mutex);
    R().frontEnd = std::move(frontEnd);
    R().uiThread = std::this_thread::get_id();
    R().closing = false;
    // Set last: IsUiThread reads `started` first, so a thread that sees true also sees the new
    // thread id.
    R().started = true;
    return kOk;
}

bool IsStarted() { return R().started; }

void Close() {
    {
        std::lock_guard lock(M().mutex);
        M().panels.clear();
        M().menuBars.clear();
        M().graphs3d.clear();
        M().activePanel = 0;
    }
    // Declared outside the locked block so that this reference goes after the mutex is released; a
    // destructor that called Front() under it would deadlock.
    std::shared_ptr<FrontEnd> old;
    {
        std::lock_guard lock(R().mutex);
        old = std::move(R().frontEnd);
        R().started = false;
    }
}

// The raw pointer owns nothing, so do not keep it across Close or Init.
FrontEnd* GetFrontEnd() { return Front().get(); }

std::string DefinitionsFolder() {
    std::lock_guard lock(M().mutex);
    return M().definitionsFolder;
}

int RunUserInterface() {
    // This copy keeps the front end alive until run() returns, even when a callback inside the
    // loop calls Close.
    auto fe = Front();
    return fe ? fe->run() : kErrNotStarted;
}

void QuitUserInterface(int code) {
    if (auto fe = Front()) fe->quit(code);
}

void ProcessSystemEvents() {
    if (auto fe = Front(); fe && IsUiThread()) fe->processEvents();
}

std::thread::id MainThreadId() { return R().uiThread.load(); }

bool IsUiThread() { return R().started && std::this_thread::get_id() == R().uiThread.load(); }

int ScheduleOnPool(std::function<void()> fn) {
    {
        std::lock_guard lock(R().poolMutex);
        // Counted before the thread exists, so a WaitForPool called right after this function
        // cannot miss it.
        ++R().poolActive;
    }
    std::thread([fn = std::move(fn)] {
        fn();
        std::lock_guard lock(R().poolMutex);
        if (--R().poolActive == 0) R().poolDone.notify_all();
    }).detach();
    return kOk;
}

// Must not be called from a pool function: its own entry in the count would keep the count from
// reaching zero.
void WaitForPool() {
    std::unique_lock lock(R().poolMutex);
    R().poolDone.wait(lock, [] { return R().poolActive == 0; });
}

int PostDeferredCall(DeferredFn fn, void* data) {
    // `data` travels as a bare pointer and has to stay valid until the UI thread runs the call.
    return PostDeferredCall([fn, data] { fn(data); });
}

int PostDeferredCall(std::function<void()> fn) {
    auto fe = Front();
    if (!fe) return kErrNotStarted;
    fe->post(std::move(fn));
    return kOk;
}

void BeginClosing() {
    R().closing = true;
}

void AbandonFrontEnd() {
    // Kept to the end of the process: its destructor would talk to the display.
    static auto* abandoned = new std::vector<std::shared_ptr<FrontEnd>>;
    std::lock_guard lock(R().mutex);
    // `started` and the thread id stay as they are, so RunOnUiThreadAndWait still runs calls made
    // on the UI thread, while Front() now gives null.
    if (R().frontEnd) abandoned->push_back(std::move(R().frontEnd));
    R().frontEnd.reset();
}

void RunOnUiThreadAndWait(const std::function<void()>& fn) {
    if (IsUiThread()) {
        fn();
        return;
    }
    auto fe = Front();
    // `fn` is dropped here without a sign to the caller, whose results keep the values they had
    // before.
    if (!fe || R().closing) return;
    // The call either runs to its end or never starts: once the waiter has given up, `fn`
    // and what it refers to are gone, so the queued call must not touch them.
    struct Hand {
        std::mutex mutex;
        std::condition_variable changed;
        // Goes from Queued to Running to Done, or from Queued to Abandoned, and changes only under
        // `mutex`.
        enum { Queued, Running, Done, Abandoned } state = Queued;
    };
    // Shared ownership, because the queued call can outlive a waiter that gave up.
    auto hand = std::make_shared<Hand>();
    fe->post([&fn, hand] {
        {
            std::lock_guard lock(hand->mutex);
            // Checking and claiming under one lock settles the race with a waiter giving up:
            // whichever gets the mutex first decides.
            if (hand->state != Hand::Queued) return;
            hand->state = Hand::Running;
        }
        // Runs without the lock so the waiter's timed wait can come back. The reference to `fn`
        // holds, since a waiter that sees Running stays until Done.
        fn();
        std::lock_guard lock(hand->mutex);
        hand->state = Hand::Done;
        hand->changed.notify_all();
    });
    std::unique_lock lock(hand->mutex);
    while (hand->state != Hand::Done) {
        // Only a call still queued can be given up. BeginClosing signals nobody, hence the timed
        // wait: if closing is set 10 ms into one, the waiter sees it about 40 ms later.
        if (hand->state == Hand::Queued && R().closing) {
            hand->state = Hand::Abandoned;
            return;
        }
        hand->changed.wait_for(lock, std::chrono::milliseconds(50));
    }
}

// ---- pop-ups ------------------------------------------------------------------

namespace {

PopupAnswer Ask(const PopupRequest& request) {
    PopupAnswer answer;
    RunOnUiThreadAndWait([&] {
        // The default answer has result 0, so without a front end a confirmation reads as no and a
        // file choice as none.
        if (auto fe = Front()) answer = fe->popup(request);
    });
    return answer;
}

}  // namespace

int MessagePopup(const std::string& title, const std::string& text) {
    PopupRequest r;
    r.kind = PopupRequest::Message;
    r.title = title;
    r.text = text;
    Ask(r);
    return 0;
}

int ConfirmPopup(const std::string& title, const std::string& text) {
    PopupRequest r;
    r.kind = PopupRequest::Confirm;
    r.title = title;
    r.text = text;
    return Ask(r).result == 1 ? 1 : 0;
}

int PromptPopup(const std::string& title, const std::string& text, std::string& response,
                int maxLength) {
    PopupRequest r;
    r.kind = PopupRequest::Prompt;
    r.title = title;
    r.text = text;
    r.maxLength = maxLength;
    PopupAnswer a = Ask(r);
    // A cancel hands back the negative code and leaves `response` as it was.
    if (a.result < 0) return a.result;
    // Cuts to maxLength bytes: "abcdef" with 4 gives "abcd". A negative maxLength means no limit.
    response = maxLength >= 0 && a.text.size() > static_cast<std::size_t>(maxLength)
                   ? a.text.substr(0, static_cast<std::size_t>(maxLength))
                   : a.text;
    return 0;
}

int FileSelectPopup(const std::string& dir, const std::string& defaultName,
                    const std::string& filterList, const std::string& title, FileDialog mode,
                    std::string& path) {
    PopupRequest r;
    r.kind = PopupRequest::FileSelect;
    r.title = title;
    r.text = filterList;
    r.defaultDir = dir;
    r.defaultName = defaultName;
    r.mode = mode;
    PopupAnswer a = Ask(r);
    // The list is checked too, because front() on an empty one is undefined; `path` is written
    // only after a choice.
    if (a.result <= 0 || a.files.empty()) return kNoFileSelected;
    path = a.files.front();
    return a.result;
}

int MultiFileSelectPopup(const std::string& dir, const std::string& defaultName,
                         const std::string& filterList, const std::string& title,
                         std::vector<std::string>& paths) {
    PopupRequest r;
    r.kind = PopupRequest::MultiFileSelect;
    r.title = title;
    r.text = filterList;
    r.defaultDir = dir;
    r.defaultName = defaultName;
    PopupAnswer a = Ask(r);
    if (a.result <= 0 || a.files.empty()) return kNoFileSelected;
    paths = a.files;
    return a.result;
}

// ---- environment ------------------------------------------------------------------

double CurrentDateTime() {
    using namespace std::chrono;
    // 2208988800 s lie between 1 January 1900 and the Unix epoch. Universal
    // time, as the shared helpers count; local time is applied when shown.
    return duration<double>(system_clock::now().time_since_epoch()).count() + 2208988800.0;
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    // The error_code form gives false for a missing path rather than throwing; a directory is
    // false too.
    return std::filesystem::is_regular_file(path, ec);
}

int OpenDocument(const std::string& pathOrUrl) {
    auto fe = Front();
    return fe && fe->openDocument(pathOrUrl) ? 1 : -1;
}

int ShowHelpDocument(const std::string& path) {
    if (!FileExists(path)) return -1;
    auto fe = Front();
    return fe && fe->showHelpDocument(path) ? 1 : -1;
}

int LaunchExecutable(const std::string& path, const std::vector<std::string>& args) {
    auto fe = Front();
    return fe && fe->launchExecutable(path, args) ? 0 : -1;
}

void Beep() {
    if (auto fe = Front()) fe->beep();
}

void ScreenSize(int& width, int& height) {
    // Fallback for running without a front end; one that exists may overwrite it.
    width = 1920;
    height = 1080;
    if (auto fe = Front()) fe->screenSize(width, height);
}


// ---- operator input -----------------------------------------------------------------

namespace {

// Operator actions run on the UI thread, as the front end's input does.
void OnUi(std::function<void()> fn) {
    // On the UI thread the action is finished, callback included, when the Operator call returns;
    // from elsewhere it is queued, and lost if there is no front end.
    if (IsUiThread())
        fn();
    else
        PostDeferredCall(std::move(fn));
}

void FireCtrl(int panel, int control, int event, int d1, int d2) {
    CallCtrlCallback(panel, control, event, d1, d2);
}

void FirePanel(int panel, int event) {
    PanelCallback fn = nullptr;
    void* data = nullptr;
    if (GetPanelCallback(panel, fn, data) == kOk && fn) fn(panel, 0, event, data, 0, 0);
}

// The callback of an operator's change, which takes the change in; the change stays marked
// as being taken in until it returns.
void CommitOperatorChange(int panel, int control) {
    // The destructor ends the mark on every way out, an early one included. While the mark stands,
    // SetCtrlValUnlessOperated refuses replies for this control.
    struct Acted {
        int panel, control;
        ~Acted() { OperatorActed(panel, control); }
    } acted{panel, control};
    FireCtrl(panel, control, EVENT_COMMIT, 0, 0);
}

}  // namespace

void OperatorSetValue(int panel, int control, const Value& value) {
    // Captured by value, as the queued action can run after the caller's arguments are gone. A
    // value the model refuses fires no callback.
    OnUi([=] {
        if (OperatorSetsValue(panel, control, value) == kOk) CommitOperatorChange(panel, control);
    });
}

void OperatorSetIndex(int panel, int control, int index) {
    OnUi([=] {
        if (OperatorSetsIndex(panel, control, index) == kOk) CommitOperatorChange(panel, control);
    });
}

void OperatorCommit(int panel, int control) {
    OnUi([=] { FireCtrl(panel, control, EVENT_COMMIT, 0, 0); });
}

void OperatorKeyPress(int panel, int control, int keyData) {
    OnUi([=] {
        if (control != 0) {
            FireCtrl(panel, control, EVENT_KEYPRESS, keyData, 0);
            return;
        }
        // No control has the focus: the panel's callback gets the key, as in the window.
        PanelCallback fn = nullptr;
        void* data = nullptr;
        if (GetPanelCallback(panel, fn, data) == kOk && fn)
            fn(panel, 0, EVENT_KEYPRESS, data, keyData, 0);
    });
}

bool OperatorShortcut(int panel, int keyData) {
    const auto state = SnapshotPanel(panel);
    // Key 0 is refused, or it would match a control whose shortcut is 0.
    if (!state || keyData == 0) return false;
    for (int id : state->order) {
        const auto c = SnapshotControl(panel, id);
        // The whole key word must match, modifiers included: CtrlKey('S') is 0x10053 and does not
        // operate a control on 0x53. Hidden and dimmed controls are passed over, so a later one
        // with the same key can answer.
        if (!c || c->shortcut != keyData || !c->visible || c->dimmed) continue;
        switch (c->kind) {
            case Kind::ToggleButton:
            case Kind::CheckBox:
            case Kind::BinarySwitch: {
                // A non-zero number is on, so 5 flips to 0 and 0 to 1; a text value counts as off
                // and is set to 1.
                const bool on = std::visit(
                    [](const auto& v) {
                        if constexpr (std::is_arithmetic_v<std::decay_t<decltype(v)>>)
                            return v != 0;
                        else
                            return false;
                    },
                    c->value);
                OperatorSetValue(panel, id, Value(on ? 0LL : 1LL));
                return true;
            }
            case Kind::CommandButton:
                OperatorCommit(panel, id);
                return true;
            default:
                return true;  // focus only, as the window does
        }
    }
    return false;
}

void OperatorClosePanel(int panel) {
    // Only reports the wish to close: what becomes of the panel is up to its callback.
    OnUi([=] { FirePanel(panel, EVENT_CLOSE); });
}

void OperatorLostFocus(int panel) {
    OnUi([=] { FirePanel(panel, EVENT_LOST_FOCUS); });
}

void OperatorMenuItem(int menuBar, int item) {
    OnUi([=] {
        auto bar = SnapshotMenuBar(menuBar);
        if (!bar) return;
        for (const auto& m : bar->menus)
            for (const auto& i : m.items)
                if (i.id == item && i.callback && !i.dimmed)
                    i.callback(menuBar, item, i.callbackData, bar->panel);
    });
}

}  // namespace tk
