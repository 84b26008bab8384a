// What the script interface needs of the rest of the program. The composition
// root (app/program.cpp, WireAutomation) fills it; tests fill it with fakes. An
// empty member leaves that part out (its requests get "ERR failed").
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "panels/toolkit.h"

namespace automation {

struct StatusFacts {
    bool connected = false;
    std::string port;      // the serial device's path; "" when no port is open
    std::string product;   // the product's name; "" when not known
    int code = -1;         // the product code the device reported
    std::string panel;     // the main panel's definition file
    std::string firmware;  // "" until the device told it
};

struct Services {
    // ---- any thread ----
    std::function<StatusFacts()> status;
    // The bound panels: the main panel, then an open dialog (0 when none).
    std::function<std::vector<int>()> boundPanels;
    // Runs `fn` on the user-interface thread, soon, in order; false when it cannot.
    std::function<bool(std::function<void()> fn)> onUi;
    // Whether the interface is on and how many scripts are connected, for the window.
    std::function<void(bool on, int scripts)> showState;
    // Why the interface could not start, for the operator.
    std::function<void(const std::string& text)> reportProblem;

    // ---- user-interface thread ----
    // The operator's commit: the value set, then the control's callback.
    std::function<void(int panel, int control, const tk::Value& value)> setValue;
    std::function<void(int panel, int control, int index)> setIndex;
    std::function<void(int panel, int control)> press;
    // The letter of the command line that carries the control's value; 0 when none does.
    std::function<char(int panel, int control)> commandLetter;
    // Starts the data log in the file of that plain name inside the data folder:
    // the whole path, or "" with the reason in `why`.
    std::function<std::string(const std::string& name, std::string& why)> logStart;
    std::function<void()> logStop;
    // Sends the device its closing lines off the user-interface thread; `done`
    // gets false when no device is connected.
    std::function<void(std::function<void(bool sent)> done)> dark;
    // Ends the program as File -> Exit does.
    std::function<void()> quit;
};

}  // namespace automation
