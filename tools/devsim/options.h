// The simulator's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/devsim/device.h"

namespace devsim {

struct Options {
    std::string link;
    std::string profile = "dinamic";
    int leds = 0;      // 0: the profile's own count
    int product = -1;  // -1: the profile's own number
    std::uint64_t seed = 1;
    std::string record;
    std::string sent;
    std::string control;
    std::vector<std::string> faults;
    double latencyMs = 2.0;
    std::string ident;
    double calibrationSeconds = 6.0;
    double stageSpeed = 4000.0;
    bool help = false;
    bool listProfiles = false;
};

// `args` without the program name. Returns an error text, empty on success.
std::string parseOptions(const std::vector<std::string>& args, Options& out);
std::string usage();
std::string profileList();
// The device the options describe; returns an error text, empty on success.
std::string makeDeviceConfig(const Options& options, DeviceConfig& out);

}  // namespace devsim
