// The simulator without its terminal: it frames the bytes the program sends
// into command lines, hands them to the device, runs directives, and turns the
// device's replies into timed chunks of bytes for the wire (latency, injected
// delay, the 57600 baud line rate, and the faults).
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tools/devsim/device.h"
#include "tools/devsim/faults.h"

namespace devsim {

struct SimulatorConfig {
    double latencySeconds = 0.002;  // the unit's own reaction time
    double baud = 57600.0;          // 10 bit times per byte (8N1)
    std::size_t maxLine = 1024;     // a longer run without LF is taken as one line
};

struct WireChunk {
    double at = 0.0;    // seconds since start
    std::string bytes;  // one line with its CR (or without, when that fault is on)
};

class Simulator {
  public:
    Simulator(DeviceConfig device, SimulatorConfig config);

    // Bytes from the program, at time `now`.
    void receive(std::string_view bytes, double now);
    // A directive from the command line or the control file; returns what is
    // wrong with it, or an empty text when it was taken.
    std::string directive(std::string_view text, double now);
    // The chunks whose time has come, in order.
    std::vector<WireChunk> take(double now);
    // When take() next has something to do (+inf: nothing planned).
    double nextWake() const;
    // Hang-ups asked for since the last call, each with how long the line
    // stays down in milliseconds.
    std::vector<long> takeHangups();
    // The line went down: a half-received command and the bytes not yet
    // written are lost.
    void linkLost();

    Device& device() { return device_; }
    const Faults& faults() const { return faults_; }

    // Called with every received line, without its LF.
    std::function<void(double, std::string_view)> onLine;

  private:
    void run(const Directive& d, double now);
    void pump(double now);
    void enqueue(std::string bytes, double at);
    void commandLine(std::string_view line, double now);

    Device device_;
    Faults faults_;
    SimulatorConfig config_;
    std::string partial_;
    std::deque<WireChunk> wire_;
    double linkFreeAt_ = 0.0;
    std::multimap<double, std::string> after_;
    std::vector<long> hangups_;
};

}  // namespace devsim
