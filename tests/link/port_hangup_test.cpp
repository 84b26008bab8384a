// A device unplugged while its port is open: the test closes the master side
// of the pseudo-terminal, which hangs the program's side up as a USB-serial
// adapter does when it is pulled.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/link.h"
#include "link_test_support.h"

namespace {

using linktest::PtyPair;
using linktest::WaitFor;

// ---- the serial facility --------------------------------------------------------

TEST(SerialHangUpTest, EveryOperationOfAHungUpLineFailsAtOnceWithIoError) {
    PtyPair device;
    ASSERT_TRUE(device.ok());
    int error = 0;
    auto port = serial::OpenSerialPort(device.slavePath(), error);
    ASSERT_NE(port, nullptr);
    // A half line is under way when the device goes.
    device.Send("AB");
    ASSERT_TRUE(WaitFor([&] { return port->InQueueLength() == 2; }));
    device.HangUp();

    struct Case {
        const char* what;
        std::function<int()> call;
    };
    char buffer[256];
    const Case cases[] = {
        {"queue length", [&] { return port->InQueueLength(); }},
        // A quiet line would hand back what came (0 bytes) after the read
        // time-out; a hung-up one must not pass for quiet.
        {"read", [&] { return port->ReadTerm(buffer, 254, '\r'); }},
        {"read again", [&] { return port->ReadTerm(buffer, 254, '\r'); }},
        {"write", [&] { return port->WriteAll("V:0\n", 4); }},
        {"queue length again", [&] { return port->InQueueLength(); }},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), -EIO) << c.what;
}

// ---- the transport ----------------------------------------------------------------

class PortHangUpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(device.ok());
        serial::InitPort(transport);
        transport.ring = &ring;
        // The test thread stands in for the user-interface thread.
        transport.postToUi = [this](std::function<void()> call) {
            std::lock_guard lock(postedMutex);
            posted.push_back(std::move(call));
        };
        serial::SetHangUpHandler(transport, [this](int port) { told.push_back(port); });
        ASSERT_EQ(serial::OpenPortAt(transport, 9, device.slavePath()), 1);
    }
    void TearDown() override {
        serial::ClosePort(transport);
    }

    std::size_t PostedCount() {
        std::lock_guard lock(postedMutex);
        return posted.size();
    }
    void RunPosted() {
        std::vector<std::function<void()>> calls;
        {
            std::lock_guard lock(postedMutex);
            calls.swap(posted);
        }
        for (auto& call : calls) call();
    }
    std::string NextLine() {
        char line[255] = {};
        int n = 0;
        WaitFor([&] { return (n = serial::RingTake(ring, line, 254)) != 0; });
        return n > 0 ? std::string(line, static_cast<std::size_t>(n)) : std::string();
    }
    // The reader noticed the hang-up and asked the user-interface thread to close.
    bool NoticedHangUp() {
        return WaitFor([&] { return PostedCount() == 1; }) && transport.portNumber.load() == -1;
    }

    PtyPair device;
    serial::ReceiveRing ring;
    serial::Port transport;
    std::mutex postedMutex;
    std::vector<std::function<void()>> posted;
    std::vector<int> told;  // ports the hang-up handler was told about
};

TEST_F(PortHangUpTest, TheReaderStopsAndThePortIsClosedOnTheUserInterfaceThread) {
    device.Send("Before\r");
    EXPECT_EQ(NextLine(), "Before");
    device.HangUp();

    ASSERT_TRUE(NoticedHangUp());
    // Until the user-interface thread runs, writers already find no port.
    EXPECT_EQ(serial::WriteLine(transport, "V:0", serial::Pacing::AtOnce), 1);
    EXPECT_TRUE(told.empty()) << "the handler runs on the user-interface thread only";

    RunPosted();
    EXPECT_EQ(told, std::vector<int>{9});
    EXPECT_FALSE(serial::ReaderRunning(transport));
    EXPECT_EQ(transport.portNumber.load(), -1);
    EXPECT_EQ(serial::PortInQueueLength(transport), -1);
    EXPECT_EQ(PostedCount(), 0u) << "one notice per hang-up";
}

TEST_F(PortHangUpTest, TheSamePortNumberOpensAgainOnceTheDeviceIsBack) {
    device.HangUp();
    ASSERT_TRUE(NoticedHangUp());
    RunPosted();

    PtyPair back;
    ASSERT_TRUE(back.ok());
    ASSERT_EQ(serial::OpenPortAt(transport, 9, back.slavePath()), 1);
    EXPECT_TRUE(serial::ReaderRunning(transport));
    EXPECT_EQ(serial::WriteLine(transport, "V:0", serial::Pacing::AtOnce), 4);
    EXPECT_EQ(back.Receive(4), "V:0\n");
    back.Send("V0_3_1\r");
    EXPECT_EQ(NextLine(), "V0_3_1");
    EXPECT_EQ(told, std::vector<int>{9});
}

// The operator chose a port between the hang-up and its notice: the notice
// must not close the new port nor mark it down.
TEST_F(PortHangUpTest, ALateNoticeLeavesAPortOpenedMeanwhileAlone) {
    device.HangUp();
    ASSERT_TRUE(NoticedHangUp());
    PtyPair other;
    ASSERT_TRUE(other.ok());
    ASSERT_EQ(serial::OpenPortAt(transport, 4, other.slavePath()), 1);

    RunPosted();
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(transport.portNumber.load(), 4);
    EXPECT_TRUE(serial::ReaderRunning(transport));
    other.Send("After\r");
    EXPECT_EQ(NextLine(), "After");
}

TEST_F(PortHangUpTest, ALateNoticeAfterACloseDoesNothing) {
    device.HangUp();
    ASSERT_TRUE(NoticedHangUp());
    EXPECT_EQ(serial::ClosePort(transport), 1);
    EXPECT_FALSE(serial::ReaderRunning(transport));
    RunPosted();
    EXPECT_TRUE(told.empty());
}

}  // namespace
