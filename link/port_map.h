// COM numbers for device paths. The program names ports by number ("COM3",
// "COM_Port"); the configuration section PORTS keeps "COM3=/dev/serial/by-id/..."
// so that a device keeps its number across restarts and replugs. Any path may be
// listed there by hand, a pseudo-terminal for instance.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace serial {

// What the system reports; a seam so tests can give their own devices.
class SerialDeviceSource {
  public:
    virtual ~SerialDeviceSource() = default;
    // Stable names (/dev/serial/by-id/...), in the order to number them.
    virtual std::vector<std::string> StableNames() = 0;
    // Device nodes (/dev/ttyUSB*, /dev/ttyACM*), in the order to number them.
    virtual std::vector<std::string> DeviceNodes() = 0;
    virtual bool Exists(const std::string& path) = 0;
    // The device node a path leads to (the path itself when it leads nowhere).
    virtual std::string Resolve(const std::string& path) = 0;
};

// The machine's own serial devices.
SerialDeviceSource& SystemSerialDevices();
// Order of device nodes: by name, numbers compared as numbers (ttyUSB2 < ttyUSB10).
bool SerialNodeLess(const std::string& a, const std::string& b);

struct PortEntry {
    int number = 0;
    std::string path;
};

inline constexpr int kMaxPortNumber = 255;

// Every mapped port whose device exists plus every system device not yet mapped
// (it gets the lowest free number, written to PORTS), sorted by number. Numbers
// of devices that are away stay reserved for them.
std::vector<PortEntry> ListMappedPorts(SerialDeviceSource& devices = SystemSerialDevices());
// The path mapped to COM `number`, or "" when none is. A number that could
// not be written to PORTS still maps for the rest of the run.
std::string MappedPath(int number);
// Drops the numbers that only this run knew (a new run starts without them).
void ForgetUnsavedPorts();

}  // namespace serial
