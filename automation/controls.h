// The bound panels' controls as scripts reach them: found by constant name,
// described, read, and the change a request asks for decided the way the
// window decides an operator's input (range, decimals, items, dimmed).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/request.h"
#include "panels/model.h"

namespace automation {

struct ControlRef {
    int panel = 0;
    int control = 0;
    explicit operator bool() const { return panel > 0 && control > 0; }
};

// Whether scripts see the control at all: shown to the operator and holding a
// value (not a decoration, graph, picture, splitter or 3D container).
bool Reachable(const tk::ControlState& c);

// The first reachable control of that exact constant name on the panels, in
// the panels' order; a null reference when none has it.
ControlRef FindControl(const std::vector<int>& panels, std::string_view name);

// The control's value as GET gives it, before escaping.
std::string ValueText(const tk::ControlState& c);

// One CONTROLS? line (without its LF).
std::string DescribeControl(const tk::ControlState& c);

// Every line of a CONTROLS? reply: "OK n", the controls, "END" (each with its LF).
std::string DescribeControls(const std::vector<int>& panels);

// What SET or PRESS does to a control, decided before anything changes.
struct Decision {
    enum class Act { Refuse, SetValue, SetIndex, Press } act = Act::Refuse;
    tk::Value value;
    int index = -1;
    Refusal refusal;
};

// SET: the value text (unescaped) read as the control's kind takes it.
Decision DecideSet(const tk::ControlState& c, const std::string& text);
// PRESS: a command button is pressed, a toggle flips.
Decision DecidePress(const tk::ControlState& c);

// LOG START's name: a plain file name, nothing that leads elsewhere.
bool IsPlainFileName(std::string_view name);

}  // namespace automation
