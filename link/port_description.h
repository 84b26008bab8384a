// What a port is, in words the operator recognises: two adapters both called
// "COM5" on two machines, or COM3 and COM4 on one, are told apart by the
// device they lead to and the USB adapter's own maker, product and serial.
#pragma once

#include <string>

namespace serial {

struct DeviceDescription {
    // The device node the path leads to, or the path itself when it leads nowhere.
    std::string node;
    // "FTDI FT232R USB UART (A50285BI)", from sysfs or a /dev/serial/by-id name;
    // "" when the system knows nothing of a USB adapter (a pseudo-terminal).
    std::string usb;
};

// `systemRoot` is where /sys and /dev/serial/by-id are looked for; "" is the
// machine's own.
DeviceDescription DescribeSerialDevice(const std::string& path, const std::string& systemRoot = "");

// The port list's text for a port: "COM5 - /dev/ttyUSB0 - FTDI FT232R USB UART
// (A50285BI)", "COM9 - /tmp/ttyQNL (/dev/pts/3)"; the name alone when no path
// is mapped to it. It always begins with the name followed by a non-digit.
std::string PortLabel(const std::string& name, const std::string& systemRoot = "");

}  // namespace serial
