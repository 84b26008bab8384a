// The program's command line. Its help text is also the man page's source.
#pragma once

#include <string>
#include <vector>

namespace app::desktop {

struct CommandLine {
    enum class Action { Run, Help, Version, Usage, ControlPath } action = Action::Run;
    std::string configFile;  // --config
    std::string port;        // --port
    std::string profile;     // --simulate
    bool listen = false;     // --listen: scripts may connect, this run
    std::string problem;     // Usage: what was wrong
};

// `args` with the program name first.
CommandLine ParseCommandLine(const std::vector<std::string>& args);
std::string HelpText();
// The short form shown with a command line that is not understood.
std::string UsageText();
std::string VersionText();  // "qnl 1.2.3.4"

// The device this start asks for, as the options say it: "--simulate dovra",
// "--port /dev/ttyUSB1"; "" when it asks for none (the configured port).
std::string DeviceAsked(const CommandLine& line);

// The product panel that goes with a simulator profile; "" for none.
std::string SimulatedPanel(const std::string& profile);

}  // namespace app::desktop
