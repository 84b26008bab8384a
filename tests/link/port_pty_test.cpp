// The transport on a real pseudo-terminal, the test playing the device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/link.h"
#include "link_test_support.h"
#include "tests/support/thread_wakes.h"

namespace {

using linktest::PtyPair;
using linktest::WaitFor;
using namespace std::chrono_literals;

// Called on the test thread with the announcements seen so far.
void Listener(void* data, int packed) {
    // The data pointer is the vector given to StartLineListener. Each value packs the slot above
    // the low 16 bits and the length in them.
    static_cast<std::vector<int>*>(data)->push_back(packed);
}

// Each test starts with port 9 open on a pseudo-terminal. The reader stores lines in the ring, and
// calls meant for the user interface wait in a list until the test runs them, so the test decides
// when a listener is called.
class PortPtyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(device.ok());
        serial::InitPort(transport);
        // The ring and the posting function are in place before the port opens, because the reader
        // can need both as soon as it runs.
        transport.ring = &ring;
        // The test thread stands in for the user-interface thread.
        transport.postToUi = [this](std::function<void()> call) {
            std::lock_guard lock(postedMutex);
            posted.push_back(std::move(call));
        };
        ASSERT_EQ(serial::OpenPortAt(transport, 9, device.slavePath()), 1);
    }
    void TearDown() override {
        // The reader uses the ring and the posted list, so it must stop before these members are
        // destroyed. Some tests have closed the port already, which makes this a second close.
        serial::ClosePort(transport);
    }

    // The next line the reader stored, waiting for it to arrive.
    std::string NextLine() {
        char line[255] = {};
        int n = 0;
        // Zero means nothing to hand out yet, and it is also what a line starting with a digit
        // gives when the ring drops it. Test lines therefore start with something else. A time-out
        // or a negative result ends as an empty string.
        WaitFor([&] { return (n = serial::RingTake(ring, line, 254)) != 0; });
        return n > 0 ? std::string(line, static_cast<std::size_t>(n)) : std::string();
    }

    void RunPosted() {
        std::vector<std::function<void()>> calls;
        {
            // The calls are taken out under the lock but run without it, so a call that posts
            // another one does not deadlock.
            std::lock_guard lock(postedMutex);
            calls.swap(posted);
        }
        for (auto& call : calls) call();
    }
    std::size_t PostedCount() {
        std::lock_guard lock(postedMutex);
        return posted.size();
    }

    PtyPair device;
    serial::ReceiveRing ring;
    serial::Port transport;
    std::mutex postedMutex;
    std::vector<std::function<void()>> posted;
};

TEST_F(PortPtyTest, CommandArrivesWithLineFeed) {
    // Three characters and the added line feed make 4.
    EXPECT_EQ(serial::WriteLine(transport, "V:0", serial::Pacing::AtOnce), 4);
    EXPECT_EQ(device.Receive(4), "V:0\n");
    // This text already ends in a line feed, so none is added and the count stays 3. Receive
    // returns everything since the start, hence the 7 bytes on the next line.
    EXPECT_EQ(serial::WriteLine(transport, "D\r\n", serial::Pacing::AtOnce), 3);
    EXPECT_EQ(device.Receive(7), "V:0\nD\r\n");
}

TEST_F(PortPtyTest, ReplyEndingInCarriageReturnIsStoredWithoutIt) {
    device.Send("ABCDE\r");
    EXPECT_EQ(NextLine(), "ABCDE");
    EXPECT_EQ(transport.portNumber.load(), 9);
}

TEST_F(PortPtyTest, ReceivedBytesLoseBit7) {
    // 0xC1 becomes 0x41 ('A') and 0xE2 becomes 0x62 ('b'), while 0x43 ('C') has no bit 7 to lose.
    device.Send("\xC1\xE2\x43\r");
    EXPECT_EQ(NextLine(), "AbC");
}

TEST_F(PortPtyTest, LongRunWithoutCarriageReturnIsCutInto254BytePieces) {
    std::string run;
    // The second piece starts at index 254, which is 'U' (254 % 26 = 20). With letters throughout,
    // neither piece is dropped for a leading digit. The remaining 46 bytes end at the carriage
    // return.
    for (int i = 0; i < 300; ++i) run.push_back(static_cast<char>('A' + i % 26));
    device.Send(run + "\r");
    EXPECT_EQ(NextLine(), run.substr(0, 254));
    EXPECT_EQ(NextLine(), run.substr(254));
}

TEST_F(PortPtyTest, EveryStoredLineIsAnnouncedOnceWithSlotAndLength) {
    std::vector<int> seen;
    serial::StartLineListener(transport, 77, Listener, &seen);
    // The LF after the first CR starts the second line.
    device.Send("Hello\r\nWorld\rAbc\r");
    // The listener runs only inside RunPosted on this thread, so the vector it fills needs no
    // lock.
    ASSERT_TRUE(WaitFor([&] { return PostedCount() >= 3; }));
    RunPosted();
    ASSERT_EQ(seen.size(), 3u);

    // A record takes its length plus one byte: Hello fills 0 to 5, the second line with its line
    // feed fills 6 to 12, and Abc starts at 13.
    const std::vector<std::pair<int, std::string>> expected = {
        {0, "Hello"}, {6, "\nWorld"}, {13, "Abc"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const int slot = seen[i] >> 16;
        const int length = seen[i] & 0xFFFF;
        EXPECT_EQ(slot, expected[i].first);
        EXPECT_EQ(length, static_cast<int>(expected[i].second.size()));
        char line[255];
        ASSERT_EQ(serial::RingPeekAt(ring, line, slot, length), length);
        EXPECT_EQ(std::string(line), expected[i].second);
    }

    serial::StopLineListener(transport);
    device.Send("Quiet\r");
    // Abc ended at 17 and Quiet adds 5 + 1, giving 23. Waiting for that position shows that the
    // line was stored, so the count below is not zero merely because nothing arrived.
    ASSERT_EQ(WaitFor([&] { return ring.writePos.load() == 23; }), true);
    EXPECT_EQ(PostedCount(), 0u) << "no listener, no announcement";
}

TEST_F(PortPtyTest, LinesOfTwoWritersNeverInterleave) {
    constexpr int kLines = 200;
    const std::string a(40, 'a');
    const std::string b(57, 'b');
    auto writeMany = [this](const std::string& line) {
        for (int i = 0; i < kLines; ++i)
            ASSERT_GT(serial::WriteLine(transport, line, serial::Pacing::AtOnce), 0);
    };
    std::thread first(writeMany, a);
    std::thread second(writeMany, b);
    const std::size_t total = kLines * (a.size() + 1 + b.size() + 1);
    // The 200 * (41 + 58) = 19800 bytes are drained while the writers still run. Joining first
    // could leave them stuck on a full terminal until their writes give up.
    const std::string received = device.Receive(total);
    first.join();
    second.join();
    ASSERT_EQ(received.size(), total);

    int as = 0, bs = 0;
    std::size_t start = 0;
    // The two lines differ in letter and in length, so a piece between line feeds that equals
    // neither must hold bytes of both or be cut short.
    while (start < received.size()) {
        const std::size_t end = received.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = received.substr(start, end - start);
        if (line == a)
            ++as;
        else if (line == b)
            ++bs;
        else
            FAIL() << "mixed line: " << line;
        start = end + 1;
    }
    EXPECT_EQ(as, kLines);
    EXPECT_EQ(bs, kLines);
}

TEST_F(PortPtyTest, AReplyThatPausesMidLineArrivesWholeWithTheLinesAfterIt) {
    device.Send("D:12");
    // The pause outlasts the read time-out, so the reader has to keep "D:12" across it and join
    // the rest to it, not store two lines.
    std::this_thread::sleep_for(serial::kReadTimeout + std::chrono::milliseconds(200));
    device.Send("34,5\rD:7\r");
    EXPECT_EQ(NextLine(), "D:1234,5");
    EXPECT_EQ(NextLine(), "D:7");
}

TEST_F(PortPtyTest, ClosingWakesAReaderInTheMiddleOfALineAtOnce) {
    device.Send("D:12");
    ASSERT_TRUE(WaitFor([&] { return serial::PortInQueueLength(transport) == 0; }))
        << "the reader holds the half line";
    // Not woken, the reader would sit out its read time-out for the rest of
    // the line; the bound leaves room for a loaded machine.
    const auto start = std::chrono::steady_clock::now();
    serial::ClosePort(transport);
    EXPECT_LT(std::chrono::steady_clock::now() - start, serial::kReadTimeout);
}

// A quiet line costs the reader no wake-ups: bytes, or the closing, end its
// wait, and nothing else does.
TEST_F(PortPtyTest, AQuietLineKeepsTheReaderAsleepUntilBytesOrTheClosing) {
    // The reader may still be settling after the open, so the check is repeated until one whole
    // 600 ms stretch passes without a wake-up.
    ASSERT_TRUE(WaitFor([] { return testsupport::SleepsThrough("qnl-reader", 600ms); }));
    device.Send("V0_2_1\r");
    EXPECT_EQ(NextLine(), "V0_2_1");
    ASSERT_TRUE(WaitFor([] { return testsupport::SleepsThrough("qnl-reader", 300ms); }));
    auto closed = std::async(std::launch::async, [this] { serial::ClosePort(transport); });
    ASSERT_EQ(closed.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(serial::ReaderRunning(transport));
}

// The device stops reading: writers give up within the bound, each of them,
// however many wait for the line at once.
TEST_F(PortPtyTest, WritersBehindAStalledDeviceGiveUpWithinTheBound) {
    const std::string line(200, 'P');
    // The bound is one write limit plus slack for scheduling, not one limit per writer in the
    // queue.
    const auto slowest = serial::kWriteLimit + std::chrono::milliseconds(400);
    int result = 1;
    // Nothing reads the device side here, so the terminal fills up and a write fails. The count
    // only caps the loop, at about 4 MB of 201-byte lines.
    for (int i = 0; i < 20000 && result > 0; ++i)
        result = serial::WriteLine(transport, line, serial::Pacing::AtOnce);
    ASSERT_LT(result, 0) << "the device's input never filled";
    // The pty hands what it holds to the device's side on a kernel worker, which can run
    // after the first refusal and make room again: full is when a short line is refused
    // even after a pause.
    for (int round = 0, written = 1; round < 20 && written > 0; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        written = 0;
        while (serial::WriteLine(transport, "O:0", serial::Pacing::AtOnce) > 0) ++written;
    }

    // Each thread writes only its own element, and the results are read after the joins, so no
    // lock is needed.
    std::vector<std::chrono::steady_clock::duration> took(3);
    std::vector<int> results(3);
    std::vector<std::thread> writers;
    for (std::size_t i = 0; i < took.size(); ++i)
        writers.emplace_back([&, i] {
            const auto start = std::chrono::steady_clock::now();
            results[i] = serial::WriteLine(transport, "O:0", serial::Pacing::AtOnce);
            took[i] = std::chrono::steady_clock::now() - start;
        });
    for (auto& w : writers) w.join();
    // If the limit began only when a writer got its turn, the third could take three limits and
    // break this bound.
    for (std::size_t i = 0; i < took.size(); ++i) {
        EXPECT_LT(results[i], 0) << i;
        EXPECT_LT(took[i], slowest) << i;
    }
}

TEST(PortPtyOpenTest, ASecondTransportIsRefusedAndWritesNothing) {
    PtyPair device;
    ASSERT_TRUE(device.ok());
    serial::Port first, second;
    serial::InitPort(first);
    serial::InitPort(second);
    ASSERT_EQ(serial::OpenPortAt(first, 9, device.slavePath()), 1);
    EXPECT_EQ(serial::OpenPortAt(second, 9, device.slavePath()), 0);
    EXPECT_EQ(second.portNumber.load(), -1);
    // Both transports belong to this test, so the process named as the holder is the test itself.
    EXPECT_THAT(serial::TakeOpenProblem(second),
                ::testing::HasSubstr("is in use by process " + std::to_string(::getpid())));
    // A transport without an open port also returns 1, so a positive result alone does not prove
    // that bytes went out. What the device received settles it.
    EXPECT_EQ(serial::WriteLine(second, "V:0", serial::Pacing::AtOnce), 1);
    EXPECT_EQ(serial::WriteLine(first, "I:", serial::Pacing::AtOnce), 3);
    EXPECT_EQ(device.Receive(3), "I:\n") << "only the holder's line reached the device";
    serial::ClosePort(first);
    EXPECT_EQ(serial::OpenPortAt(second, 9, device.slavePath()), 1) << "free once closed";
    serial::ClosePort(second);
}

TEST(PortPtyOpenTest, InitOpensTheDeviceMappedToTheNumber) {
    linktest::TempProgramFolder folder;
    PtyPair device;
    ASSERT_TRUE(device.ok());
    ASSERT_TRUE(core::WriteIniString("PORTS", "COM7", device.slavePath()));
    // This path exists but is not a terminal, so opening number 8 has to fail although the number
    // is mapped.
    const std::string notATerminal = folder.path() + "/plain-file";
    { std::ofstream(notATerminal) << "x"; }
    ASSERT_TRUE(core::WriteIniString("PORTS", "COM8", notATerminal));

    serial::Port transport;
    serial::InitPort(transport);
    EXPECT_EQ(serial::OpenPort(transport, 8), 0);
    EXPECT_EQ(transport.portNumber.load(), -1);
    EXPECT_EQ(serial::OpenPort(transport, 7), 1);
    EXPECT_EQ(transport.portNumber.load(), 7);
    EXPECT_EQ(serial::WriteLine(transport, "I:", serial::Pacing::AtOnce), 3);
    EXPECT_EQ(device.Receive(3), "I:\n");
    // The old port is closed even though the new number leads nowhere, so a failed change leaves
    // no port open.
    EXPECT_EQ(serial::OpenPort(transport, 12), 0) << "no device has that number";
    EXPECT_EQ(transport.portNumber.load(), -1) << "the open port was closed first";
    EXPECT_EQ(serial::TakeOpenProblem(transport), "");
    serial::ClosePort(transport);
}

// Root opens anything, so the refusal is made in a child that gave up root.
TEST(PortPtyOpenTest, MissingPermissionLeavesAReasonToShowOnce) {
    linktest::TempProgramFolder folder;
    const std::string path = folder.path() + "/ttyUSB0";
    { std::ofstream(path) << "x"; }
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    // The child must be able to enter the folder after giving up root, so that the refusal comes
    // from the file's own mode.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0) {
            // The group goes first, because once the user id is given up the process may no longer
            // change its group. Exit codes 2 and 3 mark a failed preparation, 1 a wrong result.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        } else if (::chmod(path.c_str(), 0) != 0) {
            ::_exit(3);
        }
        serial::Port transport;
        const int opened = serial::OpenPortAt(transport, 5, path);
        const std::string first = serial::TakeOpenProblem(transport);
        // Taking the reason also clears it, so the second call must return an empty text.
        const std::string second = serial::TakeOpenProblem(transport);
        const bool ok = opened == 0 && transport.portNumber.load() == -1 &&
                        first == serial::OpenFailureReason(path, EACCES) && second.empty();
        ::_exit(ok ? 0 : 1);
    }
    // The child leaves through _exit, which skips destructors, so the folder is removed only by
    // the parent, after this wait.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
