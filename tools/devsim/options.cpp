/*
 * Reads the command line into Options and turns those into the DeviceConfig that the simulated
 * device is built from. parseOptions() checks each value by itself, while makeDeviceConfig() looks
 * up the profile and lays the overrides on top of it, so it has to run second. Functions that can
 * fail return an error text, which is empty on success.
 */
#include "tools/devsim/options.h"

#include <algorithm>
#include <cstdio>

#include "tools/devsim/text.h"

namespace devsim {
namespace {

// Bounds are inclusive. `out` changes only on success, and the message begins with the option's
// name so that it can be shown as it is.
std::string number(const std::string& name, const std::string& text, double low, double high,
                   double& out) {
    const auto v = toDouble(text);
    if (!v || *v < low || *v > high) {
        char message[160];
        std::snprintf(message, sizeof message, "%s: expected a number from %g to %g", name.c_str(),
                      low, high);
        return message;
    }
    out = *v;
    return {};
}

// The same contract as number(), for options that take no fraction.
std::string whole(const std::string& name, const std::string& text, long low, long high,
                  long& out) {
    const auto v = toLong(text);
    if (!v || *v < low || *v > high)
        return name + ": expected a whole number from " + std::to_string(low) + " to " +
               std::to_string(high);
    out = *v;
    return {};
}

}  // namespace

std::string usage() {
    return "usage: qnl-devsim --link PATH [options]\n"
           "  --link PATH           symbolic link to the simulated serial port (required)\n"
           "  --profile NAME        product to play (default dinamic; see --list-profiles)\n"
           "  --leds N              number of LEDs, 1..16 (default: the profile's)\n"
           "  --product N           product number of the V1 reply (5 and 6: knob products)\n"
           "  --seed N              seed of the sensor noise (default 1)\n"
           "  --record FILE         every received line: seconds<TAB>line\n"
           "  --sent FILE           every sent line: seconds<TAB>line\n"
           "  --control FILE        directives, read again whenever the file changes\n"
           "  --fault DIRECTIVE     a directive to run at start (repeatable)\n"
           "  --latency MS          reply latency (default 2)\n"
           "  --ident TEXT          identification line instead of V0_<hw>_<leds>\n"
           "  --calibration-ms MS   length of a photosensor calibration (default 6000)\n"
           "  --stage-speed N       stage speed in steps per second (default 4000)\n"
           "  --list-profiles       list the profiles and exit\n"
           "  --help                this text\n";
}

std::string profileList() {
    std::string out;
    for (const auto& p : allProfiles()) {
        char line[200];
        // Each line is cut to what fits in the buffer, 199 characters.
        std::snprintf(line, sizeof line, "%-10s %2d LED(s), product %2d: %s\n", p.name.c_str(),
                      p.channels, p.productCode, p.description.c_str());
        out += line;
    }
    return out;
}

// Stops at the first problem, with `out` holding what was read up to there. An option given twice
// keeps its last value, except --fault, which collects all of them in order.
std::string parseOptions(const std::vector<std::string>& args, Options& out) {
    out = Options{};
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool hasValue = false;
        // Splits at the first '=' only, so "--ident=a=b" gives the value "a=b". An empty value as
        // in "--ident=" still counts as given, and the next argument is not taken for it.
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            hasValue = true;
        }
        if (name == "--help" || name == "-h") {
            out.help = true;
            continue;
        }
        if (name == "--list-profiles") {
            out.listProfiles = true;
            continue;
        }
        static const std::vector<std::string> kWithValue = {
            "--link",   "--profile",        "--leds",       "--product", "--seed",
            "--record", "--sent",           "--control",    "--fault",   "--latency",
            "--ident",  "--calibration-ms", "--stage-speed"};
        // Checked before a value is fetched, so a misspelt last option is called unknown and not
        // short of a value. An option added to the chain below must be listed here too, or it
        // never gets there.
        if (std::find(kWithValue.begin(), kWithValue.end(), name) == kWithValue.end())
            return "unknown option " + name;
        if (!hasValue) {
            if (i + 1 >= args.size()) return name + " needs a value";
            // Takes the next argument whatever it looks like, even one that starts with "--", and
            // moves past it.
            value = args[++i];
        }
        std::string problem;
        long n = 0;
        double x = 0.0;
        if (name == "--link") {
            out.link = value;
        } else if (name == "--profile") {
            out.profile = value;
        } else if (name == "--leds") {
            problem = whole(name, value, 1, kMaxChannels, n);
            // When the check fails n is still 0 and gets stored, but the problem is returned at
            // the end of this pass. The other numeric options work the same way.
            out.leds = static_cast<int>(n);
        } else if (name == "--product") {
            problem = whole(name, value, 0, 9999, n);
            out.product = static_cast<int>(n);
        } else if (name == "--seed") {
            // The upper bound is the largest 32-bit signed value, so it fits a long on every
            // platform.
            problem = whole(name, value, 0, 2147483647L, n);
            out.seed = static_cast<std::uint64_t>(n);
        } else if (name == "--record") {
            out.record = value;
        } else if (name == "--sent") {
            out.sent = value;
        } else if (name == "--control") {
            out.control = value;
        } else if (name == "--fault") {
            out.faults.push_back(value);
        } else if (name == "--latency") {
            problem = number(name, value, 0.0, 10000.0, x);
            out.latencyMs = x;
        } else if (name == "--ident") {
            out.ident = value;
        } else if (name == "--calibration-ms") {
            problem = number(name, value, 0.0, 600000.0, x);
            // Given in milliseconds and kept in seconds: 6000 becomes 6.0.
            out.calibrationSeconds = x / 1000.0;
        } else if (name == "--stage-speed") {
            problem = number(name, value, 1.0, 1e6, x);
            out.stageSpeed = x;
        }
        if (!problem.empty()) return problem;
    }
    // Tested after the loop, so the order of options does not matter, and asking for help or the
    // profile list works without a link.
    if (!out.help && !out.listProfiles && out.link.empty()) return "--link PATH is required";
    return {};
}

// An unknown profile leaves `out` untouched, but a refused --ident comes after the profile has
// been copied in, so `out` is only good when the returned text is empty.
std::string makeDeviceConfig(const Options& options, DeviceConfig& out) {
    const auto profile = findProfile(options.profile);
    if (!profile) return "unknown profile " + options.profile + " (see --list-profiles)";
    out = DeviceConfig{};
    out.profile = *profile;
    // Changes the copy in `out`, not the listed profile. Zero or less means that the profile's own
    // count stays.
    if (options.leds > 0) setChannelCount(out.profile, options.leds);
    // 0 is a product number that can be asked for, so only a negative value means none was given.
    if (options.product >= 0) out.profile.productCode = options.product;
    if (!options.ident.empty()) {
        const bool printable = std::all_of(options.ident.begin(), options.ident.end(), [](char c) {
            // Allows 0x20 to 0x7E. The cast matters where char is signed: a byte such as 0xE9
            // would otherwise be compared as a negative number.
            return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
        });
        if (!printable || options.ident.size() > 254)
            return "--ident: up to 254 printable characters";
    }
    // May be empty, in which case the check above was skipped.
    out.ident = options.ident;
    out.seed = options.seed;
    out.calibrationSeconds = options.calibrationSeconds;
    out.stageStepsPerSecond = options.stageSpeed;
    return {};
}

}  // namespace devsim
