// What the engine needs of the modules above it: the log file and the time
// graph that replies feed, the port chooser that shows the link's state, the
// shell's message list and pop-up slot, and the accessories. The engine never
// includes those modules; the composition root (app/program.cpp) fills these
// interfaces, a test fills the members it needs with fakes, and an empty
// member leaves that behaviour out.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/reply.h"
#include "panels/toolkit.h"

namespace engine {

struct Binding;

// Replies on their way to the log file and the time graph (output thread),
// read once: the controls get the same fields and numbers.
struct ReplySinks {
    std::function<void(const Reply& reply)> logLine;
    std::function<void(const Reply& reply)> graphLine;
    // A "D" display's label names its graph channel (after a binding walk).
    std::function<void(const std::string& label, int channel)> nameGraphChannel;
};

// The operator's view of the link, kept by the port chooser.
struct LinkStatusView {
    // Any thread: red, green or blue on the chooser's status.
    std::function<void(int colour)> showStatus;
    // The product panel back to its full layout once the device identified itself.
    std::function<void()> restoreLayout;
    // The LED rows widened the product panel to this width.
    std::function<void(int width)> widenLayout;
    // Fills a port ring ("COM_POWER") with the ports the machine has.
    std::function<void(int panel, int control)> fillPortRing;
    // Fills a ring with the product list (the hardware dialog).
    std::function<void(int panel, int control)> fillProductRing;
    // The debug console's traffic display is gone with the secondary panel.
    std::function<void()> consoleClosed;
    // The "DEBUG_OPT" control's commit: the console's test sweep.
    std::function<int(Binding& binding, int panel, int control, int event)> debugOption;
};

// The shell's firmware message list and pop-up slot.
struct ShellServices {
    std::function<void(const std::string& message)> reportError;
    // Shows a stored dialog modally over `parent`.
    std::function<int(const std::string& file, int parent)> openPopup;
    // The pop-up's "EXIT_DIALOG" handler and its callback data (the pop-up's record).
    tk::CtrlCallback closePopup = nullptr;
    void* closePopupData = nullptr;
};

// The log module, as the recording of command lines uses it.
struct LogService {
    // Asks for a new "*.csv" file; 1 and the path when chosen.
    std::function<int(std::string& path)> chooseNewFile;
    // Appends a line to a recording file, after the date and time when stamped.
    std::function<void(const std::string& line, const std::string& path, bool stamped)> appendLine;
    std::function<void()> forgetFiles;
};

// The accessories the engine signals or closes with the link.
struct AccessoryLinks {
    // A spectrometer run waits for its command to have gone out.
    std::function<void()> commandSent;
    std::function<void()> closeScan;
    std::function<void()> stopSpectrum;
    std::function<void()> closeActiveSpectrum;
};

// The traffic as the script interface follows it (the control socket).
struct TrafficTaps {
    // A command line was written to the device; on the thread that wrote it.
    std::function<void(std::string_view line)> written;
    // A reply line the device sent, as the sinks get it (output thread).
    std::function<void(std::string_view line)> received;
};

// Whether the binding walk still classifies a control a module took over.
enum class Handover { Continue, Stop };

// Modules own the controls whose constant names carry their mark ("LGFIL",
// "GRAPH", "SCN_", ...): binding hands each such control to its owner, in the
// order the owners were registered.
class ControlOwners {
  public:
    enum class Match { Prefix, Anywhere };
    using Bind =
        std::function<Handover(Binding& binding, int panel, int control, const std::string& name)>;

    void Register(std::string mark, Match match, Bind bind);
    void Clear() { owners_.clear(); }
    // Hands the control to every owner whose mark it carries, until one stops
    // the walk. Stop when one did.
    Handover HandOver(Binding& binding, int panel, int control, const std::string& name) const;

  private:
    struct Owner {
        std::string mark;
        Match match;
        Bind bind;
    };
    std::vector<Owner> owners_;
};

// Everything above the engine that it reaches, in one place on its record.
struct Neighbours {
    ReplySinks replies;
    LinkStatusView link;
    ShellServices shell;
    LogService log;
    AccessoryLinks accessories;
    ControlOwners owners;
    TrafficTaps taps;
};

}  // namespace engine
