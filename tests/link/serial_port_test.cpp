#include <gtest/gtest.h>
#include <termios.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "link/serial_port.h"
#include "link_test_support.h"

namespace {

using linktest::PtyPair;
using linktest::WaitFor;

class SerialPortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(device.ok());
        int error = -1;
        port = serial::OpenSerialPort(device.slavePath(), error);
        ASSERT_NE(port, nullptr) << serial::OpenFailureReason(device.slavePath(), error);
        EXPECT_EQ(error, 0);
    }

    std::string ReadLine(int maxCount = 254) {
        char buffer[256] = {};
        const int n = port->ReadTerm(buffer, maxCount, '\r');
        return n >= 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "error";
    }

    PtyPair device;
    std::unique_ptr<serial::SerialPort> port;
};

TEST_F(SerialPortTest, LineIsRaw57600EightNoneOneWithoutFlowControl) {
    auto* posix = dynamic_cast<serial::PosixSerialPort*>(port.get());
    ASSERT_NE(posix, nullptr);
    termios tio{};
    ASSERT_EQ(::tcgetattr(posix->fd(), &tio), 0);
    EXPECT_EQ(::cfgetispeed(&tio), B57600);
    EXPECT_EQ(::cfgetospeed(&tio), B57600);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS | HUPCL), 0u);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
}

TEST_F(SerialPortTest, ReadStopsAfterTheTerminatorAndKeepsTheRestQueued) {
    device.Send("AB\rCDE");
    ASSERT_TRUE(WaitFor([&] { return port->InQueueLength() == 6; }));
    EXPECT_EQ(ReadLine(), "AB");
    EXPECT_EQ(port->InQueueLength(), 3) << "CDE still waits";
    device.Send("F\r");
    EXPECT_EQ(ReadLine(), "CDEF");
    EXPECT_EQ(port->InQueueLength(), 0);
}

TEST_F(SerialPortTest, ReadStopsAtTheCount) {
    device.Send("0123456789\r");
    ASSERT_TRUE(WaitFor([&] { return port->InQueueLength() == 11; }));
    EXPECT_EQ(ReadLine(4), "0123");
    EXPECT_EQ(ReadLine(4), "4567");
    EXPECT_EQ(ReadLine(4), "89");
}

TEST_F(SerialPortTest, IncompleteLineIsHandedOnAfterTheReadTimeOut) {
    device.Send("XYZ");
    EXPECT_EQ(ReadLine(), "XYZ");
}

TEST_F(SerialPortTest, WriteSendsEveryByteAndFlushEmptiesTheInput) {
    EXPECT_EQ(port->WriteAll("L:1,2\n", 6), 6);
    EXPECT_EQ(device.Receive(6), "L:1,2\n");
    EXPECT_GE(port->OutQueueLength(), 0);

    device.Send("junk");
    ASSERT_TRUE(WaitFor([&] { return port->InQueueLength() == 4; }));
    port->FlushInput();
    EXPECT_EQ(port->InQueueLength(), 0);
}

TEST(SerialOpenTest, PathsThatAreNoTerminalAreRefusedWithTheirReason) {
    linktest::TempProgramFolder folder;
    const std::string file = folder.path() + "/not-a-port";
    { std::ofstream(file) << "x"; }
    struct Case {
        std::string path;
        int error;
        std::string reason;
    };
    const Case cases[] = {
        {file, ENOTTY, file + " is not a serial device"},
        {folder.path() + "/missing", ENOENT, folder.path() + "/missing does not exist"},
    };
    for (const Case& c : cases) {
        int error = 0;
        EXPECT_EQ(serial::OpenSerialPort(c.path, error), nullptr) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
        EXPECT_EQ(serial::OpenFailureReason(c.path, error), c.reason);
    }
}

TEST(SerialOpenTest, ReasonsTellPermissionApart) {
    struct Case {
        int error;
        bool permission;
        std::string reason;
    };
    const std::string path = "/dev/ttyUSB0";
    const Case cases[] = {
        {EACCES, true,
         "no permission for /dev/ttyUSB0: add your user to the 'dialout' group and log in again"},
        {EPERM, true,
         "no permission for /dev/ttyUSB0: add your user to the 'dialout' group and log in again"},
        {EBUSY, false, "/dev/ttyUSB0 is in use by another program"},
        {EIO, false, "cannot open /dev/ttyUSB0: Input/output error"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(serial::IsPermissionFailure(c.error), c.permission) << c.error;
        EXPECT_EQ(serial::OpenFailureReason(path, c.error), c.reason);
    }
}

}  // namespace
