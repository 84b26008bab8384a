// libFuzzer entry: the simulator's command and directive parsers, in memory.
// The first byte picks the profile; every further line is a command from the
// program, or, after a "!", a directive from the control file. Without any
// fault directive, and while the commands are printable and no longer than a
// reply, the replies keep their framing: 7-bit text of at most 254
// characters, each ending in its CR.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/devsim/profile.h"
#include "tools/devsim/simulator.h"

namespace {

bool Framed(const std::string& bytes) {
    if (bytes.empty() || bytes.size() > 255 || bytes.back() != '\r') return false;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto& profiles = devsim::allProfiles();
    devsim::DeviceConfig device;
    device.profile = profiles[data[0] % profiles.size()];
    device.seed = 18;
    devsim::Simulator sim(device, devsim::SimulatorConfig{});

    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    bool faulted = false;
    double now = 0.0;
    auto drain = [&](double until) {
        for (const devsim::WireChunk& chunk : sim.take(until)) {
            if (chunk.at > until + 1e-9) std::abort();
            if (!faulted && !Framed(chunk.bytes)) std::abort();
        }
    };
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (!line.empty() && line.front() == '!') {
            devsim::Directive parsed;
            const std::string problem = devsim::parseDirective(line.substr(1), parsed);
            if (!problem.empty() && parsed.kind != devsim::Directive::Kind::None) std::abort();
            if (problem.empty() && parsed.kind != devsim::Directive::Kind::None) faulted = true;
            if (sim.directive(line.substr(1), now) != problem) std::abort();
        } else {
            // The device echoes what it is sent ("J" parameters, the bad
            // register write): a command holding control bytes, or longer
            // than any reply, may come back as it went.
            if (line.size() > 254) faulted = true;
            for (const char c : line)
                if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
                    faulted = true;
            sim.receive(std::string(line) + "\n", now);
        }
        (void)sim.takeHangups();
        now += 0.05;
        drain(now);
    }
    // What the commands set going (moves, trains, calibration) runs on for a while.
    drain(now + 30.0);
    return 0;
}
