// The toolkit's model as front ends see it: copies of panel, control, graph
// and menu state taken under the model lock. Modules use toolkit.h instead.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panels/toolkit.h"

namespace tk {

struct ListItem {
    std::string label;
    Value value;
};

struct PlotState {
    int handle = 0;
    // Shared, never modified after publication: copies of a graph are cheap.
    std::shared_ptr<const std::vector<double>> x, y;
    std::string name;
    int color = 0xFFFFFF;
    int lineWidth = 1;
    bool visible = true;
};

struct AxisState {
    int mode = kAutoScale;
    double min = 0, max = 10;
    std::string name;
};

struct CursorState {
    int mode = 0;
    int color = 0xFFFF00;
    double x = 0, y = 0;
    bool visible = false;
};

struct GraphState {
    std::vector<PlotState> plots;  // in creation order
    AxisState xAxis, yAxis;
    std::vector<CursorState> cursors;  // index = cursor number - 1
    bool legendVisible = true;
    int nextPlot = 1;
    unsigned long long revision = 0;  // bumped on every change
};

struct ControlState {
    int id = 0;
    std::string name;
    Kind kind = Kind::Decoration;
    ValueType type = ValueType::Int;
    Value value = 0LL;  // for lists: unused, see items/index
    std::vector<ListItem> items;
    int index = -1;
    std::string label, onText, offText;
    int left = 0, top = 0, width = 0, height = 0;
    bool visible = true, dimmed = false, labelVisible = true;
    int color = -1, backColor = -1, onColor = -1, offColor = -1;
    int textPointSize = 0, labelPointSize = 0;
    bool hasRange = false;
    double min = 0, max = 0;
    int precision = -1;
    int shortcut = 0;
    int firstVisibleLine = 0;
    // Text boxes: `value` holds the text from byte `textHead` on; the bytes
    // before it are dropped lines not yet compacted away. `textLines` counts
    // the lines held, `textDropped` the bytes ever dropped from the front (the
    // held text starts there in the stream of everything appended), and
    // `textGeneration` changes when the text is replaced rather than appended.
    std::size_t textHead = 0;
    int textLines = 1;
    unsigned long long textDropped = 0;
    unsigned long long textGeneration = 0;
    CtrlCallback callback = nullptr;
    void* callbackData = nullptr;
    std::shared_ptr<GraphState> graph;  // graphs only (copied deep in snapshots)
    unsigned long long revision = 0;    // bumped on every change
    // The operator's changes of the value, counted in the step that makes them, and how many
    // of them the control's callback is still taking in (see SetCtrlValUnlessOperated).
    unsigned long long operatorEdits = 0;
    int operatorActing = 0;
    std::vector<std::weak_ptr<const std::function<void()>>> watches;  // see WatchCtrl
};

struct PanelState {
    int handle = 0;
    int parent = 0;
    std::string definition;  // file name as found
    int number = 0;
    std::string name, title;
    int left = 0, top = 0, width = 0, height = 0;
    bool visible = false;   // displayed
    bool popup = false;     // shown modally
    bool scaleOnResize = false;
    int menuBar = 0;
    PanelCallback callback = nullptr;
    void* callbackData = nullptr;
    std::vector<int> order;  // control ids in walking order
};

struct MenuItemState {
    int id = 0;
    std::string name, label;
    bool separator = false, checked = false, dimmed = false;
    MenuCallback callback = nullptr;
    void* callbackData = nullptr;
};

struct MenuState {
    int id = 0;
    std::string name, label;
    std::vector<MenuItemState> items;
};

struct MenuBarState {
    int handle = 0;
    int panel = 0;
    std::string name;
    std::vector<MenuState> menus;
};

// The most lines a text box holds; appending past it drops the oldest.
inline constexpr int kTextBoxLineLimit = 5000;

// Copies taken under the model lock; nullopt when the handle is gone.
std::optional<PanelState> SnapshotPanel(int panel);
// `withText` false leaves a text box's value empty: a view that follows the
// text reads what is new with ReadTextBoxTail instead of copying all of it.
std::optional<ControlState> SnapshotControl(int panel, int control, bool withText = true);

// What a text box holds past `since` (an offset in the stream of everything
// appended since the text was last replaced, `generation`). When the text was
// replaced meanwhile, or `since` lies in what was dropped, `text` is all that
// is held and `whole` is set.
struct TextBoxTail {
    unsigned long long generation = 0;
    unsigned long long end = 0;  // stream offset just past the text held
    bool whole = false;
    std::string text;
};
bool ReadTextBoxTail(int panel, int control, unsigned long long generation,
                     unsigned long long since, TextBoxTail& out);
std::optional<MenuBarState> SnapshotMenuBar(int menuBar);

// Front ends report the operator's view changes that are not commits (a
// scrolled text box, a resized window) without firing callbacks or notifying
// themselves back.
void FrontEndSetFirstVisibleLine(int panel, int control, int line);
void FrontEndSetPanelGeometry(int panel, int left, int top, int width, int height);

}  // namespace tk
