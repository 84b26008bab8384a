/*
 * Plays the unit's side of the dialogue. A command line is dispatched on its first letter, changes
 * the shared state, and is answered from that state. Work that takes time is queued with its due
 * time and runs only when command() or collect() is called, since the clock is the time the caller
 * passes in. The caller fetches finished lines with collect() and learns from nextEventTime() when
 * to come back. Before powers change, the sensor is brought up to date, so that its warming
 * follows the powers that really applied.
 */
#include "tools/devsim/device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace devsim {
namespace {

std::string joined(const std::vector<long>& values) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(values[i]);
    }
    return out;
}

}  // namespace

// The sensor takes its seed from config_, not from the parameter, which has been moved from by
// then. This relies on config_ being declared before sensor_.
Device::Device(DeviceConfig config) : config_(std::move(config)), sensor_(config_.seed) {
    const Profile& p = config_.profile;
    // At least one channel is forced, so dac[0] exists. Much of the code uses it unchecked, and
    // load() divides by the number of channels.
    state_.channels = std::clamp(p.channels, 1, kMaxChannels);
    state_.productCode = p.productCode;
    state_.dac.assign(static_cast<std::size_t>(state_.channels), 0);
    state_.dac[0] = std::clamp(p.startDac, 0, 4095);
    state_.names = p.ledNames;
    // Fills the list up to the largest channel count with "LED", so a profile may name fewer LEDs
    // than the device has.
    state_.names.resize(static_cast<std::size_t>(kMaxChannels), "LED");
    // The products that report their knob ("H" poll) are the ones with a
    // potentiometer; the register says "no potentiometer" for the rest.
    const bool knob = p.productCode == 5 || p.productCode == 6;
    state_.registers["101,0,0"] = knob ? 0 : 1;
    state_.registers["101,0,2"] = 0;
}

// A configured text replaces the built one entirely. Otherwise hardware version 3 with four
// channels gives "V0_3_4".
std::string Device::identification() const {
    if (!config_.ident.empty()) return config_.ident;
    return "V0_" + std::to_string(config_.profile.hardwareVersion) + "_" +
           std::to_string(state_.channels);
}

void Device::error(std::string_view what) {
    // The echo is cut so that the message stays well inside one reply line,
    // and made printable: a CR in it would end the reply early.
    std::string echo = line_.substr(0, 40);
    for (char& ch : echo)
        if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) >= 0x7F)
            ch = '?';
    reply("Z" + std::string(what) + ": " + echo);
}

// Only queues the action. runDue() calls it later and passes it the time it was due, not the time
// of the call.
void Device::at(double when, std::function<void(double)> action) {
    events_.emplace(when, std::move(action));
}

// Mean drive of the LEDs from 0 to 1, used to warm the sensor model: one of four LEDs at 4095
// gives 0.25.
double Device::load() const {
    double sum = 0.0;
    for (const int d : state_.dac) sum += d / 4095.0;
    return sum / static_cast<double>(state_.dac.size());
}

bool Device::anyNonZero(const std::vector<long>& values) const {
    return std::any_of(values.begin(), values.end(), [](long v) { return v > 0; });
}

void Device::runDue(double now) {
    // The first event is looked up afresh on each pass, so an action that queues another one due
    // by now has it run in the same call.
    while (!events_.empty() && events_.begin()->first <= now) {
        // The event is taken out before it runs, so its action can add to the queue freely. The
        // sensor first advances to the event's own time under the old load, as the action may
        // change the powers.
        auto node = events_.extract(events_.begin());
        sensor_.advance(node.key(), load());
        node.mapped()(node.key());
    }
}

// Due events run first so that their lines are included. The swap empties out_, so each line is
// handed out once.
std::vector<std::string> Device::collect(double now) {
    runDue(now);
    std::vector<std::string> lines;
    lines.swap(out_);
    return lines;
}

// Zero means lines are waiting and should be fetched at once, infinity that nothing is planned.
double Device::nextEventTime() const {
    if (!out_.empty()) return 0.0;
    if (events_.empty()) return std::numeric_limits<double>::infinity();
    return events_.begin()->first;
}

void Device::command(std::string_view line, double now) {
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return;  // a lone LF asks nothing
    // Events that came due before this command happened before it.
    runDue(now);
    // The time up to now passed under the old powers, so the sensor has to catch up before the
    // command changes them.
    sensor_.advance(now, load());
    // Kept for error(), which echoes the start of the command in its message.
    line_ = std::string(line);
    const Command c = parseCommand(line);
    const Profile& p = config_.profile;
    switch (c.letter) {
        case 'V':
            onVersion(c);
            break;
        case 'D':
            if (c.colon)
                onRegister(c);
            else
                reply(dataLine(now));
            break;
        case 'd':
            onRegisterWrite(c);
            break;
        case 'P':
            onPower(c, 4095);
            break;
        case 'I':
            onPower(c, 1023);
            break;
        case 'S':
            onNames(c);
            break;
        case 'N':
            onHardwareNames(c);
            break;
        case 'E':
            onSensorSettings(c);
            break;
        case 'G':
            // On a profile with a stage "G" is a move, on the others it reads or sets the gain.
            // "H" below is told apart by its colon instead: a move with it, the knob poll without.
            if (p.stage)
                onMove(c, now, true);
            else
                onGain(c);
            break;
        case 'H':
            if (c.colon)
                onMove(c, now, false);
            else
                onKnobPoll();
            break;
        case 'W':
            onReading(c, now);
            break;
        case 'R':
            onSensorPoll(now);
            break;
        case 'K':
            onStabiliser(c, now);
            break;
        case 'Y':
            onStatusY(c);
            break;
        case 'C':
            reply("C" + std::to_string(std::lround(sensor_.temperature())));
            break;
        case 'X':
            // Arguments are ignored: the gain goes to 4 whatever was sent, and the reply is "X4".
            state_.gain = 4;
            reply("X" + std::to_string(state_.gain));
            break;
        case 'Z':
            // Debug switch: the unit answers nothing, since a "Z" line from it
            // would be read as an error message.
            state_.debug = !c.args.empty() && toLong(c.args[0]).value_or(0) != 0;
            break;
        case 'O':
            onPulser(c, now);
            break;
        case 'J':
            onPulserOptions(c);
            break;
        case 'M':
            onSweep(c);
            break;
        default:
            error("Unknown command");
    }
}

std::string Device::dataLine(double now) {
    sensor_.advance(now, load());
    stabilise();
    const double light = sensor_.light(state_.dac, state_.gain);
    std::vector<long> fields{state_.dac[0], sensor_.reading(light),
                             std::lround(sensor_.temperature() * 10.0),
                             state_.stabiliser ? std::lround(state_.setPoint) : 0L};
    for (int i = 1; i < state_.channels; ++i)
        fields.push_back(state_.dac[static_cast<std::size_t>(i)]);
    return "D" + fixedFields(fields);
}

void Device::stabilise() {
    // The step below multiplies the power, so an LED at 0 could not be brought back by it. Very
    // low light is left alone too, because the set point is divided by it.
    if (!state_.stabiliser || state_.calibrating || state_.dac[0] <= 0) return;
    const double light = sensor_.light(state_.dac, state_.gain);
    if (light <= 1.0) return;
    // A proportional step towards the set point at every sample: the loop
    // follows the slow thermal drift of the LED.
    const double next = state_.dac[0] * (1.0 + 0.6 * (state_.setPoint / light - 1.0));
    // With power 1000, set point 1100 and light 1000 the step gives 1000 * (1 + 0.6 * 0.1) = 1060,
    // so part of the gap is left for the next samples. The result is rounded and kept in the
    // 12-bit range.
    state_.dac[0] = static_cast<int>(std::clamp(std::lround(next), 0L, 4095L));
}

// Serves both "P" in 0 to 4095 and "I" in 0 to 1023. Values are checked and answered in the scale
// of the command, while the state always holds 0 to 4095.
void Device::onPower(const Command& c, long fullScale) {
    const char letter = c.letter;
    auto current = [&] {
        std::vector<long> values;
        // On the smaller scale a stored 2047 is reported as 511.
        for (const int d : state_.dac)
            values.push_back(fullScale == 4095 ? d : std::lround(d * 1023.0 / 4095.0));
        return values;
    };
    if (!c.colon) {
        reply(std::string(1, letter) + joined(current()));
        return;
    }
    if (c.args.empty()) {
        // "I:" ends a session: every LED off.
        allOff();
        reply(std::string(1, letter));
        return;
    }
    // Starting from the current powers means that a short command leaves the remaining LEDs alone.
    // Fields beyond the last LED are ignored.
    std::vector<long> values = current();
    for (std::size_t i = 0; i < c.args.size() && i < values.size(); ++i) {
        if (trim(c.args[i]).empty()) continue;  // an empty field leaves that LED as it is
        const auto v = toLong(c.args[i]);
        // Nothing has been stored yet at this point, so one bad field refuses the whole command
        // and leaves every LED as it was.
        if (!v || *v < 0 || *v > fullScale) {
            error("Value out of range");
            return;
        }
        values[i] = *v;
    }
    // With the LED button off only a command that leaves all LEDs at zero is accepted.
    if (!state_.ledButton && anyNonZero(values)) {
        reply("BX");
        return;
    }
    for (std::size_t i = 0; i < values.size(); ++i)
        state_.dac[i] = static_cast<int>(
            fullScale == 4095 ? values[i] : std::lround(values[i] * 4095.0 / 1023.0));
    // The light at the new power becomes the target. With the old set point the stabiliser would
    // pull the LED back at the next sample.
    if (state_.stabiliser) state_.setPoint = sensor_.light(state_.dac, state_.gain);
    reply(std::string(1, letter) + joined(values));
}

// The stabiliser is ended along with the powers, so no old set point is in force when an LED is
// switched on again.
void Device::allOff() {
    std::fill(state_.dac.begin(), state_.dac.end(), 0);
    state_.stabiliser = false;
    state_.locked = false;
}

// "G" alone and selector 0 only read the gain, selector 1 sets it from 1 to 6. The profile decides
// the form of the answer: after "G:1,6" it is either "G6" or "G1,6".
void Device::onGain(const Command& c) {
    long selector = 0;
    if (c.colon && !c.args.empty()) {
        const auto a = toLong(c.args[0]);
        if (!a || (*a != 0 && *a != 1)) {
            error("Bad gain command");
            return;
        }
        selector = *a;
        if (selector == 1) {
            const auto g = c.args.size() > 1 ? toLong(c.args[1]) : std::nullopt;
            if (!g || *g < 1 || *g > 6) {
                error("Gain out of range");
                return;
            }
            state_.gain = static_cast<int>(*g);
            // The light value depends on the gain, so the set point is measured again. Otherwise
            // the loop would take the new gain for a change of light.
            if (state_.stabiliser) state_.setPoint = sensor_.light(state_.dac, state_.gain);
        }
    }
    if (config_.profile.gainReply == GainReply::Bare)
        reply("G" + std::to_string(state_.gain));
    else
        reply("G" + std::to_string(selector) + "," + std::to_string(state_.gain));
}

void Device::onSensorSettings(const Command& c) {
    if (c.colon) {
        if (c.args.size() == 1) {
            // "E:1" followed by the exposure number, sent once after the
            // identification.
            const std::string_view a = trim(c.args[0]);
            // The leading 1 is a selector and the rest is the number: "E:1200" sets the exposure
            // to 200. A lone "E:1" has no number and is refused.
            const auto n = a.size() > 1 && a[0] == '1' ? toLong(a.substr(1)) : std::nullopt;
            if (!n) {
                error("Bad exposure");
                return;
            }
            state_.exposure = *n;
        } else if (c.args.size() == 2 && toLong(c.args[0]) == 2) {
            // "E:2,0" only asks.
        } else {
            // Four settings, with or without the leading "," of the one-time
            // line the scan panel builds.
            std::size_t first = (c.args.size() == 5 && trim(c.args[0]).empty()) ? 1 : 0;
            // "E:,1,5,0,2" has five fields with the first one empty, so reading starts at the
            // second. Any other count is refused before a setting changes.
            if (c.args.size() - first != 4) {
                error("Bad sensor settings");
                return;
            }
            for (std::size_t k = 0; k < 4; ++k) {
                if (trim(c.args[first + k]).empty()) continue;
                const auto v = toLong(c.args[first + k]);
                if (!v) {
                    error("Bad sensor settings");
                    return;
                }
                state_.sensorSettings[k] = *v;
            }
        }
    }
    const auto& s = state_.sensorSettings;
    // The last two settings are answered in swapped order: 1, 5, 0, 2 comes back as 1, 5, 2, 0. A
    // negative exposure is reported as 0.
    reply("E" + fixedFields({s[0], s[1], s[3], s[2], std::max(state_.exposure, 0L)}));
}

void Device::onKnobPoll() {
    char text[32];
    std::string line = "H";
    const int product = state_.productCode;
    if (product == 6) {
        // 10-bit units; the program scales them by 100/1023 to percent.
        line += std::to_string(std::lround(state_.dac[0] * 1023.0 / 4095.0));
    } else {
        // Product 5 always reports two values. With one LED both fields go to
        // the same slide, so the second repeats the first.
        std::size_t count = state_.dac.size();
        if (product == 5) count = 2;
        for (std::size_t i = 0; i < count; ++i) {
            // The index stops at the last LED, which is how a single LED fills both fields. At
            // 2047 the product 5 line is "H50.0,50.0".
            const int d = state_.dac[std::min(i, state_.dac.size() - 1)];
            std::snprintf(text, sizeof text, "%s%.1f", i > 0 ? "," : "", d * 100.0 / 4095.0);
            line += text;
        }
    }
    reply(line);
}

// Drives the first LED alone, on the 0 to 1023 scale: 100 is stored as 400 but answered as "M100".
// Zero is accepted even with the LED button off.
void Device::onSweep(const Command& c) {
    const auto v = c.args.empty() ? std::nullopt : toLong(c.args[0]);
    if (!v || *v < 0 || *v > 1023) {
        error("Value out of range");
        return;
    }
    if (*v > 0 && !state_.ledButton) {
        reply("BX");
        return;
    }
    state_.dac[0] = static_cast<int>(std::lround(*v * 4095.0 / 1023.0));
    reply("M" + std::to_string(*v));
}

// Switching on again does not bring the powers back; the LEDs stay dark until a new command or the
// knob sets them.
void Device::setLedButton(bool on) {
    state_.ledButton = on;
    // The key cuts the LED supply; the powers are lost, as on the unit.
    if (!on) allOff();
}

// Unlike the LED button, this key remembers the powers when it goes off and restores them when it
// comes on. If none were saved, switching on leaves the powers as they are. The line it sends
// answers no command.
void Device::pressGroupKey(bool on) {
    if (on) {
        if (!state_.groupSaved.empty()) state_.dac = state_.groupSaved;
    } else {
        state_.groupSaved = state_.dac;
        std::fill(state_.dac.begin(), state_.dac.end(), 0);
    }
    reply(on ? "B5,1" : "B5,0");
}

// A channel the device does not have is ignored, and the percentage is held within 0 to 100. 75 %
// gives 3071. No line is sent, so the program sees the change at its next poll.
void Device::turnKnob(int channel, double percent) {
    if (channel < 0 || channel >= state_.channels) return;
    state_.dac[static_cast<std::size_t>(channel)] =
        static_cast<int>(std::lround(std::clamp(percent, 0.0, 100.0) * 40.95));
}

}  // namespace devsim
