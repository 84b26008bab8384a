// Menu bars: loading onto a panel, walking, callbacks and check marks.
#include "panels/internal.h"

namespace tk {
using namespace detail;

namespace {

MenuBarState* FindBar(int menuBar) {
    auto it = M().menuBars.find(menuBar);
    return it == M().menuBars.end() ? nullptr : &it->second;
}

MenuState* FindMenu(MenuBarState& bar, int id) {
    for (auto& m : bar.menus)
        if (m.id == id) return &m;
    return nullptr;
}

// Walks the menus in bar order and then their items. `owner`, when given, is set only on a hit, so
// callers test the result before they read it.
MenuItemState* FindItem(MenuBarState& bar, int id, MenuState** owner = nullptr) {
    for (auto& m : bar.menus)
        for (auto& i : m.items)
            if (i.id == id) {
                if (owner) *owner = &m;
                return &i;
            }
    return nullptr;
}

}  // namespace

// Looks the definition up without holding the model lock, then takes the lock once to swap the bar
// in whole. Returns the new handle or an error code; `error` gets text for the two definition
// failures.
int LoadMenuBar(int panel, const std::string& file, int number, std::string* error) {
    if (!IsStarted()) return kErrNotStarted;
    if (!PanelExists(panel)) return kErrBadPanel;
    DefinitionResult r = FindDefinition(DefinitionsFolder(), file);
    if (!r.def) {
        if (error) *error = r.error;
        return kErrNoDefinition;
    }
    const MenuBarDef* md = r.def->menuBar(number);
    if (!md) {
        if (error) *error = r.def->fileName + ": no menu bar " + std::to_string(number);
        return kErrNoPanelInDefinition;
    }
    int handle;
    {
        std::lock_guard lock(M().mutex);
        // Looked up again, since the panel may have been discarded between the first check and
        // this lock.
        Panel* p = FindPanel(panel);
        if (!p) return kErrBadPanel;
        // A panel has one bar at a time: the old one goes, and its handle and item callbacks go
        // with it.
        if (p->state.menuBar) M().menuBars.erase(p->state.menuBar);
        handle = M().nextMenuBar++;
        MenuBarState& bar = M().menuBars[handle];
        bar.handle = handle;
        bar.panel = panel;
        bar.name = md->name;
        int next = 1;  // menus and items share one id space within the bar
        for (const auto& m : md->menus) {
            // Counting runs on through a menu's items: a first menu with two items takes ids 1, 2
            // and 3, and the next menu starts at 4.
            MenuState ms{next++, m.name, m.label, {}};
            for (const auto& i : m.items) {
                MenuItemState is;
                is.id = next++;
                is.name = i.name;
                is.label = i.label;
                // A separator is known by this exact, case-sensitive name. It still gets an id and
                // is walked like any other item.
                is.separator = i.name == "SEPARATOR";
                is.checked = i.checked;
                ms.items.push_back(std::move(is));
            }
            bar.menus.push_back(std::move(ms));
        }
        p->state.menuBar = handle;
    }
    Notify({Change::PanelChanged, panel, 0});
    return handle;
}

int DiscardMenuBar(int menuBar) {
    int panel = 0;
    {
        std::lock_guard lock(M().mutex);
        MenuBarState* bar = FindBar(menuBar);
        if (!bar) return kErrBadMenu;
        panel = bar->panel;
        // The panel's link is cleared only if it still names this bar, so another bar in its place
        // would stay attached.
        if (Panel* p = FindPanel(panel); p && p->state.menuBar == menuBar) p->state.menuBar = 0;
        M().menuBars.erase(menuBar);
    }
    if (panel) Notify({Change::PanelChanged, panel, 0});
    return kOk;
}

int GetPanelMenuBar(int panel) {
    std::lock_guard lock(M().mutex);
    Panel* p = FindPanel(panel);
    return p ? p->state.menuBar : 0;
}

int GetFirstMenu(int menuBar) {
    std::lock_guard lock(M().mutex);
    MenuBarState* bar = FindBar(menuBar);
    return bar && !bar->menus.empty() ? bar->menus.front().id : 0;
}

int GetNextMenu(int menuBar, int menu) {
    std::lock_guard lock(M().mutex);
    MenuBarState* bar = FindBar(menuBar);
    if (!bar) return 0;
    // Writing the bound as i + 1 keeps an empty bar from wrapping the unsigned size below zero.
    // The last menu has no successor and gives 0.
    for (std::size_t i = 0; i + 1 < bar->menus.size(); ++i)
        if (bar->menus[i].id == menu) return bar->menus[i + 1].id;
    return 0;
}

int GetFirstMenuItem(int menuBar, int menu) {
    std::lock_guard lock(M().mutex);
    MenuBarState* bar = FindBar(menuBar);
    if (!bar) return 0;
    MenuState* m = FindMenu(*bar, menu);
    return m && !m->items.empty() ? m->items.front().id : 0;
}

int GetNextMenuItem(int menuBar, int item) {
    std::lock_guard lock(M().mutex);
    MenuBarState* bar = FindBar(menuBar);
    if (!bar) return 0;
    MenuState* owner = nullptr;
    // The item's id alone finds its menu, and the walk then stays inside it: the last item gives
    // 0, not the first item of the next menu.
    if (!FindItem(*bar, item, &owner)) return 0;
    for (std::size_t i = 0; i + 1 < owner->items.size(); ++i)
        if (owner->items[i].id == item) return owner->items[i + 1].id;
    return 0;
}

std::string GetMenuConstantName(int menuBar, int menuOrItem) {
    std::lock_guard lock(M().mutex);
    MenuBarState* bar = FindBar(menuBar);
    if (!bar) return {};
    // Menu and item ids do not overlap within a bar, so trying menus first cannot hide an item.
    if (MenuState* m = FindMenu(*bar, menuOrItem)) return m->name;
    if (MenuItemState* i = FindItem(*bar, menuOrItem)) return i->name;
    return {};
}

std::string GetMenuLabel(int menuBar, int menuOrItem) {
    std::lock_guard lock(M().mutex);
    MenuBarState* bar = FindBar(menuBar);
    if (!bar) return {};
    if (MenuState* m = FindMenu(*bar, menuOrItem)) return m->label;
    if (MenuItemState* i = FindItem(*bar, menuOrItem)) return i->label;
    return {};
}

bool IsMenuSeparator(int menuBar, int item) {
    std::lock_guard lock(M().mutex);
    MenuBarState* bar = FindBar(menuBar);
    MenuItemState* i = bar ? FindItem(*bar, item) : nullptr;
    return i && i->separator;
}

namespace {

// Runs `f` on the item under the lock and announces the change once the lock is released. An
// unknown bar or item gives kErrBadMenu, with `f` not run and no notice sent.
template <typename F>
int MutateItem(int menuBar, int item, F f) {
    {
        std::lock_guard lock(M().mutex);
        MenuBarState* bar = FindBar(menuBar);
        if (!bar) return kErrBadMenu;
        MenuItemState* i = FindItem(*bar, item);
        if (!i) return kErrBadMenu;
        f(*i);
    }
    Notify({Change::MenuChanged, 0, menuBar});
    return kOk;
}

}  // namespace

// Function and data are set in one locked step, so no snapshot pairs a new function with old data.
int InstallMenuCallback(int menuBar, int item, MenuCallback fn, void* data) {
    return MutateItem(menuBar, item, [&](MenuItemState& i) {
        i.callback = fn;
        i.callbackData = data;
    });
}

int SetMenuItemChecked(int menuBar, int item, bool checked) {
    return MutateItem(menuBar, item, [&](MenuItemState& i) { i.checked = checked; });
}

bool GetMenuItemChecked(int menuBar, int item) {
    std::lock_guard lock(M().mutex);
    MenuBarState* bar = FindBar(menuBar);
    MenuItemState* i = bar ? FindItem(*bar, item) : nullptr;
    return i && i->checked;
}

int SetMenuItemDimmed(int menuBar, int item, bool dimmed) {
    return MutateItem(menuBar, item, [&](MenuItemState& i) { i.dimmed = dimmed; });
}

std::optional<MenuBarState> SnapshotMenuBar(int menuBar) {
    std::lock_guard lock(M().mutex);
    MenuBarState* bar = FindBar(menuBar);
    if (!bar) return std::nullopt;
    // Copied before the lock is released, so the caller can walk it freely while the model
    // changes.
    return *bar;
}

}  // namespace tk
