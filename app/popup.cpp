// The pop-up slot and the firmware message list.
#include "app/popup.h"

#include <new>

#include "app/app.h"
#include "app/menu.h"
#include "engine/engine.h"

WorkDialogRecord WorkDialog;
ErrorNetRecord ErrorNet;

namespace {

constexpr int kGreen = 0x00FF00;
constexpr int kBlue = 0x0000FF;

void ShowPortColour(int colour) {
    if (const auto& show = MainWork.neighbours.link.showStatus) show(colour);
}

int LoadOnUiThread(const std::string& file, int parent, WorkDialogRecord& r) {
    if (r.open == 1) return 0;
    const int panel = LoadPanelGlobalM(file, parent, 1);
    // A definition that does not load leaves the slot free for the next notice.
    if (panel <= 0) return panel < 0 ? panel : -1;
    r.open = 1;
    r.panel = panel;
    r.binding.panel.store(panel);
    MainWorkRecord& engine = *r.binding.owner;
    const InitAllControlsFn bind =
        engine.InitAllControls ? engine.InitAllControls : MainWorking_InitAllControls;
    bind(r.binding, panel, nullptr);
    tk::InstallPopup(panel);
    return 1;
}

}  // namespace

// ---- pop-up slot -----------------------------------------------------------------

void INIT_PopUpDialog_PoUpStruct(WorkDialogRecord& record) {
    record.panel = 0;
    record.open = 0;
    PanelWork& b = record.binding;
    b.panel.store(0);
    b.pending.store(0);
    b.owner = nullptr;
    b.pendingLetters.clear();
    b.sendQueue.clear();
    BindingTables fresh;
    B_working_INIT_POINTERS(fresh.templates);
    std::lock_guard lock(b.tablesLock);
    b.tables() = fresh;
}

int PoUpDialog_InitLoad(const std::string& file, int parent, WorkDialogRecord& record) {
    if (tk::IsUiThread()) return LoadOnUiThread(file, parent, record);
    int result = -1;
    tk::RunOnUiThreadAndWait([&] { result = LoadOnUiThread(file, parent, record); });
    return result;
}

int PoUpDialog_FreeOne(int panel, int, int event, void* data, int, int) {
    WorkDialogRecord& r = data ? *static_cast<WorkDialogRecord*>(data) : WorkDialog;
    if (event != tk::EVENT_COMMIT || r.open != 1 || panel != r.panel) return 0;
    r.open = 0;
    r.panel = 0;
    r.binding.panel.store(0);
    tk::DiscardPanel(panel);
    return 0;
}

// ---- firmware message list ------------------------------------------------------

void ERROR_INIT(ErrorNetRecord& list) {
    std::lock_guard lock(list.lock);
    HelpFilesName_Init(list.list);
}

void Error_AddError(ErrorNetRecord& list, const std::string& message) {
    std::lock_guard lock(list.lock);
    if (list.list.count >= kMaxErrorMessages) return;
    try {
        if (list.list.capacity == 0) HelpFilesName_initTotalFiles(list.list, 2);
        HelpFilesName_AddFile(list.list, message, 1);
    } catch (const std::bad_alloc&) {
        return;  // the earlier messages stay
    }
    // Under the lock, so a show running meanwhile cannot leave green behind a new message.
    ShowPortColour(kBlue);
}

int Error_ShowDialog(ErrorNetRecord& list) {
    return Error_ShowDialog(list, MenuWorking);
}

int Error_ShowDialog(ErrorNetRecord& list, MenuWorkingRecord& menu) {
    const int panel = MenuStruct_LoadUIDialog(menu, "ErrorDialog.uir", 0);
    if (panel <= 0) return 0;
    const int box = MainWorking_GetIdCtrlByapnelFromName(panel, "ERR_LIST");
    if (box <= 0) return 0;
    std::lock_guard lock(list.lock);
    for (int i = 0; i < list.list.count; ++i)
        tk::InsertListItem(panel, box, -1, list.list.names[static_cast<std::size_t>(i)],
                           tk::Value(static_cast<long long>(i)));
    HelpFilesName_Free(list.list);
    ShowPortColour(kGreen);
    return 0;
}
