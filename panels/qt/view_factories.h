// Factories of the per-kind control views, one per source file.
#pragma once

#include "panels/qt/control_view.h"

namespace tk::qtfe {

// Kinds the operator changes (entry fields, choices, buttons); nullptr for others.
ControlView* MakeInputView(int panel, const ControlState& s, QWidget* content);
// Graph controls.
ControlView* MakeGraphView(int panel, const ControlState& s, QWidget* content);
// ActiveX containers: the 3D graph (Qt DataVisualization).
ControlView* MakeGraph3DView(int panel, const ControlState& s, QWidget* content);

}  // namespace tk::qtfe
