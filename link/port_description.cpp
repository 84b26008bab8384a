#include "link/port_description.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "link/port_map.h"

namespace serial {

namespace {

namespace fs = std::filesystem;

// A USB device names itself: its strings reach the window, so they are kept
// short and printable.
constexpr std::size_t kLongestField = 64;

std::string Printable(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (out.size() >= kLongestField) break;
        const auto u = static_cast<unsigned char>(c);
        out += u >= 0x20 && u < 0x7F ? c : ' ';
    }
    const auto first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const auto last = out.find_last_not_of(' ');
    return out.substr(first, last - first + 1);
}

std::string ReadField(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    std::getline(in, line);
    return Printable(line);
}

std::string Joined(const std::string& maker, const std::string& product,
                   const std::string& serial) {
    std::string text = maker;
    if (!product.empty()) text += (text.empty() ? "" : " ") + product;
    if (!serial.empty()) text += (text.empty() ? "" : " ") + ("(" + serial + ")");
    return text;
}

fs::path Canonical(const fs::path& path) {
    std::error_code ec;
    const fs::path resolved = fs::canonical(path, ec);
    return ec ? fs::path() : resolved;
}

// /sys/class/tty/<node>/device leads to the port inside the USB interface
// inside the USB device, which carries the strings (ttyUSB: three steps up,
// ttyACM: two).
std::string FromSysfs(const std::string& node, const std::string& root) {
    if (node.empty()) return {};
    fs::path at = Canonical(fs::path(root + "/sys/class/tty") / node / "device");
    std::error_code ec;
    for (int step = 0; step < 4 && !at.empty() && at.has_relative_path(); ++step) {
        if (fs::exists(at / "idVendor", ec)) {
            const std::string text = Joined(ReadField(at / "manufacturer"),
                                            ReadField(at / "product"), ReadField(at / "serial"));
            if (!text.empty()) return text;
            return "USB " + ReadField(at / "idVendor") + ":" + ReadField(at / "idProduct");
        }
        at = at.parent_path();
    }
    return {};
}

// "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0" -> "FTDI FT232R USB UART A50285BI".
std::string FromByIdName(const std::string& name) {
    if (name.rfind("usb-", 0) != 0) return {};
    std::string text = name.substr(4);
    if (const auto at = text.rfind("-if"); at != std::string::npos && at > 0) text.resize(at);
    for (char& c : text)
        if (c == '_') c = ' ';
    return Printable(text);
}

bool InByIdFolder(const fs::path& path) {
    return path.parent_path().filename() == "by-id";
}

std::string FromByIdFolder(const fs::path& node, const std::string& root) {
    std::error_code ec;
    for (fs::directory_iterator it(root + "/dev/serial/by-id", ec), end; !ec && it != end;
         it.increment(ec))
        if (Canonical(it->path()) == node) return FromByIdName(it->path().filename().string());
    return {};
}

}  // namespace

DeviceDescription DescribeSerialDevice(const std::string& path, const std::string& systemRoot) {
    DeviceDescription what;
    const fs::path node = Canonical(path);
    what.node = node.empty() ? path : node.string();
    what.usb = FromSysfs(node.filename().string(), systemRoot);
    // Without sysfs (a container, another system) the stable name still says it.
    if (what.usb.empty()) what.usb = FromByIdName(fs::path(path).filename().string());
    if (what.usb.empty() && !node.empty()) what.usb = FromByIdFolder(node, systemRoot);
    return what;
}

std::string PortLabel(const std::string& name, const std::string& systemRoot) {
    if (name.rfind("COM", 0) != 0) return name;
    const std::string path = MappedPath(std::atoi(name.c_str() + 3));
    if (path.empty()) return name;
    const DeviceDescription what = DescribeSerialDevice(path, systemRoot);
    // A by-id name says no more than the description; a hand-made link's own
    // name is what the operator chose.
    std::string shown = what.node;
    if (what.node != path && !InByIdFolder(path)) shown = path + " (" + what.node + ")";
    std::string label = name + " - " + shown;
    if (!what.usb.empty()) label += " - " + what.usb;
    return label;
}

}  // namespace serial
