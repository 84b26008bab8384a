// What the port list says of each port, from a machine laid out in a folder:
// sysfs with USB adapters and a /dev with its by-id links.
#include "link/port_description.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/config.h"
#include "link_test_support.h"

namespace {

namespace fs = std::filesystem;

class PortDescriptionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An FTDI adapter (ttyUSB: port, interface, device) with its strings,
        // a CDC device (ttyACM: interface, device) that names only its ids, and
        // a by-id link whose device sysfs does not show.
        Node("ttyUSB0");
        UsbDevice("usb1/1-1", {{"manufacturer", "FTDI\n"},
                               {"product", "FT232R USB UART\n"},
                               {"serial", "A50285BI\n"},
                               {"idVendor", "0403\n"},
                               {"idProduct", "6001\n"}});
        TtyIn("usb1/1-1/1-1:1.0/ttyUSB0", "ttyUSB0");
        ById("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB0");

        Node("ttyACM0");
        UsbDevice("usb1/1-2", {{"idVendor", "2341\n"}, {"idProduct", "0043\n"}});
        TtyIn("usb1/1-2/1-2:1.0", "ttyACM0");

        Node("ttyUSB1");
        ById("usb-Silicon_Labs_CP2102_\x1b[2J0001-if00-port0", "ttyUSB1");

        // A pseudo-terminal behind a hand-made link, and a device that is away.
        Node("pts/4");
        fs::create_symlink(root_ / "dev/pts/4", root_ / "ttyLab");
    }

    std::string Root() const { return root_.string(); }
    std::string Dev(const std::string& name) const { return (root_ / "dev" / name).string(); }

    void Node(const std::string& name) {
        fs::create_directories((root_ / "dev" / name).parent_path());
        std::ofstream(root_ / "dev" / name).flush();
    }
    void UsbDevice(const std::string& at,
                   std::initializer_list<std::pair<const char*, const char*>> fields) {
        const fs::path folder = root_ / "sys/devices" / at;
        fs::create_directories(folder);
        for (const auto& [name, text] : fields) std::ofstream(folder / name) << text;
    }
    void TtyIn(const std::string& at, const std::string& node) {
        fs::create_directories(root_ / "sys/devices" / at);
        fs::create_directories(root_ / "sys/class/tty" / node);
        fs::create_symlink(root_ / "sys/devices" / at, root_ / "sys/class/tty" / node / "device");
    }
    void ById(const std::string& name, const std::string& node) {
        fs::create_directories(root_ / "dev/serial/by-id");
        fs::create_symlink("../../" + node, root_ / "dev/serial/by-id" / name);
    }

    linktest::TempProgramFolder folder_;
    fs::path root_ = fs::path(folder_.path()) / "machine";
};

TEST_F(PortDescriptionTest, EachPortSaysWhichDeviceItIsAndWhatTheSystemKnowsOfIt) {
    const std::string byIdA = Dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    const std::string byIdB = Dev("serial/by-id/usb-Silicon_Labs_CP2102_\x1b[2J0001-if00-port0");
    const std::string lab = (root_ / "ttyLab").string();
    const std::string away = Dev("ttyUSB7");
    std::ofstream(folder_.path() + "/QNL_Config.ini")
        << "[PORTS]\nCOM1=" << byIdA << "\nCOM2=" << Dev("ttyUSB0") << "\nCOM3=" << Dev("ttyACM0")
        << "\nCOM4=" << byIdB << "\nCOM9=" << lab << "\nCOM12=" << away << "\n";

    struct Case {
        const char* port;
        std::string label;
    };
    const Case cases[] = {
        // By its stable name or its node, the adapter's own strings from sysfs.
        {"COM1", "COM1 - " + Dev("ttyUSB0") + " - FTDI FT232R USB UART (A50285BI)"},
        {"COM2", "COM2 - " + Dev("ttyUSB0") + " - FTDI FT232R USB UART (A50285BI)"},
        // A device without strings is named by its ids.
        {"COM3", "COM3 - " + Dev("ttyACM0") + " - USB 2341:0043"},
        // Without sysfs the by-id name says it, with nothing of it that is not text.
        {"COM4", "COM4 - " + Dev("ttyUSB1") + " - Silicon Labs CP2102  [2J0001"},
        // A hand-made link keeps its name beside the device it leads to.
        {"COM9", "COM9 - " + lab + " (" + Dev("pts/4") + ")"},
        {"COM12", "COM12 - " + away},
        // Nothing mapped: the name alone.
        {"COM5", "COM5"},
    };
    for (const Case& c : cases) EXPECT_EQ(serial::PortLabel(c.port, Root()), c.label) << c.port;
}

}  // namespace
