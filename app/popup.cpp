// The pop-up slot and the firmware message list.
#include "app/popup.h"

#include <new>

#include "app/app.h"
#include "app/menu.h"
#include "engine/engine.h"
#include "link/port.h"

namespace app {

namespace {

constexpr int kGreen = 0x00FF00;
constexpr int kBlue = 0x0000FF;

void ShowPortColour(const MessageList& list, int colour) {
    if (!list.engine) return;
    if (const auto& show = list.engine->neighbours.link.showStatus) show(colour);
}

int LoadOnUiThread(const std::string& file, int parent, Popup& r) {
    if (r.open == 1) return 0;
    const int panel = LoadPanelFile(file, parent, 1);
    // A definition that does not load leaves the slot free for the next notice.
    if (panel <= 0) return panel < 0 ? panel : -1;
    r.open = 1;
    r.panel = panel;
    r.binding.panel.store(panel);
    if (!r.binding.owner) return -1;
    engine::Context& engine = *r.binding.owner;
    const engine::BindControlsFn bind =
        engine.bindControls ? engine.bindControls : engine::BindControls;
    bind(r.binding, panel, nullptr);
    tk::InstallPopup(panel);
    return 1;
}

}  // namespace

// ---- pop-up slot -----------------------------------------------------------------

void InitPopup(Popup& record) {
    record.panel = 0;
    record.open = 0;
    engine::Binding& b = record.binding;
    b.panel.store(0);
    b.pending.store(false);
    // The engine that binds the pop-up's controls stays: a notice after a reset
    // is bound by it as before.
    b.pendingLetters.clear();
    b.sendQueue.clear();
    engine::BindingTables fresh;
    engine::InitTemplates(fresh.templates);
    std::lock_guard lock(b.tablesLock);
    b.tables() = fresh;
}

int OpenPopup(const std::string& file, int parent, Popup& record) {
    if (tk::IsUiThread()) return LoadOnUiThread(file, parent, record);
    int result = -1;
    tk::RunOnUiThreadAndWait([&] { result = LoadOnUiThread(file, parent, record); });
    return result;
}

int PopupExitHandler(int panel, int, int event, void* data, int, int) {
    if (!data) return 0;
    Popup& r = *static_cast<Popup*>(data);
    if (event != tk::EVENT_COMMIT || r.open != 1 || panel != r.panel) return 0;
    r.open = 0;
    r.panel = 0;
    r.binding.panel.store(0);
    tk::DiscardPanel(panel);
    return 0;
}

// ---- firmware message list ------------------------------------------------------

void ClearMessages(MessageList& list) {
    std::lock_guard lock(list.lock);
    core::InitTextList(list.list);
}

void AddMessage(MessageList& list, const std::string& message) {
    std::lock_guard lock(list.lock);
    if (list.list.count >= kMaxErrorMessages) return;
    try {
        if (list.list.capacity == 0) core::ReserveTextList(list.list, 2);
        core::AddText(list.list, message, 1);
    } catch (const std::bad_alloc&) {
        return;  // the earlier messages stay
    }
    // Under the lock, so a show running meanwhile cannot leave green behind a new message.
    ShowPortColour(list, kBlue);
}

int ShowMessages(MessageList& list, Menu& menu) {
    const int panel = OpenDialogPanel(menu, "ErrorDialog.uir", DialogPlace::TopLevel);
    if (panel <= 0) return 0;
    const int box = engine::FindPanelControl(panel, "ERR_LIST");
    if (box <= 0) return 0;
    std::lock_guard lock(list.lock);
    for (int i = 0; i < list.list.count; ++i)
        tk::InsertListItem(panel, box, -1, list.list.names[static_cast<std::size_t>(i)],
                           tk::Value(static_cast<long long>(i)));
    core::ClearTextList(list.list);
    // Read messages take the blue back to green on a live link only; a link
    // that is down keeps showing that it is.
    const engine::Context* engine = menu.engine;
    if (engine && engine->connected.load() && engine->port &&
        engine->port->portNumber.load() > 0)
        ShowPortColour(list, kGreen);
    return 0;
}

}  // namespace app
