// The parts of the device that take time: the XY stage, the pulser, the
// stabiliser and the photosensor calibration.
#include <algorithm>
#include <cmath>

#include "tools/devsim/device.h"

namespace devsim {

// Computes the position from the stored move on request, so nothing has to update it as time
// passes. For a move from 0 to 4000 between 10.0 s and 11.0 s, the answer at 10.25 s is 1000.
std::pair<long, long> Device::stagePosition(double now) const {
    const StageMotion& m = state_.stage;
    if (now <= m.start) return {m.fromX, m.fromY};
    if (now >= m.end || m.end <= m.start) return {m.toX, m.toY};
    // Here `now` lies strictly between start and end, so the divisor is positive and the fraction
    // stays between 0 and 1.
    const double f = (now - m.start) / (m.end - m.start);
    return {std::lround(m.fromX + f * static_cast<double>(m.toX - m.fromX)),
            std::lround(m.fromY + f * static_cast<double>(m.toY - m.fromY))};
}

void Device::onMove(const Command& c, double now, bool jog) {
    if (!config_.profile.stage) {
        error("No stage");
        return;
    }
    const auto dx = c.args.size() == 2 ? toLong(c.args[0]) : std::nullopt;
    const auto dy = c.args.size() == 2 ? toLong(c.args[1]) : std::nullopt;
    if (!dx || !dy) {
        error("Bad move");
        return;
    }
    // Moves queue up behind one another, like the controller's own buffer.
    StageMotion next;
    // The offset counts from where the previous move will end, not from where the stage is now, so
    // offsets add up when commands arrive faster than the stage travels.
    next.fromX = state_.stage.toX;
    next.fromY = state_.stage.toY;
    // Clamping comes before the travel time is worked out: from 19500, a move of +1000 stops at
    // 20000 and is timed as 500 steps.
    next.toX = std::clamp(next.fromX + *dx, -kStageLimit, kStageLimit);
    next.toY = std::clamp(next.fromY + *dy, -kStageLimit, kStageLimit);
    next.start = std::max(now, state_.stage.end);
    // Both axes travel at once, so the longer one sets the time. With the default speeds 4000 by
    // 1000 steps take 4000 / 4000 + 0.02 = 1.02 s, and a move of no length still takes the
    // settling time.
    const double steps = static_cast<double>(
        std::max(std::labs(next.toX - next.fromX), std::labs(next.toY - next.fromY)));
    next.end = next.start + steps / config_.stageStepsPerSecond + config_.stageSettleSeconds;
    state_.stage = next;
    // A jog is the arrow buttons' nudge: nobody waits for it.
    if (jog) return;
    // The event keeps its own copy of the target, because a further move may replace
    // `state_.stage` before this one is reported.
    const long x = next.toX;
    const long y = next.toY;
    at(next.end,
       [this, x, y](double) { reply("H" + std::to_string(x) + "," + std::to_string(y)); });
}

void Device::onReading(const Command& c, double now) {
    int samples = 1;
    if (c.colon && !c.args.empty() && !trim(c.args[0]).empty()) {
        // "W:100" averages a hundred samples: the same level, less noise.
        samples = static_cast<int>(std::clamp(toLong(c.args[0]).value_or(1), 1L, 1000L));
    }
    // The position is taken at this moment, so a reading during a move sees the beam from a point
    // on the way.
    const auto [x, y] = stagePosition(now);
    const double xMm = static_cast<double>(x) * kMmPerStep;
    const double yMm = static_cast<double>(y) * kMmPerStep;
    const long visible =
        sensor_.reading(sensor_.beamVisible(xMm, yMm, state_.dac, state_.gain), samples);
    const long uv = sensor_.reading(sensor_.beamUv(xMm, yMm, state_.dac, state_.gain), samples);
    // The scan splits this at "," and never reads the text before the first
    // comma (its own time-out placeholder is "W,-10"), so the values follow a
    // comma each.
    reply("W," + std::to_string(visible) + "," + std::to_string(uv));
}

// With a stage the level depends on where the stage stands; without one it is the light of the
// LEDs alone.
void Device::onSensorPoll(double now) {
    const auto [x, y] = stagePosition(now);
    const double level =
        config_.profile.stage
            ? sensor_.beamVisible(static_cast<double>(x) * kMmPerStep,
                                  static_cast<double>(y) * kMmPerStep, state_.dac, state_.gain)
            : sensor_.light(state_.dac, state_.gain);
    reply("R" + fixedFields({sensor_.reading(level)}));
}

// The second of three arguments picks the function, 8 for the stabiliser and 7 for the
// calibration, and the third switches it. The first must be there, but its value is not looked at.
void Device::onStabiliser(const Command& c, double now) {
    if (!config_.profile.stabiliser) {
        error("No stabiliser");
        return;
    }
    if (!c.colon || c.args.empty()) {
        reply(std::string("K8,") + (state_.stabiliser ? "1" : "0"));
        return;
    }
    const auto what = c.args.size() == 3 ? toLong(c.args[1]) : std::nullopt;
    const auto value = c.args.size() == 3 ? toLong(c.args[2]) : std::nullopt;
    if (!what || !value || (*what != 7 && *what != 8)) {
        error("Bad K command");
        return;
    }
    const bool on = *value != 0;
    if (*what == 8) {
        // Only the change from off to on takes a set point and plans the lock; a repeated "on" is
        // acknowledged without restarting the wait.
        if (on && !state_.stabiliser) {
            state_.stabiliser = true;
            state_.locked = false;
            state_.setPoint = sensor_.light(state_.dac, state_.gain);
            const auto run = ++stabiliserRun_;
            at(now + config_.stabiliserLockSeconds, [this, run](double) {
                // Switching off or calibrating moves the run number on, which silences this event.
                // Without the comparison, off and on again within the lock time would let the
                // first plan report a lock too early.
                if (run != stabiliserRun_ || !state_.stabiliser) return;
                state_.locked = true;
                reply("B1,1");
            });
            reply("K8,1");
        } else if (on) {
            reply("K8,1");
        } else {
            ++stabiliserRun_;
            state_.stabiliser = false;
            state_.locked = false;
            reply("K8,0");
            reply("B1,0");
        }
        return;
    }
    // 7: photosensor gain calibration, the LED at full power for a while.
    if (!on) {
        // Stopping early sends "K7,0" without the "B2,1" of a completed run. If no calibration is
        // running, the LED power is left alone.
        if (state_.calibrating) {
            ++calibrationRun_;
            state_.calibrating = false;
            state_.dac[0] = 0;
        }
        reply("K7,0");
        return;
    }
    if (!state_.ledButton) {
        reply("BX");
        return;
    }
    reply("K7,1");
    // A second start is acknowledged but does not extend the running calibration.
    if (state_.calibrating) return;
    ++stabiliserRun_;
    state_.stabiliser = false;
    state_.locked = false;
    state_.calibrating = true;
    // The earlier power is not kept: channel 0 stands at 0 once the calibration ends or is
    // stopped.
    state_.dac[0] = 4095;
    const auto run = ++calibrationRun_;
    at(now + config_.calibrationSeconds, [this, run](double) {
        if (run != calibrationRun_ || !state_.calibrating) return;
        state_.calibrating = false;
        state_.dac[0] = 0;
        reply("K7,0");
        reply("B2,1");
    });
}

void Device::onPulser(const Command& c, double now) {
    // Worked out before the pulser check because units without a pulser accept it too. Only a lone
    // 0 counts as a stop.
    const bool stop = c.args.size() == 1 && toLong(c.args[0]) == 0;
    if (!config_.profile.pulser) {
        if (stop) {
            // The closing "O:0": every output off.
            allOff();
            reply("O0");
        } else {
            error("No pulser");
        }
        return;
    }
    if (stop || !c.colon) {
        // Moving the run number on silences the planned end of a finite train, so "B0,0" is not
        // sent a second time later.
        ++pulseRun_;
        state_.pulsing = false;
        state_.armed = false;
        reply("B0,0");
        return;
    }
    // Changes go into a copy, so a rejected command leaves the last good settings in place. Empty
    // fields keep their value: "O:,500" changes only the interval.
    auto params = state_.pulse;
    for (std::size_t i = 0; i < c.args.size() && i < params.size(); ++i) {
        if (trim(c.args[i]).empty()) continue;
        const auto v = toLong(c.args[i]);
        if (!v) {
            error("Bad pulse parameters");
            return;
        }
        params[i] = *v;
    }
    // Duration is in 0.1 us, the interval in us.
    if (params[0] <= 0 || params[1] <= 0 || params[0] >= params[1] * 10) {
        error("Pulse duration must be shorter than the interval");
        return;
    }
    if (!state_.ledButton) {
        reply("BX");
        return;
    }
    state_.pulse = params;
    // Retires the end event of any earlier train. startTrain uses this number without advancing
    // it, so it must be moved on here first.
    ++pulseRun_;
    reply("B0,1");
    if (params[3] != 0) {
        // Triggered: the train waits for the trigger input.
        state_.armed = true;
        state_.pulsing = false;
        return;
    }
    startTrain(now);
}

void Device::startTrain(double now) {
    state_.armed = false;
    state_.pulsing = true;
    const long count = state_.pulse[2];
    if (count <= 0) return;  // runs until "O:0"
    // 5000 pulses at 996 us last 4.98 s; a single one would last 0.000996 s and is raised to 1 ms.
    const double seconds =
        std::max(1e-3, static_cast<double>(count) * static_cast<double>(state_.pulse[1]) * 1e-6);
    const auto run = pulseRun_;
    at(now + seconds, [this, run](double) {
        if (run != pulseRun_ || !state_.pulsing) return;
        state_.pulsing = false;
        reply("B0,0");
    });
}

// startTrain clears `armed`, so each triggered pulse command yields one train, however often the
// trigger comes.
void Device::trigger(double now) {
    if (state_.armed) startTrain(now);
}

void Device::onPulserOptions(const Command& c) {
    if (!config_.profile.pulser) {
        error("No pulser");
        return;
    }
    if (c.args.size() % 2 != 0) {
        error("Bad options");
        return;
    }
    // Arguments are taken as key and value pairs, which is why an odd count is refused above. A
    // repeated key ends up with its last value.
    for (std::size_t i = 0; i + 1 < c.args.size(); i += 2) {
        const auto k = toLong(c.args[i]);
        const auto v = toLong(c.args[i + 1]);
        if (!k || !v) {
            error("Bad options");
            return;
        }
        state_.pulseOptions[*k] = *v;
    }
    reply("J" + std::string(c.body));
}

}  // namespace devsim
