// The application shell: start-up, main loop and shutdown, and the small
// loading wrappers every module uses.
#pragma once

#include <memory>
#include <string>

#include "panels/toolkit.h"

struct StartOptions {
    // The real program ends its event loop on SIGINT and SIGTERM, as the close
    // box does, so the device gets its closing commands.
    bool handleSignals = false;
};

// The whole program on the given front end: start-up, the event loop until the
// operator quits, shutdown. Returns 0 in every case, as the program's exit status.
int RunProgram(std::unique_ptr<tk::FrontEnd> frontEnd, const StartOptions& options = {});

// The program's file version, from the build.
std::string ProgramVersionText();  // " - 1.2.3.4"

// Loads panel `number` of a definition as a child of `parent` (0: top-level);
// the handle or a negative value. `error` gets "<file>: <fault>".
int LoadPanelGlobalM(const std::string& file, int parent, int number, std::string* error = nullptr);
// Loads menu bar `number` of a definition onto the panel; its handle or a negative value.
int LoadMenuGlobal(int panel, const std::string& file, int number);

// Control callbacks.
int ExitCallBak(int panel, int control, int event, void* data, int eventData1, int eventData2);
int Main_COMSELECT(int panel, int control, int event, void* data, int eventData1, int eventData2);
int Main_panelCB(int panel, int control, int event, void* data, int eventData1, int eventData2);

// The simple port-selection ring of a start panel that carries its own "PORTCOMBO" ring.
void MoveCOmboSmall(int panel, int control);
void InputComboValues(int panel, int control);
void RestoreAll(int panel);

// Fills a ring with the product list of section "PRODUCT_NAME".
void ComboProductNumber_InitCombo(int panel, int control);

// Saved geometry of the simple port-selection ring.
extern int ControlCombo, PanalY, PanelX, ComboXLeft, ComboYLeft, ComboWidth, ComboHeight;
