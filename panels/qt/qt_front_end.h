// The Qt Widgets front end of the panel toolkit.
#pragma once

#include <memory>

#include "panels/toolkit.h"

class QWidget;

namespace tk {

// Creates the front end (and the QApplication when there is none yet) on the
// calling thread, which becomes the GUI thread. argc/argv must outlive it.
std::unique_ptr<FrontEnd> MakeQtFrontEnd(int& argc, char** argv);

namespace qt {

// The widgets the running Qt front end shows; nullptr when there is none (or
// the front end is not the Qt one). For the screenshot tool and GUI tests.
QWidget* PanelWidget(int panel);  // the window, or the widget of a child panel
QWidget* ControlWidget(int panel, int control);
QWidget* ControlCaption(int panel, int control);
// The help window once help has been shown, else nullptr.
QWidget* HelpWindow();

// Applies every pending model change at once, graphs included (GUI thread).
void Flush();
// Lets the text cursor rest at once, as it does after a while without a key,
// a click or the wheel: shown, not blinking, until the next one (GUI thread).
void RestTextCursor();

}  // namespace qt
}  // namespace tk
