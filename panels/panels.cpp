// Panels: loading from definitions, display, attributes, walking controls.
#include <algorithm>
#include <cctype>

#include "panels/internal.h"

namespace tk {
using namespace detail;

namespace {

std::string Lower(std::string s) {
    // The unsigned char parameter matters: passing tolower a negative char is undefined, and bytes
    // above 127 are negative where char is signed.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Default sizes for controls whose definition gives none.
void DefaultSize(ControlState& c) {
    // Each dimension is filled on its own: a graph defined 300 wide with no height becomes 300 by
    // 250. Zero and negative both count as not given.
    if (c.width > 0 && c.height > 0) return;
    int w = 100, h = 24;
    switch (c.kind) {
        case Kind::TextBox: w = 200, h = 80; break;
        case Kind::Graph: w = 400, h = 250; break;
        case Kind::Led: w = 16, h = 16; break;
        case Kind::Slide: w = 150, h = 40; break;
        case Kind::CheckBox: w = 150, h = 22; break;
        default: break;
    }
    if (c.width <= 0) c.width = w;
    if (c.height <= 0) c.height = h;
}

// Call under the lock, as it reads namedCallbacks. The order counts: type, range and items are in
// place before Coerce, and the value before TextReplaced.
ControlState FromDef(const ControlDef& d) {
    ControlState c;
    c.id = d.id;
    c.name = d.name;
    c.kind = d.kind;
    c.type = d.type;
    c.label = d.label;
    c.onText = d.onText;
    c.offText = d.offText;
    c.left = d.left;
    c.top = d.top;
    c.width = d.width;
    c.height = d.height;
    c.visible = !d.hidden;
    c.dimmed = d.dimmed;
    c.labelVisible = d.labelVisible;
    c.color = d.color;
    c.backColor = d.backColor;
    c.onColor = d.onColor;
    c.offColor = d.offColor;
    c.textPointSize = d.fontSize;
    c.hasRange = d.hasRange;
    c.min = d.min;
    c.max = d.max;
    c.precision = d.precision;
    c.shortcut = d.shortcut;
    for (const auto& i : d.items) c.items.push_back({i.label, i.value});
    c.index = d.index;
    c.value = Coerce(c, d.defaultValue);
    if (c.kind == Kind::Graph) c.graph = std::make_shared<GraphState>();
    if (!d.callback.empty()) {
        // A name is resolved once, here: a callback registered after the panel is loaded is not
        // picked up, and an unknown name leaves the control without one.
        auto it = M().namedCallbacks.find(d.callback);
        if (it != M().namedCallbacks.end()) c.callback = it->second;
    }
    DefaultSize(c);
    TextReplaced(c);
    return c;
}

}  // namespace

namespace detail {

Panel* FindPanel(int panel) {
    auto it = M().panels.find(panel);
    return it == M().panels.end() ? nullptr : &it->second;
}

ControlState* FindControl(int panel, int control) {
    Panel* p = FindPanel(panel);
    if (!p) return nullptr;
    auto it = p->controls.find(control);
    return it == p->controls.end() ? nullptr : &it->second;
}

// Children go first at each level: for panel 1 with child 2 and grandchild 3 the result is 3, 2,
// 1. The caller holds the lock and sends the notifications.
std::vector<int> RemovePanelTree(int panel) {
    std::vector<int> removed;
    std::vector<int> children;
    // Handles are collected before any removal, because the recursive calls erase from the map
    // being walked here.
    for (const auto& [h, p] : M().panels)
        if (p.state.parent == panel) children.push_back(h);
    for (int child : children) {
        auto sub = RemovePanelTree(child);
        removed.insert(removed.end(), sub.begin(), sub.end());
    }
    if (Panel* p = FindPanel(panel)) {
        if (p->state.menuBar) M().menuBars.erase(p->state.menuBar);
        // The key's first half is the panel handle. erase returns the next iterator, so the loop
        // goes on without touching the erased one.
        for (auto it = M().graphs3d.begin(); it != M().graphs3d.end();)
            it = it->first.first == panel ? M().graphs3d.erase(it) : std::next(it);
        M().panels.erase(panel);
        if (M().activePanel == panel) M().activePanel = 0;
        removed.push_back(panel);
    }
    return removed;
}

}  // namespace detail

void RegisterCallbackName(const std::string& name, CtrlCallback fn) {
    std::lock_guard lock(M().mutex);
    M().namedCallbacks[name] = fn;
}

// Works in three stages: find the definition, in the cache or the folder; pick the panel in it;
// build the state under the lock. This function does not hold the lock while the folder is
// searched. Returns the new handle or an error code.
int LoadPanel(int parent, const std::string& file, int number, std::string* error) {
    if (!IsStarted()) {
        if (error) *error = file + ": the panel toolkit is not started";
        return kErrNotStarted;
    }
    std::shared_ptr<const Definition> def;
    {
        std::lock_guard lock(M().mutex);
        if (parent != 0 && !FindPanel(parent)) {
            if (error) *error = file + ": parent panel " + std::to_string(parent) + " is gone";
            return kErrBadPanel;
        }
        // The cache is keyed by the file name as asked for, in lower case, so differently cased
        // spellings share an entry.
        auto it = M().definitions.find(Lower(file));
        if (it != M().definitions.end()) def = it->second;
    }
    if (!def) {
        DefinitionResult r = FindDefinition(DefinitionsFolder(), file);
        if (!r.def) {
            if (error) *error = r.error;
            return kErrNoDefinition;
        }
        def = r.def;
        std::lock_guard lock(M().mutex);
        // Stored only on success, so a failed lookup is tried again on the next load. Two threads
        // loading the same file may both get here; the later entry replaces the earlier, and each
        // keeps its own definition alive through its shared_ptr.
        M().definitions[Lower(file)] = def;
    }
    const PanelDef* pd = def->panel(number);
    if (!pd) {
        if (error) *error = def->fileName + ": no panel " + std::to_string(number);
        return kErrNoPanelInDefinition;
    }
    int handle;
    {
        std::lock_guard lock(M().mutex);
        // The parent may have been discarded while the lock was free.
        if (parent != 0 && !FindPanel(parent)) return kErrBadPanel;
        handle = M().nextPanel++;
        Panel& p = M().panels[handle];
        p.state.handle = handle;
        p.state.parent = parent;
        p.state.definition = def->fileName;
        p.state.number = number;
        p.state.name = pd->name;
        p.state.title = pd->title;
        p.state.width = pd->width;
        p.state.height = pd->height;
        p.state.scaleOnResize = pd->scaleOnResize;
        if (parent == 0) {
            // Cascade new windows so they do not hide each other exactly.
            const int n = static_cast<int>(M().panels.size() % 8);
            // The new panel is already counted in n, and so are child panels: with one panel the
            // window goes to 104, 84, and with eight n is 0 and it goes to 80, 60.
            p.state.left = 80 + 24 * n;
            p.state.top = 60 + 24 * n;
        }
        // `order` keeps the definition's sequence, which the map, sorted by id, would lose.
        for (const auto& cd : pd->controls) {
            p.controls[cd.id] = FromDef(cd);
            p.state.order.push_back(cd.id);
        }
    }
    Notify({Change::PanelCreated, handle, 0});
    return handle;
}

int DiscardPanel(int panel) {
    std::vector<int> removed;
    {
        std::lock_guard lock(M().mutex);
        if (!FindPanel(panel)) return kErrBadPanel;
        removed = RemovePanelTree(panel);
    }
    // Sent once the whole tree is gone and the lock is released, so a listener that looks these
    // handles up finds nothing.
    for (int h : removed) Notify({Change::PanelDiscarded, h, 0});
    return kOk;
}

namespace {

// Shared by the four calls below. Both flags are written each time, so displaying a panel that was
// a popup turns it into an ordinary one.
int SetPanelFlag(int panel, bool visible, bool popup) {
    {
        std::lock_guard lock(M().mutex);
        Panel* p = FindPanel(panel);
        if (!p) return kErrBadPanel;
        p->state.visible = visible;
        p->state.popup = popup;
        // Only a top-level panel becomes active by being shown; a child leaves the active panel as
        // it was.
        if (visible && p->state.parent == 0) M().activePanel = panel;
    }
    Notify({Change::PanelChanged, panel, 0});
    return kOk;
}

}  // namespace

int DisplayPanel(int panel) { return SetPanelFlag(panel, true, false); }
int HidePanel(int panel) { return SetPanelFlag(panel, false, false); }
int InstallPopup(int panel) { return SetPanelFlag(panel, true, true); }
int RemovePopup(int panel) { return SetPanelFlag(panel, false, false); }

int SetActivePanel(int panel) {
    {
        std::lock_guard lock(M().mutex);
        if (!FindPanel(panel)) return kErrBadPanel;
        M().activePanel = panel;
    }
    Notify({Change::ActivePanel, panel, 0});
    return kOk;
}

int GetActivePanel() {
    std::lock_guard lock(M().mutex);
    return M().activePanel;
}

int GetPanelParent(int panel) {
    std::lock_guard lock(M().mutex);
    Panel* p = FindPanel(panel);
    return p ? p->state.parent : kErrBadPanel;
}

bool PanelExists(int panel) {
    std::lock_guard lock(M().mutex);
    return FindPanel(panel) != nullptr;
}

std::vector<int> TopLevelPanels() {
    std::lock_guard lock(M().mutex);
    std::vector<int> out;
    for (const auto& [h, p] : M().panels)
        if (p.state.parent == 0) out.push_back(h);
    return out;
}

std::vector<int> ChildPanels(int panel) {
    std::lock_guard lock(M().mutex);
    std::vector<int> out;
    for (const auto& [h, p] : M().panels)
        if (p.state.parent == panel) out.push_back(h);
    return out;
}

int InstallPanelCallback(int panel, PanelCallback fn, void* data) {
    std::lock_guard lock(M().mutex);
    Panel* p = FindPanel(panel);
    if (!p) return kErrBadPanel;
    p->state.callback = fn;
    p->state.callbackData = data;
    return kOk;
}

int GetPanelCallback(int panel, PanelCallback& fn, void*& data) {
    std::lock_guard lock(M().mutex);
    Panel* p = FindPanel(panel);
    if (!p) return kErrBadPanel;
    fn = p->state.callback;
    data = p->state.callbackData;
    return kOk;
}

// Each failure returns from inside the locked block, before Notify, so front ends hear only of
// attributes that were accepted.
int SetPanelAttribute(int panel, Attr attr, const AttrValue& value) {
    {
        std::lock_guard lock(M().mutex);
        Panel* p = FindPanel(panel);
        if (!p) return kErrBadPanel;
        PanelState& s = p->state;
        const long long i = ValueToInt(value);
        switch (attr) {
            case Attr::Left: s.left = static_cast<int>(i); break;
            case Attr::Top: s.top = static_cast<int>(i); break;
            case Attr::Width:
                if (i <= 0) return kErrBadAttribute;
                s.width = static_cast<int>(i);
                break;
            case Attr::Height:
                if (i <= 0) return kErrBadAttribute;
                s.height = static_cast<int>(i);
                break;
            case Attr::Visible: s.visible = i != 0; break;
            case Attr::Title: s.title = ValueToText(value); break;
            case Attr::ScaleContentsOnResize: s.scaleOnResize = i != 0; break;
            default: return kErrBadAttribute;
        }
    }
    Notify({Change::PanelChanged, panel, 0});
    return kOk;
}

// Flags are widened to long long, so they read as 0 or 1. The constant name and the active state
// can be read here but are not accepted by SetPanelAttribute.
int GetPanelAttribute(int panel, Attr attr, AttrValue& value) {
    std::lock_guard lock(M().mutex);
    Panel* p = FindPanel(panel);
    if (!p) return kErrBadPanel;
    const PanelState& s = p->state;
    switch (attr) {
        case Attr::Left: value = static_cast<long long>(s.left); break;
        case Attr::Top: value = static_cast<long long>(s.top); break;
        case Attr::Width: value = static_cast<long long>(s.width); break;
        case Attr::Height: value = static_cast<long long>(s.height); break;
        case Attr::Visible: value = static_cast<long long>(s.visible); break;
        case Attr::Title: value = s.title; break;
        case Attr::ScaleContentsOnResize: value = static_cast<long long>(s.scaleOnResize); break;
        case Attr::PanelConstantName: value = s.name; break;
        case Attr::Active: value = static_cast<long long>(M().activePanel == panel); break;
        default: return kErrBadAttribute;
    }
    return kOk;
}

long long GetPanelAttrInt(int panel, Attr attr) {
    AttrValue v;
    // A missing panel or unknown attribute reads as 0, which the caller cannot tell from a true 0.
    return GetPanelAttribute(panel, attr, v) == kOk ? ValueToInt(v) : 0;
}

std::string GetPanelAttrText(int panel, Attr attr) {
    AttrValue v;
    return GetPanelAttribute(panel, attr, v) == kOk ? ValueToText(v) : std::string();
}

int GetFirstCtrl(int panel) {
    std::lock_guard lock(M().mutex);
    Panel* p = FindPanel(panel);
    return p && !p->state.order.empty() ? p->state.order.front() : 0;
}

int GetNextCtrl(int panel, int control) {
    std::lock_guard lock(M().mutex);
    Panel* p = FindPanel(panel);
    if (!p) return 0;
    auto& order = p->state.order;
    auto it = std::find(order.begin(), order.end(), control);
    // ++it runs only once the control is known to be in the list, so end() is not advanced. Both
    // an unknown control and the last one give 0.
    if (it == order.end() || ++it == order.end()) return 0;
    return *it;
}

std::vector<int> ControlIds(int panel) {
    std::lock_guard lock(M().mutex);
    Panel* p = FindPanel(panel);
    return p ? p->state.order : std::vector<int>{};
}

// Ignores case. Where names repeat, the first in walking order wins. Errors come back in the same
// int as ids.
int GetCtrlByName(int panel, const std::string& constantName) {
    std::lock_guard lock(M().mutex);
    Panel* p = FindPanel(panel);
    if (!p) return kErrBadPanel;
    const std::string wanted = Lower(constantName);
    for (int id : p->state.order)
        if (Lower(p->controls[id].name) == wanted) return id;
    return kErrBadControl;
}

std::string GetCtrlConstantName(int panel, int control) {
    std::lock_guard lock(M().mutex);
    ControlState* c = FindControl(panel, control);
    return c ? c->name : std::string();
}

bool ControlExists(int panel, int control) {
    std::lock_guard lock(M().mutex);
    return FindControl(panel, control) != nullptr;
}

std::optional<PanelState> SnapshotPanel(int panel) {
    std::lock_guard lock(M().mutex);
    Panel* p = FindPanel(panel);
    if (!p) return std::nullopt;
    return p->state;
}

std::optional<ControlState> SnapshotControl(int panel, int control, bool withText) {
    std::lock_guard lock(M().mutex);
    ControlState* c = FindControl(panel, control);
    if (!c) return std::nullopt;
    if (c->kind == Kind::TextBox) {
        // The value alone is what grows; everything else is copied as for any control.
        Value text = std::move(c->value);
        // A moved-from string has no specified content, so it is set empty before the copy. The
        // text is put back under the same lock, and no other locked reader sees the gap.
        c->value = std::string();
        ControlState copy = *c;
        c->value = std::move(text);
        if (withText) {
            const auto* s = std::get_if<std::string>(&c->value);
            // Only the live text is copied: with textHead 100 and 350 bytes stored, the copy gets
            // 250. min keeps the start within the string, as a larger one would throw.
            copy.value = s ? std::string(*s, std::min(c->textHead, s->size())) : c->value;
        }
        copy.textHead = 0;
        return copy;
    }
    ControlState copy = *c;
    // Copying the state copied only the pointer to the graph. This gives the snapshot its own
    // plots and axes, while the sample vectors stay shared.
    if (c->graph) copy.graph = std::make_shared<GraphState>(*c->graph);
    return copy;
}

void FrontEndSetPanelGeometry(int panel, int left, int top, int width, int height) {
    std::lock_guard lock(M().mutex);
    if (Panel* p = FindPanel(panel)) {
        p->state.left = left;
        p->state.top = top;
        // A size of zero or less keeps the old one, while a position is taken as it is, negative
        // included.
        if (width > 0) p->state.width = width;
        if (height > 0) p->state.height = height;
    }
}

}  // namespace tk
