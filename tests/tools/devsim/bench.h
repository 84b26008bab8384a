// A device under test with a clock the test moves by hand.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/devsim/device.h"

inline devsim::DeviceConfig benchConfig(const std::string& profile, int leds = 0, int product = -1,
                                        std::uint64_t seed = 1) {
    devsim::DeviceConfig config;
    config.profile = *devsim::findProfile(profile);
    if (leds > 0) devsim::setChannelCount(config.profile, leds);
    if (product >= 0) config.profile.productCode = product;
    config.seed = seed;
    return config;
}

struct Bench {
    explicit Bench(const std::string& profile, int leds = 0, int product = -1,
                   std::uint64_t seed = 1)
        : device(benchConfig(profile, leds, product, seed)) {}

    // Sends one command at the current time and returns what came back at once.
    std::vector<std::string> ask(std::string_view line) {
        device.command(line, now);
        return device.collect(now);
    }
    // Lets time pass and returns what the device said meanwhile.
    std::vector<std::string> wait(double seconds) {
        now += seconds;
        return device.collect(now);
    }
    std::string one(std::string_view line) {
        const auto replies = ask(line);
        return replies.size() == 1 ? replies[0]
                                   : "<" + std::to_string(replies.size()) + " replies>";
    }

    devsim::Device device;
    double now = 1.0;
};
