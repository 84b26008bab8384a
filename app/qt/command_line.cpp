/*
 * Turns the program's arguments into a CommandLine and makes the texts that go with it.
 * ParseCommandLine and HelpText register the same Options through Describe, so the help lists just
 * what the parser accepts. The panel table is the one list of simulator profiles: the --simulate
 * help, the check of the name and the panel lookup all read it. Nothing here prints or ends the
 * process; results go back as values.
 */
#include "app/qt/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <array>
#include <string_view>
#include <utility>

#include "qnl_version.h"

namespace app::desktop {

namespace {

// The simulator's profiles with a product panel of their own.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kSimulatedPanels{{
    {"dinamic", "DINAMIC_LEDS.uir"},
    {"dovra", "DOVRA_WORK.uir"},
    {"korvalis", "KORVALIS.uir"},
    {"marvoth", "MARVOTH-02-USB.uir"},
    {"pelar", "PELAR.uir"},
    {"vantor", "VANTOR.uir"},
}};

QString ProfileNames() {
    QStringList names;
    // The length goes along because a string_view promises no terminating null.
    for (const auto& [profile, panel] : kSimulatedPanels)
        names << QString::fromUtf8(profile.data(), static_cast<int>(profile.size()));
    return names.join(QStringLiteral(", "));
}

// An option with a value name ("FILE", "PATH", "PROFILE") takes a value; the others are switches,
// read with isSet alone.
struct Options {
    QCommandLineOption help{{"h", "help"}, "Show this help and exit."};
    QCommandLineOption version{{"v", "version"}, "Show the program's version and exit."};
    QCommandLineOption config{
        "config",
        "Use FILE as the configuration. Without it the program uses QNL_Config.ini beside "
        "its executable when there is one (a portable folder), else "
        "$XDG_CONFIG_HOME/qnl/QNL_Config.ini (~/.config/qnl/QNL_Config.ini).",
        "FILE"};
    QCommandLineOption port{"port",
                            "Open the serial device at PATH at start, for this run only, on the "
                            "configured product panel (the multi-LED panel when none is chosen "
                            "yet): a quick try without the product dialog.",
                            "PATH"};
    QCommandLineOption simulate{"simulate",
                                "Start the device simulator qnl-devsim on a private terminal and "
                                "connect to it: a demo without hardware. PROFILE is one of: " +
                                    ProfileNames() + ".",
                                "PROFILE"};
    QCommandLineOption listen{"listen",
                              "Let scripts drive the program through its control socket, for this "
                              "run (Options > Allow Scripts turns it on for good)."};
    QCommandLineOption controlPath{"control-path",
                                   "Print the path of the control socket scripts connect to for "
                                   "the configuration, and exit."};
};

// An option added to Options must join this list too, or the parser rejects it as unknown.
void Describe(QCommandLineParser& parser, const Options& o) {
    parser.setApplicationDescription(
        "Controls multi-LED light sources over a USB-serial port: switch LEDs, set power, pulse "
        "and stabilisation modes, read sensors, log to CSV and watch live graphs.");
    parser.addOptions({o.help, o.version, o.config, o.port, o.simulate, o.listen, o.controlPath});
}

}  // namespace

// The order matters little: a line parsed to Action::Run never has both a profile and a port.
std::string DeviceAsked(const CommandLine& line) {
    if (!line.profile.empty()) return "--simulate " + line.profile;
    if (!line.port.empty()) return "--port " + line.port;
    return {};
}

// The match is exact, case included: "dovra" gives "DOVRA_WORK.uir", "Dovra" gives "".
// ParseCommandLine takes "" as an unknown profile, so each row of the table needs a panel.
std::string SimulatedPanel(const std::string& profile) {
    for (const auto& [name, panel] : kSimulatedPanels)
        if (name == profile) return std::string(panel);
    return {};
}

std::string VersionText() {
    // The + 0 keeps the expression valid when QNL_VERSION_TWEAK is defined as nothing; the fourth
    // number is then 0.
    return "qnl " + std::to_string(QNL_VERSION_MAJOR) + "." + std::to_string(QNL_VERSION_MINOR) +
           "." + std::to_string(QNL_VERSION_PATCH) + "." + std::to_string(QNL_VERSION_TWEAK + 0);
}

// Written by hand, so a change to Options has to be repeated here.
std::string UsageText() {
    return "Usage: qnl [--config FILE] [--port PATH | --simulate PROFILE] [--listen]\n"
           "       qnl [--config FILE] --control-path\n"
           "       qnl --help | --version\n"
           "Try 'qnl --help' for more information.\n";
}

std::string HelpText() {
    QCommandLineParser parser;
    const Options options;
    Describe(parser, options);
    // Without a running application the parser names no executable.
    QString text = parser.helpText();
    text.replace(QStringLiteral("<executable_name>"), QStringLiteral("qnl"));
    return text.toStdString() +
           "\nFiles:\n"
           "  A folder whose executable has a QNL_Config.ini beside it is portable: the\n"
           "  configuration, the panel definitions and the data/ folder all stay there.\n"
           "  Otherwise the configuration is $XDG_CONFIG_HOME/qnl/QNL_Config.ini (made from\n"
           "  the shipped default on first start), the panel definitions come from\n"
           "  <prefix>/share/qnl/definitions and recordings go to $XDG_DATA_HOME/qnl/data.\n"
           "\nExit status:\n"
           "  0 when the program ends, or when it is already running on the same\n"
           "  configuration (its window is raised instead, and says so when this start\n"
           "  asked for another --port or --simulate); 1 when it cannot start;\n"
           "  2 for a command line it does not understand.\n";
}

// The order of the checks decides which answer wins: an unknown option beats --help, but "qnl
// --help extra" still shows the help, since stray arguments are looked at later.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    QCommandLineParser parser;
    const Options o;
    Describe(parser, o);
    QStringList list;
    // Arguments come in the locale's encoding; toStdString below gives them back as UTF-8.
    for (const auto& a : args) list << QString::fromLocal8Bit(a.c_str());
    CommandLine line;
    // Returns a copy of the line, with whatever fields were filled before the problem was found.
    auto usage = [&](const QString& problem) {
        line.action = CommandLine::Action::Usage;
        line.problem = problem.toStdString();
        return line;
    };
    // parse() only reports a problem, where process() would print it and exit by itself.
    if (!parser.parse(list)) return usage(parser.errorText());
    if (parser.isSet(o.help)) {
        line.action = CommandLine::Action::Help;
        return line;
    }
    if (parser.isSet(o.version)) {
        line.action = CommandLine::Action::Version;
        return line;
    }
    if (!parser.positionalArguments().isEmpty())
        return usage("Unexpected argument '" + parser.positionalArguments().first() + "'.");
    line.configFile = parser.value(o.config).toStdString();
    line.port = parser.value(o.port).toStdString();
    line.profile = parser.value(o.simulate).toStdString();
    line.listen = parser.isSet(o.listen);
    // parse() refuses a missing value but lets an empty one through, as in "--config=". Checked
    // before --control-path, whose answer depends on the configuration.
    if (parser.isSet(o.config) && line.configFile.empty()) return usage("--config needs a FILE.");
    // Returns ahead of the device checks, so --port and --simulate are not judged when only the
    // socket's path is wanted.
    if (parser.isSet(o.controlPath)) {
        line.action = CommandLine::Action::ControlPath;
        return line;
    }
    if (parser.isSet(o.port) && line.port.empty()) return usage("--port needs a PATH.");
    if (parser.isSet(o.port) && parser.isSet(o.simulate))
        return usage("--port and --simulate each choose the device; give one of them.");
    // An empty profile ends here too, because no row of the table matches it.
    if (parser.isSet(o.simulate) && SimulatedPanel(line.profile).empty())
        return usage("Unknown profile '" + parser.value(o.simulate) + "': use one of " +
                     ProfileNames() + ".");
    return line;
}

}  // namespace app::desktop
