// Shared state of the toolkit's implementation files. Not for modules.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "panels/graph3d.h"
#include "panels/model.h"

namespace tk::detail {

struct Panel {
    PanelState state;
    std::map<int, ControlState> controls;
};

struct Model {
    // Recursive: a model operation may use another under the same lock.
    std::recursive_mutex mutex;
    std::map<int, Panel> panels;
    int nextPanel = 1;
    std::map<int, MenuBarState> menuBars;
    int nextMenuBar = 1;
    std::map<std::string, std::shared_ptr<const Definition>> definitions;  // by lower-case name
    std::map<std::string, CtrlCallback> namedCallbacks;
    std::map<std::pair<int, int>, std::shared_ptr<Graph3D>> graphs3d;
    int activePanel = 0;
    std::string definitionsFolder;
};

Model& M();
void Notify(const Change& change);

// Under the lock: null when missing.
Panel* FindPanel(int panel);
ControlState* FindControl(int panel, int control);

// Converts between the value forms; `precision` < 0 gives the natural form.
std::string ValueToText(const Value& v, int precision = -1);
long long ValueToInt(const Value& v);
double ValueToDouble(const Value& v);
// Brings v into the control's value type and range.
Value Coerce(const ControlState& c, const Value& v);

// A text box's bookkeeping after its whole value was set; a no-op for other kinds.
void TextReplaced(ControlState& c);

// The operator's change of a value (a text box's text replaced) or of a list's index, made,
// counted and marked as being taken in, in one step under the lock; OperatorActed ends the
// mark once the control's callback has run.
int OperatorSetsValue(int panel, int control, const Value& value);
int OperatorSetsIndex(int panel, int control, int index);
void OperatorActed(int panel, int control);

// Drops a panel's children, menu bar and 3D graphs under the lock; returns
// the handles removed, deepest first.
std::vector<int> RemovePanelTree(int panel);

}  // namespace tk::detail
