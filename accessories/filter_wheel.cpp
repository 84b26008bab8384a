/*
 * Shows a filter wheel's slot choice in a sub-panel and turns commits on it into moves of the
 * wheel. Binding leads through TakeWheelSpace to OpenWheelPanel, which lays out the sub-panel,
 * loads the library and then opens the wheel, each step needing the one before. The toolkit later
 * calls SlotHandler with the same record as callback data, so the record has to outlive the
 * sub-panel. The opened flag, set last, is what lets a commit reach the library.
 */
#include "accessories/filter_wheel.h"

#include <cstdio>

#include "panels/toolkit.h"

namespace accessories {

namespace {

constexpr char kProblemTitle[] = "Whell Problem";

bool Contains(const std::string& text, const char* mark) {
    return text.find(mark) != std::string::npos;
}

// Copies the placeholder's position and size, so the sub-panel covers exactly the area the product
// panel keeps for it.
void PlaceOver(int subPanel, int panel, int placeholder) {
    using tk::Attr;
    for (Attr a : {Attr::Top, Attr::Left, Attr::Width, Attr::Height})
        tk::SetPanelAttribute(subPanel, a, tk::GetCtrlAttrInt(panel, placeholder, a));
}

// Loads "WhellUI.uir" as a child of the product panel and gives its selector
// the five slots. A panel bound again gets a fresh sub-panel; the old one goes,
// or every binding would stack one more over the placeholder.
bool LoadSubPanel(FilterWheel& r, int panel, int placeholder) {
    if (r.subPanel > 0 && tk::PanelExists(r.subPanel)) tk::DiscardPanel(r.subPanel);
    // Both ids are zeroed before the load, so after a failed load no later call uses the id of the
    // discarded panel.
    r.subPanel = 0;
    r.slotSelector = 0;
    const int sub = tk::LoadPanel(panel, "WhellUI.uir", 1);
    if (sub < 0) return false;
    r.subPanel = sub;
    r.placeholderPanel = panel;
    r.placeholderControl = placeholder;
    for (int control : tk::ControlIds(sub)) {
        const std::string name = tk::GetCtrlConstantName(sub, control);
        if (Contains(name, "WLL_POS")) tk::InstallCtrlCallback(sub, control, SlotHandler, &r);
        if (Contains(name, "WLL_RADIO")) {
            tk::InstallCtrlCallback(sub, control, SlotHandler, &r);
            tk::ClearListCtrl(sub, control);
            // Each item's value equals its slot number, 0 to 4, so the value read from the
            // selector goes to setPosition without conversion.
            for (int slot = 0; slot < kWheelSlots; ++slot)
                tk::InsertListItem(sub, control, -1, "Slot " + std::to_string(slot),
                                   static_cast<long long>(slot));
            r.slotSelector = control;
        }
    }
    PlaceOver(sub, panel, placeholder);
    tk::DisplayPanel(sub);
    return true;
}

// Loads once per record: a second binding keeps the library it already has. The loader returns
// null when any name is missing, so the casts below never store a null pointer.
bool LoadWheelLibrary(FilterWheel& r) {
    if (r.library) return true;
    auto library = LoadedLibrary::LoadFromProgramFolder(r.libraryName, kWheelEntryNames);
    if (!library) return false;
    WheelEntries& e = r.entries;
    // The indices follow kWheelEntryNames; reordering that list without these lines would call a
    // function through the wrong signature.
    e.getNum = reinterpret_cast<EfwGetNumFn>(library->Entry(0));
    e.getId = reinterpret_cast<EfwGetIdFn>(library->Entry(1));
    e.open = reinterpret_cast<EfwOpenFn>(library->Entry(2));
    e.getProperty = reinterpret_cast<EfwGetPropertyFn>(library->Entry(3));
    e.setPosition = reinterpret_cast<EfwSetPositionFn>(library->Entry(4));
    e.getPosition = reinterpret_cast<EfwGetPositionFn>(library->Entry(5));
    e.close = reinterpret_cast<EfwCloseFn>(library->Entry(6));
    r.library = std::move(library);
    return true;
}

}  // namespace

void InitFilterWheel(FilterWheel& r) {
    r.entries = WheelEntries{};
    r.library.reset();
    r.opened.store(false);
    r.wheelId.store(0);
    r.placeholderPanel = r.placeholderControl = 0;
    r.subPanel = r.slotSelector = 0;
}

int OpenWheelPanel(FilterWheel& r, int panel, int placeholder) {
    if (!LoadSubPanel(r, panel, placeholder)) return 0;
    if (!LoadWheelLibrary(r)) return 0;
    if (OpenWheel(r) != 1) {
        r.opened.store(false);
        return 0;
    }
    // A wheel still turning reports kWheelMoving, not kWheelOk; the selector then keeps its own
    // value, and the wheel counts as open all the same.
    int slot = -1;
    if (r.entries.getPosition(r.wheelId.load(), &slot) == kWheelOk && r.slotSelector > 0)
        tk::SetCtrlVal(r.subPanel, r.slotSelector, slot);
    r.opened.store(true);
    return 1;
}

int OpenWheel(FilterWheel& r) {
    const WheelEntries& e = r.entries;
    if (!e.getNum) return 0;
    if (e.getNum() <= 0) {
        tk::MessagePopup(kProblemTitle, "Whell not found.\r\nPlease connect the whell");
        return 0;
    }
    int id = -1;
    const int found = e.getId(0, &id);
    r.wheelId.store(id);
    if (found != kWheelOk) {
        tk::MessagePopup(kProblemTitle, "Whell problem\r\nPlease check the whell.");
        return 0;
    }
    // The verdict comes from getProperty, called with the same id right after opening.
    e.open(id);
    EfwWheelProperty property{};
    const int status = e.getProperty(id, &property);
    if (status == kWheelOk) return 1;
    tk::MessagePopup(kProblemTitle, "Whell problem\r\nGetProperty.");
    char text[64];
    std::snprintf(text, sizeof text, "ID1=%d,Status=%d", id, status);
    tk::MessagePopup("", text);
    return 0;
}

// Commits arriving before the wheel is open are ignored, because the sub-panel is already visible
// by then.
int SlotHandler(int panel, int control, int event, void* data, int, int) {
    if (event != tk::EVENT_COMMIT || !data) return 0;
    FilterWheel& r = *static_cast<FilterWheel*>(data);
    if (!r.opened.load() || !r.entries.setPosition) return 0;
    int slot = 0;
    if (tk::GetCtrlVal(panel, control, slot) < 0) return 0;
    return r.entries.setPosition(r.wheelId.load(), slot) == kWheelOk ? 1 : 0;
}

void CloseFilterWheel(FilterWheel& r) {
    // The close call has to come before the reset, since the pointer leads into the library's
    // code. Clearing the entries makes later null checks hold once that code is unloaded.
    if (r.library && r.entries.close) r.entries.close(r.wheelId.load());
    r.opened.store(false);
    r.entries = WheelEntries{};
    r.library.reset();
}

// The result is dropped on purpose of the walk: binding continues with or without a wheel.
engine::Handover TakeWheelSpace(FilterWheel& r, int panel, int control) {
    OpenWheelPanel(r, panel, control);
    return engine::Handover::Continue;
}

}  // namespace accessories
