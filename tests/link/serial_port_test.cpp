/*
 * Runs the serial port code against a pseudo-terminal, with the test playing the device at one end
 * while the port opens the other by its path. The fixture opens a fresh port for each of its
 * tests, which then send bytes, often wait until the input queue shows them, and read or write
 * through the port. Reads keep an unfinished line inside the port, so the order of sends and reads
 * matters. The tests without the fixture cover opening itself: which error a refusal gives and how
 * it is worded for the user. They rely on Linux, through /proc and terminal ioctls.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "link/serial_port.h"
#include "link_test_support.h"

namespace {

using linktest::PtyPair;
using linktest::WaitFor;

class SerialPortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(device.ok());
        // Starts at -1 so that the 0 checked below must have been set by the open.
        int error = -1;
        port = serial::OpenSerialPort(device.slavePath(), error);
        ASSERT_NE(port, nullptr) << serial::OpenFailureReason(device.slavePath(), error);
        EXPECT_EQ(error, 0);
    }

    // An empty result means that no complete line came in time, and "error" stands for a negative
    // return. The count leaves out the carriage return.
    std::string ReadLine(int maxCount = 254) {
        char buffer[256] = {};
        const int n = port->ReadTerm(buffer, maxCount, '\r');
        return n >= 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "error";
    }

    // Declared before the port, so the port is closed before its terminal goes away.
    PtyPair device;
    std::unique_ptr<serial::SerialPort> port;
};

TEST_F(SerialPortTest, LineIsRaw57600EightNoneOneWithoutFlowControl) {
    // The settings can be read back only through the file descriptor, which the POSIX class offers
    // and the general interface does not.
    auto* posix = dynamic_cast<serial::PosixSerialPort*>(port.get());
    ASSERT_NE(posix, nullptr);
    termios tio{};
    ASSERT_EQ(::tcgetattr(posix->fd(), &tio), 0);
    EXPECT_EQ(::cfgetispeed(&tio), B57600);
    EXPECT_EQ(::cfgetospeed(&tio), B57600);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS | HUPCL), 0u);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    // Any of these would alter or swallow bytes. With ICRNL, for example, a carriage return would
    // arrive as a line feed, and the reads would miss their terminator.
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    // Canonical mode would hold input back until a line feed, echo would send replies back to the
    // device, and ISIG would turn certain bytes into signals.
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
}

TEST_F(SerialPortTest, ReadStopsAfterTheTerminatorAndKeepsTheRestQueued) {
    device.Send("AB\rCDE");
    // Waits for all six bytes, so that the count of 3 after the read depends on the read and not
    // on late arrival.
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
    // The count ends a piece without losing anything: two full pieces of four, then "89", which
    // ends at the carriage return before the count is reached.
    EXPECT_EQ(ReadLine(4), "0123");
    EXPECT_EQ(ReadLine(4), "4567");
    EXPECT_EQ(ReadLine(4), "89");
}

TEST_F(SerialPortTest, ALineThatPausesIsKeptUntilItsTerminator) {
    device.Send("D:12");
    // The bytes are not lost when the read times out; the port holds them, and the next read joins
    // "D:12" and "34,5" into one line.
    EXPECT_EQ(ReadLine(), "") << "a pause past the read time-out hands no piece on";
    device.Send("34,5\rD:7\r");
    EXPECT_EQ(ReadLine(), "D:1234,5");
    EXPECT_EQ(ReadLine(), "D:7");
}

TEST_F(SerialPortTest, AKeptLineStillEndsAtThePieceLength) {
    device.Send("ABCDEF");
    EXPECT_EQ(ReadLine(8), "");
    device.Send("GHIJ\r");
    // The limit counts the kept bytes too: six from before and two new ones make 8, and "IJ" is
    // left for the next read.
    EXPECT_EQ(ReadLine(8), "ABCDEFGH");
    EXPECT_EQ(ReadLine(8), "IJ");
}

TEST_F(SerialPortTest, AWakeEndsAReadWaitingInTheMiddleOfALine) {
    device.Send("D:12");
    ASSERT_TRUE(WaitFor([&] { return port->InQueueLength() == 4; }));
    const auto start = std::chrono::steady_clock::now();
    // The wake may come before the read starts to wait or during the wait, and must end the read
    // in both cases.
    std::thread waker([&] { port->Wake(); });
    EXPECT_EQ(ReadLine(), "");
    waker.join();
    // Half the time-out separates a read ended by the wake from one that simply ran out, which
    // would also give an empty string.
    EXPECT_LT(std::chrono::steady_clock::now() - start, serial::kReadTimeout / 2);
    device.Send("34\r");
    EXPECT_EQ(ReadLine(), "D:1234") << "the line under way is kept across the wake";
}

// The device stops reading: its input fills up and a write cannot finish.
TEST_F(SerialPortTest, AWriteThatCannotFinishFailsWithinItsBound) {
    const std::string line(100, 'P');
    // The write's own limit plus some slack for a busy machine.
    const auto slowest = serial::kWriteLimit + std::chrono::milliseconds(400);
    int result = 0;
    // Writes succeed until the terminal's buffer is full, and how many that takes depends on the
    // system. The bound only keeps the loop from running on if no write ever fails.
    for (int i = 0; i < 20000 && result >= 0; ++i) {
        const auto start = std::chrono::steady_clock::now();
        result = port->WriteAll(line.data(), line.size());
        ASSERT_LT(std::chrono::steady_clock::now() - start, slowest) << "write " << i;
        if (result >= 0) {
            // A write that reports success must have sent the whole line.
            ASSERT_EQ(result, static_cast<int>(line.size())) << "write " << i;
        }
    }
    EXPECT_EQ(result, -ETIMEDOUT) << "never a count of half a line";
}

TEST_F(SerialPortTest, WriteSendsEveryByteAndFlushEmptiesTheInput) {
    EXPECT_EQ(port->WriteAll("L:1,2\n", 6), 6);
    // The line feed arrives as one byte; output processing would have put a carriage return before
    // it.
    EXPECT_EQ(device.Receive(6), "L:1,2\n");
    // How much is still queued depends on timing, so only a failure, a negative value, is ruled
    // out.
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
    // An ordinary file can be opened but has no terminal settings, which gives ENOTTY; the missing
    // path already fails at the open.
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

TEST(SerialOpenTest, AnOpenPortIsRefusedToAnotherOpenNamingItsHolder) {
    PtyPair device;
    ASSERT_TRUE(device.ok());
    // Open before the port is, as a program without exclusive mode would be.
    const int watcher = ::open(device.slavePath().c_str(), O_RDWR | O_NOCTTY);
    // This descriptor also keeps the terminal alive after the port is closed, so that its
    // exclusive flag can be examined then.
    ASSERT_GE(watcher, 0);
    int error = -1;
    auto first = serial::OpenSerialPort(device.slavePath(), error);
    ASSERT_NE(first, nullptr);
    auto* posix = dynamic_cast<serial::PosixSerialPort*>(first.get());
    ASSERT_NE(posix, nullptr);
    int exclusive = 0;
    ASSERT_EQ(::ioctl(posix->fd(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1) << "other programs are kept out too";

    // The second open comes from the same process, so the holder named below is the test program
    // itself.
    EXPECT_EQ(serial::OpenSerialPort(device.slavePath(), error), nullptr);
    EXPECT_EQ(error, EBUSY);
    // Linux keeps the process name here, and the message is expected to show it as it stands.
    std::string name;
    std::getline(std::ifstream("/proc/self/comm"), name);
    EXPECT_EQ(serial::OpenFailureReason(device.slavePath(), error),
              device.slavePath() + " is in use by process " + std::to_string(::getpid()) + " (" +
                  name + ")");

    // A terminal that lives on must open again for a user who is not root.
    first.reset();
    // The exclusive flag belongs to the terminal and not to the descriptor. If closing left it
    // set, it would last as long as the watcher keeps the terminal open.
    ASSERT_EQ(::ioctl(watcher, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    ::close(watcher);
    EXPECT_NE(serial::OpenSerialPort(device.slavePath(), error), nullptr) << "free once closed";
}

TEST(SerialOpenTest, ReasonsTellPermissionApart) {
    struct Case {
        int error;
        bool permission;
        std::string reason;
    };
    // A device that cannot be looked at names no group.
    const std::string path = "/dev/ttyUSB0";
    // If the device existed, the reason could name its group and the fixed texts below would not
    // match.
    ASSERT_FALSE(std::filesystem::exists(path)) << "this machine has the device";
    const Case cases[] = {
        {EACCES, true,
         "no permission for /dev/ttyUSB0: ask whoever administers this computer for access to it"},
        {EPERM, true,
         "no permission for /dev/ttyUSB0: ask whoever administers this computer for access to it"},
        {EBUSY, false, "/dev/ttyUSB0 is in use by another program"},
        {EIO, false, "cannot open /dev/ttyUSB0: Input/output error"},
    };
    // Both permission errors lead to the same advice, while a busy or failing device must not be
    // taken for a lack of rights.
    for (const Case& c : cases) {
        EXPECT_EQ(serial::IsPermissionFailure(c.error), c.permission) << c.error;
        EXPECT_EQ(serial::OpenFailureReason(path, c.error), c.reason);
    }
}

// Distributions give serial devices to different groups; the advice follows
// the device, whichever it is.
TEST(SerialOpenTest, PermissionReasonNamesTheGroupThatOwnsTheDevice) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another group needs root";
    // The process number keeps test runs at the same time from sharing the file.
    const std::string path = ::testing::TempDir() + "qnl_group_" + std::to_string(::getpid());
    std::ofstream(path) << "x";
    for (const char* name : {"dialout", "uucp"}) {
        const group* owner = ::getgrnam(name);
        // Not every system has both groups; one that is missing is skipped.
        if (owner == nullptr) continue;
        // An owner of -1 leaves the user as it is and changes the group alone.
        ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), owner->gr_gid), 0);
        EXPECT_EQ(serial::OpenFailureReason(path, EACCES),
                  "no permission for " + path + ": it belongs to the group '" + name +
                      "'; join it with \"sudo usermod -aG " + name +
                      " $USER\", then log out and log in again");
    }
    // Group 0 is root's, and joining it is not something to suggest, so DeviceGroup gives an empty
    // name for it.
    ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), 0), 0);
    EXPECT_EQ(serial::DeviceGroup(path), "") << "root's group is no advice";
    std::filesystem::remove(path);
}

}  // namespace
