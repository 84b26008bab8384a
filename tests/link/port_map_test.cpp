/*
 * These tests check how COM numbers are tied to device paths. Listing the ports gives each new
 * device the next free number and writes the pair to the PORTS section, and looking up a number
 * returns the path kept for it, whether or not the device is there. The fixture feeds the listing
 * from a fake device source that a test alters between calls, and its own program folder makes the
 * section start empty. Two tests use the real system instead: one with a pseudo-terminal, one with
 * the system's own device source.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/config.h"
#include "link/link.h"
#include "link/port_map.h"
#include "link_test_support.h"

namespace {

// A machine's serial devices as the test wants them.
class FakeDevices final : public serial::SerialDeviceSource {
  public:
    std::map<std::string, std::string> byId;  // by-id name -> node
    std::vector<std::string> nodes;
    std::set<std::string> others;  // further paths that exist (hand-listed ones)

    // The map hands its keys out sorted, so kIdA comes before kIdB and the expected numbers do not
    // depend on insertion order.
    std::vector<std::string> StableNames() override {
        std::vector<std::string> names;
        for (const auto& [name, node] : byId) names.push_back(name);
        return names;
    }
    std::vector<std::string> DeviceNodes() override { return nodes; }
    // A path found in none of the three containers counts as unplugged, even if the configuration
    // still names it.
    bool Exists(const std::string& path) override {
        return byId.count(path) || others.count(path) ||
               std::find(nodes.begin(), nodes.end(), path) != nodes.end();
    }
    // A path that is not a by-id name resolves to itself, so a plain node can be compared with the
    // node behind a by-id name.
    std::string Resolve(const std::string& path) override {
        const auto it = byId.find(path);
        return it == byId.end() ? path : it->second;
    }
};

const std::string kIdA = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
const std::string kIdB = "/dev/serial/by-id/usb-Silicon_Labs_CP2102_0001-if00-port0";

using Ports = std::vector<std::pair<int, std::string>>;

Ports AsPairs(const std::vector<serial::PortEntry>& entries) {
    Ports out;
    for (const auto& e : entries) out.emplace_back(e.number, e.path);
    return out;
}

class PortMapTest : public ::testing::Test {
  protected:
    // Both by-id names lead to nodes that are also listed, and only ttyACM0 has no by-id name. The
    // five names therefore stand for three devices.
    void SetUp() override {
        devices.byId = {{kIdA, "/dev/ttyUSB0"}, {kIdB, "/dev/ttyUSB1"}};
        devices.nodes = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyACM0"};
    }

    linktest::TempProgramFolder folder;
    FakeDevices devices;
};

TEST_F(PortMapTest, NewDevicesAreNumberedByIdFirstAndRemembered) {
    // ttyUSB0 and ttyUSB1 get no numbers of their own because kIdA and kIdB already stand for
    // them, which leaves 3 for ttyACM0.
    const Ports expected = {{1, kIdA}, {2, kIdB}, {3, "/dev/ttyACM0"}};
    EXPECT_EQ(AsPairs(serial::ListMappedPorts(devices)), expected);
    EXPECT_EQ(core::ReadIniString("PORTS", "COM1", ""), kIdA);
    EXPECT_EQ(core::ReadIniString("PORTS", "COM3", ""), "/dev/ttyACM0");
    EXPECT_EQ(serial::MappedPath(2), kIdB);
    EXPECT_EQ(serial::MappedPath(4), "");

    // Another call, or a restart, sees the same numbers even when the system lists
    // its devices in another order.
    std::swap(devices.nodes[0], devices.nodes[2]);
    EXPECT_EQ(AsPairs(serial::ListMappedPorts(devices)), expected);
}

TEST_F(PortMapTest, ANumberThatCannotBeWrittenHoldsForTheRunAndIsToldOnce) {
    // This write makes the file exist, so that its permissions can be changed on the next line.
    core::WriteIniString("Section", "COM_Port", "1");
    std::filesystem::permissions(core::ConfigFilePath(), std::filesystem::perms(0444));
    std::vector<std::string> told;
    serial::SetErrorSink([&](const std::string& text) { told.push_back(text); });
    const Ports expected{{1, kIdA}, {2, kIdB}, {3, "/dev/ttyACM0"}};
    EXPECT_EQ(AsPairs(serial::ListMappedPorts(devices)), expected);
    EXPECT_EQ(AsPairs(serial::ListMappedPorts(devices)), expected) << "the same numbers again";
    EXPECT_EQ(serial::MappedPath(1), kIdA) << "a listed port can be opened";
    // The sink holds a reference to the local vector, so it is taken out before the test returns.
    serial::SetErrorSink(nullptr);
    // Numbers that could not be saved live in the process, not in the fixture. Dropping them keeps
    // them from later tests and lets the last check show that nothing reached the file.
    serial::ForgetUnsavedPorts();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("cannot be remembered"), std::string::npos) << told[0];
    EXPECT_EQ(serial::MappedPath(1), "");
}

TEST_F(PortMapTest, AbsentDeviceKeepsItsNumberReserved) {
    serial::ListMappedPorts(devices);
    devices.byId.erase(kIdA);  // unplugged
    devices.nodes = {"/dev/ttyUSB1", "/dev/ttyACM0", "/dev/ttyACM1"};
    // Number 1 is free of any present device, yet ttyACM1 gets 4, because the entry for kIdA still
    // holds 1.
    const Ports expected = {{2, kIdB}, {3, "/dev/ttyACM0"}, {4, "/dev/ttyACM1"}};
    EXPECT_EQ(AsPairs(serial::ListMappedPorts(devices)), expected);
    EXPECT_EQ(serial::MappedPath(1), kIdA) << "its entry stays for when it comes back";

    // The entry stores the by-id path and not the node, so moving from ttyUSB0 to ttyUSB2 does not
    // change the number.
    devices.byId[kIdA] = "/dev/ttyUSB2";  // back, on another node
    devices.nodes.push_back("/dev/ttyUSB2");
    const Ports back = {{1, kIdA}, {2, kIdB}, {3, "/dev/ttyACM0"}, {4, "/dev/ttyACM1"}};
    EXPECT_EQ(AsPairs(serial::ListMappedPorts(devices)), back);
}

TEST_F(PortMapTest, HandListedPathsAreKeptAndTheirNumbersSkipped) {
    devices.others.insert("/tmp/qnl-devsim");
    ASSERT_TRUE(core::WriteIniString("PORTS", "COM1", "/tmp/qnl-devsim"));
    // An absent path is left out of the list but still occupies its number, so kIdA gets 3 instead
    // of 2.
    ASSERT_TRUE(core::WriteIniString("PORTS", "COM2", "/dev/pts/404"));  // not there now
    ASSERT_TRUE(core::WriteIniString("PORTS", "COM9", "/dev/ttyUSB1"));  // node listed by hand

    // ttyUSB1 is already COM9 through its node, so its by-id name adds nothing.
    const Ports expected = {
        {1, "/tmp/qnl-devsim"}, {3, kIdA}, {4, "/dev/ttyACM0"}, {9, "/dev/ttyUSB1"}};
    EXPECT_EQ(AsPairs(serial::ListMappedPorts(devices)), expected);
    EXPECT_EQ(serial::MappedPath(2), "/dev/pts/404");
}

TEST(PortMapSystemTest, HandListedPseudoTerminalIsListedWhileItExists) {
    linktest::TempProgramFolder folder;
    std::string path;
    {
        linktest::PtyPair device;
        ASSERT_TRUE(device.ok());
        path = device.slavePath();
        ASSERT_TRUE(core::WriteIniString("PORTS", "COM9", path));
        const std::vector<serial::PortEntry> ports = serial::ListMappedPorts();
        // The machine may have other serial devices, so the entry is looked up by number and the
        // list is not compared as a whole.
        const auto it = std::find_if(ports.begin(), ports.end(),
                                     [](const serial::PortEntry& e) { return e.number == 9; });
        ASSERT_NE(it, ports.end());
        EXPECT_EQ(it->path, path);
    }
    // The system may give the same pseudo-terminal number to another process once this one is
    // closed, and the entry would then rightly be listed.
    if (std::filesystem::exists(path)) GTEST_SKIP() << path << " was reused meanwhile";
    for (const serial::PortEntry& e : serial::ListMappedPorts())
        EXPECT_NE(e.number, 9) << "gone with its device";
    EXPECT_EQ(serial::MappedPath(9), path);
}

TEST_F(PortMapTest, ManyLongEntriesAreAllSeen) {
    // Enough by-id paths to overflow a section listing; none may be renumbered.
    devices.byId.clear();
    devices.nodes.clear();
    // Each entry is about 70 characters, so the twelve come to more than 800.
    for (int i = 1; i <= 12; ++i) {
        const std::string name = kIdA + "-" + std::to_string(i);
        ASSERT_TRUE(core::WriteIniString("PORTS", "COM" + std::to_string(i), name));
        devices.byId[name] = "/dev/ttyUSB" + std::to_string(i);
    }
    // The one device without an entry takes the first free number. It is 13 only if all twelve
    // entries were seen.
    devices.nodes = {"/dev/ttyACM0"};
    const std::vector<serial::PortEntry> ports = serial::ListMappedPorts(devices);
    ASSERT_EQ(ports.size(), 13u);
    EXPECT_EQ(ports.back().number, 13);
    EXPECT_EQ(ports.back().path, "/dev/ttyACM0");
    EXPECT_EQ(serial::MappedPath(12), kIdA + "-12");
}

TEST_F(PortMapTest, OutOfRangeNumbersMapToNothing) {
    // With ports 1 to 3 mapped, the empty answers below come from the range and not from an empty
    // section.
    serial::ListMappedPorts(devices);
    EXPECT_EQ(serial::MappedPath(0), "");
    EXPECT_EQ(serial::MappedPath(-3), "");
    EXPECT_EQ(serial::MappedPath(serial::kMaxPortNumber + 1), "");
}

// Compared as text, ttyUSB10 would come before ttyUSB9, since '1' sorts before '9'.
TEST(SerialNodeOrderTest, NumbersCompareAsNumbers) {
    std::vector<std::string> nodes = {"/dev/ttyUSB10", "/dev/ttyACM1", "/dev/ttyUSB9",
                                      "/dev/ttyUSB0", "/dev/ttyACM0"};
    std::sort(nodes.begin(), nodes.end(), serial::SerialNodeLess);
    const std::vector<std::string> expected = {"/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyUSB0",
                                               "/dev/ttyUSB9", "/dev/ttyUSB10"};
    EXPECT_EQ(nodes, expected);
}

// This runs on whatever the machine has; without serial adapters the loop has nothing to check,
// and the fixed paths after it still are.
TEST(SystemDevicesTest, ReportsOnlyPresentSerialNodes) {
    auto& system = serial::SystemSerialDevices();
    for (const auto& node : system.DeviceNodes()) {
        EXPECT_TRUE(node.rfind("/dev/ttyUSB", 0) == 0 || node.rfind("/dev/ttyACM", 0) == 0);
        EXPECT_TRUE(system.Exists(node));
    }
    EXPECT_FALSE(system.Exists("/dev/definitely-not-a-port"));
    EXPECT_EQ(system.Resolve("/dev/definitely-not-a-port"), "/dev/definitely-not-a-port");
    EXPECT_EQ(system.Resolve("/dev/../dev/null"), "/dev/null");
}

}  // namespace
