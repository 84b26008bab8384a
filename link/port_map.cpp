/*
 * Gives serial devices COM numbers and keeps them in the configuration file, with an in-memory
 * table as the fallback when a write fails. A listing first collects the numbers already mapped,
 * then hands free ones to devices found by stable name and after that by node. Lookups read the
 * configuration before the table. Devices are reached through SerialDeviceSource, whose system
 * version turns file system errors into empty or partial results. One mutex guards the table and
 * its told-once flag.
 */
#include "link/port_map.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>

#include "core/config.h"
#include "link/link.h"

namespace serial {

namespace fs = std::filesystem;

namespace {

const char* const kSection = "PORTS";

// Numbers given while the configuration file could not be written: they hold
// for this run, so a listed port can still be opened.
std::mutex g_sessionLock;
std::map<int, std::string> g_sessionNumbers;
// Set by the first failed write; later numbers are kept without another report until
// ForgetUnsavedPorts clears it.
bool g_toldUnsaved = false;

std::string SessionPath(int number) {
    std::lock_guard lock(g_sessionLock);
    const auto it = g_sessionNumbers.find(number);
    return it == g_sessionNumbers.end() ? std::string() : it->second;
}

void KeepForSession(int number, const std::string& path) {
    bool tell = false;
    {
        std::lock_guard lock(g_sessionLock);
        g_sessionNumbers[number] = path;
        tell = !std::exchange(g_toldUnsaved, true);
    }
    // Reported after the lock is released, so an error sink that calls MappedPath does not block
    // on g_sessionLock.
    if (tell)
        ReportLinkProblem("COM" + std::to_string(number) + " (" + path +
                          ") cannot be remembered: the configuration file cannot be written; "
                          "its number holds until the program ends");
}

std::string KeyOf(int number) {
    return "COM" + std::to_string(number);
}

// "ttyUSB10" sorts after "ttyUSB9": by prefix, then by number.
std::tuple<std::string, long, std::string> NodeOrder(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    // "ttyUSB10" splits at 6 into "ttyUSB" and 10. A name without trailing digits gets -1 and
    // sorts before the numbered ones of its prefix; the full name settles ties such as "ttyUSB1"
    // and "ttyUSB01".
    std::size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
    const long number = digits < name.size() ? std::stol(name.substr(digits)) : -1;
    return {name.substr(0, digits), number, name};
}

bool IsUsbSerialNode(const std::string& name) {
    for (const char* prefix : {"ttyUSB", "ttyACM"}) {
        const std::string p = prefix;
        // The size test demands at least one digit, because all_of is true for an empty range:
        // "ttyUSB0" passes, "ttyUSB" does not.
        if (name.size() > p.size() && name.compare(0, p.size(), p) == 0 &&
            std::all_of(name.begin() + p.size(), name.end(),
                        [](unsigned char c) { return std::isdigit(c); }))
            return true;
    }
    return false;
}

class SystemDevices final : public SerialDeviceSource {
  public:
    std::vector<std::string> StableNames() override {
        std::vector<std::string> names;
        std::error_code ec;
        // A folder that cannot be opened leaves the list empty; a failing step ends the loop with
        // the names found so far.
        for (fs::directory_iterator it("/dev/serial/by-id", ec), end; !ec && it != end;
             it.increment(ec))
            names.push_back(it->path().string());
        // Directory order is unspecified, and new numbers are given in this order.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<std::string> DeviceNodes() override {
        std::vector<std::string> nodes;
        std::error_code ec;
        for (fs::directory_iterator it("/dev", ec), end; !ec && it != end; it.increment(ec))
            if (IsUsbSerialNode(it->path().filename().string()))
                nodes.push_back(it->path().string());
        std::sort(nodes.begin(), nodes.end(), SerialNodeLess);
        return nodes;
    }

    bool Exists(const std::string& path) override {
        std::error_code ec;
        // Follows links, so a by-id link left dangling counts as absent.
        return fs::exists(path, ec);
    }

    std::string Resolve(const std::string& path) override {
        std::error_code ec;
        const fs::path resolved = fs::canonical(path, ec);
        return ec ? path : resolved.string();
    }
};

}  // namespace

bool SerialNodeLess(const std::string& a, const std::string& b) {
    return NodeOrder(a) < NodeOrder(b);
}

SerialDeviceSource& SystemSerialDevices() {
    static SystemDevices devices;
    return devices;
}

void ForgetUnsavedPorts() {
    std::lock_guard lock(g_sessionLock);
    g_sessionNumbers.clear();
    g_toldUnsaved = false;
}

std::string MappedPath(int number) {
    if (number < 1 || number > kMaxPortNumber) return {};
    const std::string path = core::ReadIniString(kSection, KeyOf(number), "");
    return path.empty() ? SessionPath(number) : path;
}

std::vector<PortEntry> ListMappedPorts(SerialDeviceSource& devices) {
    std::vector<PortEntry> ports;
    std::set<int> used;
    // Paths already numbered, both as written and as the node they lead to, so
    // that a device seen through its by-id link and its node is numbered once.
    std::set<std::string> covered;

    // Every number is asked for by key: a section listing is cut short after a
    // few long by-id paths, and a number missed there would be handed out twice.
    for (int number = 1; number <= kMaxPortNumber; ++number) {
        const std::string path = MappedPath(number);
        if (path.empty()) continue;
        // Reserved before the device is looked for: with COM1 mapped to an absent device and COM2
        // to a present one, a new device gets COM3.
        used.insert(number);
        if (!devices.Exists(path)) continue;
        ports.push_back({number, path});
        covered.insert(path);
        covered.insert(devices.Resolve(path));
    }

    auto addNew = [&](const std::string& path) {
        const std::string node = devices.Resolve(path);
        // Checking the node too catches a device whose number was recorded under another of its
        // names.
        if (covered.count(path) || covered.count(node)) return;
        int number = 1;
        while (used.count(number)) ++number;
        // With all numbers taken, the device is left out of the list.
        if (number > kMaxPortNumber) return;
        if (!core::WriteIniString(kSection, KeyOf(number), path)) KeepForSession(number, path);
        used.insert(number);
        covered.insert(path);
        covered.insert(node);
        ports.push_back({number, path});
    };
    // Stable names go first, so a device that has one is recorded under it and its plain node is
    // then skipped as covered.
    for (const std::string& path : devices.StableNames()) addNew(path);
    for (const std::string& path : devices.DeviceNodes()) addNew(path);

    // A new device may have filled a gap below the numbers collected earlier.
    std::sort(ports.begin(), ports.end(),
              [](const PortEntry& a, const PortEntry& b) { return a.number < b.number; });
    return ports;
}

}  // namespace serial
