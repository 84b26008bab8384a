// Identification, versions, LED names and the hardware-status queries.
#include <algorithm>
#include <cctype>

#include "tools/devsim/device.h"

namespace devsim {
namespace {

// Names and the DAC type travel inside comma-separated replies: keep them to
// short runs of printable characters without "," or ";".
bool acceptableName(std::string_view name) {
    // Twelve characters pass and thirteen fail. The open bounds shut out the space, control
    // characters, DEL and every byte from 0x80 up. Callers trim first, because even a surrounding
    // space would fail.
    if (name.empty() || name.size() > 12) return false;
    return std::all_of(name.begin(), name.end(), [](char ch) {
        const auto b = static_cast<unsigned char>(ch);
        return b > 0x20 && b < 0x7F && ch != ',' && ch != ';';
    });
}

}  // namespace

// Builds the list from the stored names, for example "SRed,Blue," for two channels. The index is
// not checked, so `names` must hold at least `channels` entries.
std::string Device::namesLine() const {
    // Every name is followed by ",": the program cuts names between the
    // commas, and a last name without one would lose its last character.
    std::string line = "S";
    for (int i = 0; i < state_.channels; ++i)
        line += state_.names[static_cast<std::size_t>(i)] + ",";
    return line;
}

// The first argument picks the answer; a query without arguments gets the identification line,
// just as code 0 does. In replies such as that of case 1 the value follows its prefix with no
// separator, so product code 42 is sent as "V142".
void Device::onVersion(const Command& c) {
    if (!c.colon || c.args.empty()) {
        reply(identification());
        return;
    }
    const auto code = toLong(c.args[0]);
    if (!code) {
        error("Bad version query");
        return;
    }
    const Profile& p = config_.profile;
    switch (*code) {
        case 0:
            reply(identification());
            return;
        case 1:
            reply("V1" + std::to_string(state_.productCode));
            return;
        // 1 for the products with photosensor; 0 picks the panel with LED
        // rows built at run time.
        case 2:
            reply(std::string("V2") + (p.photosensor ? "1" : "0"));
            return;
        case 3:
        case 103:
            reply("V3" + std::to_string(p.firmware));
            return;
        case 102: {
            // A missing index becomes an empty optional and ends in the same error as one out of
            // range. This check has to come before `names` and `dac` are indexed.
            const auto i = c.args.size() > 1 ? toLong(c.args[1]) : std::nullopt;
            if (!i || *i < 0 || *i >= state_.channels) {
                error("No such LED");
                return;
            }
            const auto k = static_cast<std::size_t>(*i);
            // Channel 1 named "Blue" at power 300 gives "V2,1:Blue,300,1". The last field only
            // tells whether the power is above zero.
            reply("V2," + std::to_string(*i) + ":" + state_.names[k] + "," +
                  std::to_string(state_.dac[k]) + "," + (state_.dac[k] > 0 ? "1" : "0"));
            return;
        }
        case 104:
            reply("V4" + std::to_string(state_.serial));
            return;
        case 105:
            reply("V5" + std::to_string(state_.channels));
            return;
        case 106:
            reply("V6" + state_.dacType);
            return;
        case 11:
            reply(std::string("VXB,") + (state_.expander ? "Expander 8ch" : "No expander"));
            return;
        default:
            error("Unknown version query");
    }
}

// The number of arguments decides the meaning as much as their values do: "S:1,4" sets four LEDs,
// while "S:1" is a gain on a stage unit and an error elsewhere. Forms that match nothing fall
// through to the error at the end.
void Device::onNames(const Command& c) {
    if (!c.colon || c.args.empty()) {
        reply(namesLine());
        return;
    }
    const auto first = toLong(c.args[0]);
    if (!first) {
        error("Bad S command");
        return;
    }
    if (c.args.size() == 2 && *first == 1) {
        // The hardware-definition panel sets the number of LEDs.
        const auto n = toLong(c.args[1]);
        if (!n || *n < 1 || *n > kMaxChannels) {
            error("LED count out of range");
            return;
        }
        // Powers of the remaining channels survive the resize, added channels start at 0 and
        // surplus ones are dropped. The saved group powers belong to the old set of channels, so
        // they are forgotten.
        state_.channels = static_cast<int>(*n);
        state_.dac.resize(static_cast<std::size_t>(state_.channels), 0);
        state_.groupSaved.clear();
        reply(namesLine());
        return;
    }
    if (c.args.size() != 1) {
        error("Bad S command");
        return;
    }
    // On the scan stage "S:1" .. "S:6" is the sensor gain; "S:-1" asks for it.
    if (*first == -1 || (config_.profile.stage && *first >= 1 && *first <= 6)) {
        // The query value -1 skips the assignment and only reports the gain, on units without a
        // stage as well.
        if (*first > 0) state_.gain = static_cast<int>(*first);
        reply("S" + std::to_string(state_.gain));
        return;
    }
    if (*first == 0) {
        reply(namesLine());
        return;
    }
    // Only units without a stage get here with 2; on the others "S:2" has already been taken as
    // gain 2.
    if (*first == 2) {
        reply(std::string("S") + (state_.console ? "1" : "0"));
        return;
    }
    error("Bad S command");
}

// Argument 0 is the driver type and the rest are LED names; empty fields keep what is stored. With
// two channels, the first called "Red", the arguments "PWM,,Blue" give the reply "NPWM,Red,Blue,".
void Device::onHardwareNames(const Command& c) {
    if (c.colon && !c.args.empty()) {
        const std::string_view type = trim(c.args[0]);
        if (!type.empty()) {
            if (type != "DAC" && type != "PWM") {
                error("Unknown LED driver");
                return;
            }
            state_.dacType = std::string(type);
        }
        // Argument i names channel i - 1. The bound is kMaxChannels and not the current count, so
        // names can be set for channels not yet in use; further arguments are ignored.
        for (std::size_t i = 1; i < c.args.size() && i <= static_cast<std::size_t>(kMaxChannels);
             ++i) {
            const std::string_view name = trim(c.args[i]);
            if (name.empty()) continue;
            if (!acceptableName(name)) {
                error("Bad LED name");
                return;
            }
            state_.names[i - 1] = std::string(name);
        }
    }
    std::string out = "N" + state_.dacType + ",";
    for (int i = 0; i < state_.channels; ++i)
        out += state_.names[static_cast<std::size_t>(i)] + ",";
    reply(out);
}

// Two arguments address the flags, one sets the `pcControl` value, and a bare query reads that
// value back.
void Device::onStatusY(const Command& c) {
    if (c.colon && c.args.size() == 2) {
        // "Y:0,1" asks for the order and expander flags; "Y:1,v" sets the
        // potentiometer flag (1: none).
        const auto a = toLong(c.args[0]);
        const auto v = toLong(c.args[1]);
        if (!a || !v || (*a != 0 && *a != 1)) {
            error("Bad Y command");
            return;
        }
        // The flag lives in the register table under a key of the form onRegister builds: after
        // "Y:1,5", the read "D:0,101,0,0" gives "d101,0,0,1".
        if (*a == 1) state_.registers["101,0,0"] = *v != 0 ? 1 : 0;
        reply("Y1" + std::to_string(state_.order) + "," + std::to_string(state_.expander));
        return;
    }
    if (c.colon && c.args.size() == 1) {
        const auto v = toLong(c.args[0]);
        if (!v) {
            error("Bad Y command");
            return;
        }
        state_.pcControl = *v;
    } else if (c.colon || !c.args.empty()) {
        error("Bad Y command");
        return;
    }
    reply("Y" + fixedFields({state_.pcControl}));
}

void Device::onRegister(const Command& c) {
    // An empty or unreadable operation is unequal to both 0 and 1, so it ends in the read error
    // below.
    const auto op = c.args.empty() ? std::nullopt : toLong(c.args[0]);
    if (op == 1 && c.args.size() == 3 && toLong(c.args[1]) == 1) {
        // "D:1,1,<n>": the hardware-definition panel sets the product number.
        const auto product = toLong(c.args[2]);
        if (!product || *product < 0 || *product > 9999) {
            error("Bad product");
            return;
        }
        state_.productCode = static_cast<int>(*product);
        reply("d1,1," + std::to_string(*product));
        return;
    }
    if (op != 0 || c.args.size() != 4) {
        error("Bad register read");
        return;
    }
    // The key is put together from the parsed numbers in the same order and with the same commas
    // as in onRegisterWrite; a difference between the two would make lookups miss.
    std::string key;
    for (std::size_t i = 1; i < 4; ++i) {
        const auto part = toLong(c.args[i]);
        if (!part) {
            error("Bad register read");
            return;
        }
        key += (i > 1 ? "," : "") + std::to_string(*part);
    }
    // Using find instead of the index operator lets an unknown register read as 0 without adding
    // it to the table.
    const auto found = state_.registers.find(key);
    reply("d" + key + "," + std::to_string(found == state_.registers.end() ? 0 : found->second));
}

// Expects a 1, three address parts and the value: "1,7,0,2,55" stores 55 under "7,0,2" and answers
// "d7,0,2,55", the same line a later read returns.
void Device::onRegisterWrite(const Command& c) {
    if (!c.colon || c.args.size() != 5 || toLong(c.args[0]) != 1) {
        error("Bad register write");
        return;
    }
    std::string key;
    for (std::size_t i = 1; i < 4; ++i) {
        const auto part = toLong(c.args[i]);
        if (!part) {
            error("Bad register write");
            return;
        }
        key += (i > 1 ? "," : "") + std::to_string(*part);
    }
    // The value is checked before the table is touched, so a failed write leaves the register as
    // it was.
    const auto value = toLong(c.args[4]);
    if (!value) {
        error("Bad register write");
        return;
    }
    state_.registers[key] = *value;
    reply("d" + key + "," + std::to_string(*value));
}

}  // namespace devsim
