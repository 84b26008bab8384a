// The light source itself: it takes one command line at a time and produces
// the reply lines a real unit would, some at once and some later (a stage
// move, a pulse train, the stabiliser locking, a calibration). Time is passed
// in by the caller (seconds since start), so the model runs the same under a
// test's clock as under the real one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/devsim/profile.h"
#include "tools/devsim/sensor.h"
#include "tools/devsim/text.h"

namespace devsim {

struct DeviceConfig {
    Profile profile;
    std::uint64_t seed = 1;
    std::string ident;  // identification line; empty: "V0_<hardware>_<channels>"
    double calibrationSeconds = 6.0;
    double stabiliserLockSeconds = 1.5;
    double stageStepsPerSecond = 4000.0;
    double stageSettleSeconds = 0.02;
};

// One stage move: the stage is at `from` until `start`, travels in a straight
// line and stands at `to` from `end` on.
struct StageMotion {
    long fromX = 0, fromY = 0, toX = 0, toY = 0;
    double start = 0.0, end = 0.0;
};

inline constexpr long kStageLimit = 20000;  // steps from the centre, each way

struct DeviceState {
    int channels = 1;
    int productCode = 0;
    std::vector<int> dac;         // LED powers, 0..4095
    std::vector<int> groupSaved;  // powers to restore when the group key comes back on
    std::vector<std::string> names;
    std::string dacType = "DAC";
    int gain = 4;  // 1..6 = X1 .. X96
    long pcControl = 0;
    bool debug = false;
    bool ledButton = true;  // the key switch on the LED head
    bool stabiliser = false;
    bool locked = false;
    double setPoint = 0.0;
    bool calibrating = false;
    long exposure = -1;
    std::array<long, 4> sensorSettings{1, 1, 0, 3};  // E: values 0..3
    std::map<std::string, long> registers;           // "101,0,0" -> value
    int order = 1;
    int expander = 0;
    bool console = false;
    long serial = 240117;
    StageMotion stage;
    // Pulse duration in 0.1 us, interval in us, count (<= 0: until stopped),
    // trigger, and three option flags.
    std::array<long, 7> pulse{40, 996, -1, 0, 0, 0, 0};
    bool pulsing = false;
    bool armed = false;
    std::map<long, long> pulseOptions;
};

class Device {
  public:
    explicit Device(DeviceConfig config);
    // Planned events hold on to the device.
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // One line as received, without its LF; a trailing CR is ignored.
    void command(std::string_view line, double now);
    // Runs what has come due up to `now` and hands over the reply lines
    // produced since the last call, oldest first, without terminators.
    std::vector<std::string> collect(double now);
    // When something will next come due; 0 when replies are waiting, +inf
    // when nothing is planned.
    double nextEventTime() const;

    // Things an operator does at the device (driven by the control file).
    void setLedButton(bool on);
    void pressGroupKey(bool on);
    void turnKnob(int channel, double percent);
    void trigger(double now);
    void setAmbient(double celsius) { sensor_.setAmbient(celsius); }

    const DeviceState& state() const { return state_; }
    const Profile& profile() const { return config_.profile; }
    std::string identification() const;
    std::pair<long, long> stagePosition(double now) const;
    // The "D" data line as it would be sent now.
    std::string dataLine(double now);

  private:
    void reply(std::string line) { out_.push_back(std::move(line)); }
    void error(std::string_view what);
    void at(double when, std::function<void(double)> action);
    void runDue(double now);
    double load() const;
    void stabilise();
    bool anyNonZero(const std::vector<long>& values) const;

    // device.cpp
    void onPower(const Command& c, long fullScale);
    void onGain(const Command& c);
    void onSensorSettings(const Command& c);
    void onKnobPoll();
    void onSweep(const Command& c);
    void allOff();
    // device_hw.cpp
    void onVersion(const Command& c);
    void onNames(const Command& c);
    void onHardwareNames(const Command& c);
    void onStatusY(const Command& c);
    void onRegister(const Command& c);
    void onRegisterWrite(const Command& c);
    std::string namesLine() const;
    // device_motion.cpp
    void onMove(const Command& c, double now, bool jog);
    void onReading(const Command& c, double now);
    void onSensorPoll(double now);
    void onStabiliser(const Command& c, double now);
    void onPulser(const Command& c, double now);
    void onPulserOptions(const Command& c);
    void startTrain(double now);

    DeviceConfig config_;
    DeviceState state_;
    SensorModel sensor_;
    std::multimap<double, std::function<void(double)>> events_;
    std::vector<std::string> out_;
    std::string line_;  // the command being handled, echoed in error messages
    // A later command cancels an earlier plan by moving these on.
    std::uint64_t stabiliserRun_ = 0;
    std::uint64_t calibrationRun_ = 0;
    std::uint64_t pulseRun_ = 0;
};

}  // namespace devsim
