// The transport against a scripted port: framing of outgoing lines, the write
// attempts, pacing in front of writes, draining on close and port switching.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "link/link.h"
#include "link_test_support.h"
#include "tests/support/fake_port.h"

namespace {

using testsupport::FakePort;
using testsupport::FakeWire;

// Shared setup for the tests below. The clock is frozen at 0.0 and the pause function does
// nothing, so paced writes cost no real time. The ring is declared before the transport, so it is
// destroyed after it and the transport's pointer stays valid until the end.
class PortWorkFakeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        serial::InitPort(transport);
        transport.ring = &ring;
        serial::SetPacingClock(transport.pacing, [] { return 0.0; }, [](std::chrono::milliseconds) {});
    }
    void TearDown() override {
        // Ends the reader while the ring it stores into still exists. Some tests have closed the
        // port themselves by now, so a second close has to be harmless.
        serial::ClosePort(transport);
        serial::SetPacingClock(transport.pacing, {}, {});
    }
    // The test and the fake port share the wire, so a test can still look at `destroyed` or
    // `written` after the transport has dropped its port. EXPECT is used because an ASSERT cannot
    // stand in a function that returns a value.
    std::shared_ptr<FakeWire> Attach(int number = 3) {
        auto wire = std::make_shared<FakeWire>();
        EXPECT_EQ(serial::AttachPort(transport, number, std::make_unique<FakePort>(wire)), 1);
        return wire;
    }

    serial::ReceiveRing ring;
    serial::Port transport;
};

struct LfCase {
    std::string line;
    std::string sent;
};

// Cuts the line to 24 characters so that the case of 300 letters does not flood the output.
// PrintToString escapes control characters, which keeps the line endings under test visible.
void PrintTo(const LfCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.line.substr(0, 24));
}

class LfRuleTest : public PortWorkFakeTest, public ::testing::WithParamInterface<LfCase> {};

// The returned count covers the added line feed: "V:0" is three characters, goes out as "V:0\n"
// and gives 4.
TEST_P(LfRuleTest, LineFeedIsAddedOnlyWhenMissing) {
    auto wire = Attach();
    const LfCase& c = GetParam();
    EXPECT_EQ(serial::WriteLine(transport, c.line, serial::Pacing::AtOnce),
              static_cast<int>(c.sent.size()));
    // Line and line feed have to leave in a single write. The assertion also guards the access to
    // element 0 below.
    ASSERT_EQ(wire->written.size(), 1u);
    EXPECT_EQ(wire->written[0], c.sent);
}

// A carriage return alone does not count as an ending, so "O:0\r" still gets its line feed, while
// "D\r\n" passes unchanged. The empty line becomes a lone line feed, and 300 letters go out as 301
// bytes without being cut.
INSTANTIATE_TEST_SUITE_P(
    Lines, LfRuleTest,
    ::testing::Values(LfCase{"V:0", "V:0\n"}, LfCase{"D\r\n", "D\r\n"}, LfCase{"I:\n", "I:\n"},
                      LfCase{"", "\n"}, LfCase{"O:0\r", "O:0\r\n"},
                      LfCase{"P:0100,0200,0300,0400", "P:0100,0200,0300,0400\n"},
                      LfCase{std::string(300, 'W'), std::string(300, 'W') + "\n"}));

// One case of scripted failures. Once the script has run out the next attempt succeeds, so an
// empty list means success at the first try and {-5} means success at the second.
struct AttemptCase {
    const char* name;
    std::vector<int> results;  // scripted per attempt: <= 0 fails with that code
    int expected;              // 0 stands for the line's byte count
    int attempts;
};

void PrintTo(const AttemptCase& c, std::ostream* os) {
    *os << c.name;
}

class WriteAttemptTest : public PortWorkFakeTest,
                         public ::testing::WithParamInterface<AttemptCase> {};

// Four attempts are the limit. In the last case a fifth attempt would find the scripted 1 and
// succeed, so a count of 4 together with -5 shows that the writing gave up in time and kept the
// first code, not the latest one, -8.
TEST_P(WriteAttemptTest, RetriesUpToFourTimes) {
    const AttemptCase& c = GetParam();
    auto wire = Attach();
    wire->writeResults.assign(c.results.begin(), c.results.end());
    const int result = serial::WriteLine(transport, "S:0", serial::Pacing::AtOnce);
    // 4 is "S:0" plus its line feed.
    EXPECT_EQ(result, c.expected == 0 ? 4 : c.expected);
    EXPECT_EQ(wire->writeAttempts, c.attempts);
    EXPECT_EQ(wire->written.size(), c.expected == 0 ? 1u : 0u) << "written once or not at all";
}

INSTANTIATE_TEST_SUITE_P(
    Attempts, WriteAttemptTest,
    ::testing::Values(AttemptCase{"FirstSucceeds", {}, 0, 1},
                      AttemptCase{"SecondSucceeds", {-5}, 0, 2},
                      AttemptCase{"FourthSucceeds", {-5, -6, -7}, 0, 4},
                      AttemptCase{"AllFailGiveTheFirstCode", {-5, -6, -7, -8, 1}, -5, 4}),
    [](const ::testing::TestParamInfo<AttemptCase>& info) { return info.param.name; });

// Without a port the result is 1, which is no byte count: the same line on an open port gives 4.
// Callers therefore cannot tell from a positive result that anything was sent.
TEST_F(PortWorkFakeTest, WriteWithNoPortOpenSucceedsAfterPacing) {
    EXPECT_EQ(serial::WriteLine(transport, "V:0", serial::Pacing::AtOnce), 1);
    serial::WriteStatus status;
    ASSERT_TRUE(serial::GetWriteStatus(transport.pacing, status));
    EXPECT_EQ(status.waiting, 0) << "no pacing for mode 0";

    EXPECT_EQ(serial::WriteLine(transport, "V:0", serial::Pacing::Paced), 1);
    ASSERT_TRUE(serial::GetWriteStatus(transport.pacing, status));
    EXPECT_EQ(status.waiting, 1) << "the pacing ran before the port was looked at";
}

// Finishing the write status shuts out paced lines alone. They fail with -1 before reaching the
// wire, while AtOnce lines do not depend on the status and still go out.
TEST_F(PortWorkFakeTest, AfterStatusFinishPacedWritesFailButPlainOnesGoOut) {
    auto wire = Attach();
    serial::FinishWriteStatus(transport.pacing);
    EXPECT_EQ(serial::WriteLine(transport, "V:1", serial::Pacing::Paced), -1);
    EXPECT_TRUE(wire->written.empty());
    EXPECT_EQ(serial::WriteLine(transport, "O:0", serial::Pacing::AtOnce), 4);
    ASSERT_EQ(wire->written.size(), 1u);
    EXPECT_EQ(wire->written[0], "O:0\n");
}

TEST_F(PortWorkFakeTest, CloseLetsTheReaderDrainWhatIsQueued) {
    auto wire = Attach();
    {
        // The reader thread takes from the same input, so the test changes it under the wire's
        // lock.
        std::lock_guard lock(wire->mutex);
        for (int i = 0; i < 50; ++i) wire->input += "Line" + std::to_string(i) + "\r";
    }
    // Closing has to wait for the reader to finish. The loop below takes all 50 lines without
    // waiting, so any line still on its way after the return would fail the test.
    EXPECT_EQ(serial::ClosePort(transport), 1);
    EXPECT_EQ(transport.portNumber.load(), -1);
    EXPECT_TRUE(wire->destroyed.load()) << "the port is closed";
    // Room for 254 characters and the terminator, matching the size handed to RingTake.
    char line[255];
    for (int i = 0; i < 50; ++i) {
        ASSERT_GT(serial::RingTake(ring, line, 254), 0) << "line " << i;
        EXPECT_EQ(std::string(line), "Line" + std::to_string(i));
    }
    EXPECT_EQ(serial::WriteLine(transport, "V:0", serial::Pacing::AtOnce), 1) << "closed: dropped";
}

// Attaching to a transport that already has a port closes the old one first; no ClosePort is
// needed in between.
TEST_F(PortWorkFakeTest, OpeningAnotherPortEndsTheFirstReader) {
    auto com3 = Attach(3);
    auto com4 = Attach(4);
    EXPECT_TRUE(com3->destroyed.load()) << "COM3 closed, its reader gone";
    EXPECT_FALSE(com4->destroyed.load());
    EXPECT_EQ(transport.portNumber.load(), 4);

    {
        std::lock_guard lock(com4->mutex);
        com4->input = "V1.0\r";
    }
    char line[255];
    // The reader thread stores the line at some later moment, so the test polls. The condition
    // itself takes the record, which leaves the text in `line` once it holds.
    ASSERT_TRUE(linktest::WaitFor([&] { return serial::RingTake(ring, line, 254) > 0; }));
    EXPECT_STREQ(line, "V1.0");
}

TEST_F(PortWorkFakeTest, LinesLeftFromThePortBeforeAreNotReadAsTheNewPorts) {
    auto com3 = Attach(3);
    {
        std::lock_guard lock(com3->mutex);
        com3->input = "D    0,   42\r";
    }
    char line[255];
    // Differing positions mean that COM3's line has reached the ring. Without this wait the switch
    // could come before the line was stored, and the check below would prove nothing.
    ASSERT_TRUE(linktest::WaitFor([&] { return ring.writePos.load() != ring.readPos.load(); }));
    auto com4 = Attach(4);  // nothing read meanwhile: the exchange was stopped
    EXPECT_EQ(serial::RingTake(ring, line, 254), 0)
        << "COM3's data line would say COM4 is connected";
    {
        std::lock_guard lock(com4->mutex);
        com4->input = "V1.0\r";
    }
    ASSERT_TRUE(linktest::WaitFor([&] { return serial::RingTake(ring, line, 254) > 0; }));
    EXPECT_STREQ(line, "V1.0");
}

TEST_F(PortWorkFakeTest, EveryNonEmptyReplyAcknowledgesTheWriteStatus) {
    auto wire = Attach();
    // Raises the waiting count to 1 without sending anything, so that a reply has something to
    // acknowledge.
    ASSERT_EQ(serial::PaceWrite(transport.pacing, serial::Pacing::Paced), 1);
    {
        std::lock_guard lock(wire->mutex);
        wire->input = "\r";  // an empty line is no reply
    }
    // That something does not happen cannot be polled for. Closing gives a fixed point after which
    // the empty line can have no further effect.
    serial::ClosePort(transport);  // the reader has handled everything once it is gone
    serial::WriteStatus status;
    ASSERT_TRUE(serial::GetWriteStatus(transport.pacing, status));
    EXPECT_EQ(status.waiting, 1);

    wire = Attach();
    {
        std::lock_guard lock(wire->mutex);
        wire->input = "3\r";  // content does not matter
    }
    // Here the reader stays alive, and its acknowledgement arrives at a time of its own, hence the
    // polling.
    ASSERT_TRUE(linktest::WaitFor([&] {
        serial::WriteStatus s;
        return serial::GetWriteStatus(transport.pacing, s) && s.waiting == 0;
    }));
}

// Each port's paced writes wait for its own device only: a device that leaves a
// paced line unanswered holds back no other port's lines.
TEST_F(PortWorkFakeTest, PortsPaceOnlyTheirOwnWrites) {
    auto wire = Attach();
    std::vector<std::chrono::milliseconds> pauses;
    // Replaces the fixture's clock with one that records each pause, so a wait that should not
    // happen shows up as an entry in the list.
    serial::SetPacingClock(transport.pacing, [] { return 0.0; },
                           [&](std::chrono::milliseconds pause) { pauses.push_back(pause); });
    serial::ReceiveRing otherRing;
    serial::Port other;
    serial::InitPort(other);
    other.ring = &otherRing;
    serial::SetPacingClock(other.pacing, [] { return 0.0; }, [](std::chrono::milliseconds) {});
    auto otherWire = std::make_shared<FakeWire>();
    ASSERT_EQ(serial::AttachPort(other, 4, std::make_unique<FakePort>(otherWire)), 1);

    ASSERT_EQ(serial::WriteLine(other, "V:1", serial::Pacing::Paced), 4)
        << "the other device never answers";
    EXPECT_EQ(serial::WriteLine(transport, "V:1", serial::Pacing::Paced), 4);
    EXPECT_TRUE(pauses.empty()) << "the first paced line of a port goes at once";
    serial::WriteStatus status;
    ASSERT_TRUE(serial::GetWriteStatus(transport.pacing, status));
    EXPECT_EQ(status.waiting, 1);
    // The unanswered line of the other port must not be counted here: the status and the counters
    // belong to one port's pacing.
    EXPECT_EQ(transport.pacing.pacedWritesWhileWaiting, 0);
    // This port is a local that TearDown does not know, so it is closed here, while its ring still
    // exists.
    serial::ClosePort(other);
}

// -1 stands for no port, which keeps it apart from 0, an open port with nothing queued.
TEST_F(PortWorkFakeTest, QueueLengthsNeedAnOpenPort) {
    EXPECT_EQ(serial::PortInQueueLength(transport), -1);
    EXPECT_EQ(serial::PortOutQueueLength(transport), -1);
    Attach();
    EXPECT_EQ(serial::PortOutQueueLength(transport), 0);
}

// What the composition root gave the port outlives a reset of the record.
TEST(PortWorkInitTest, InitLeavesThePortClosedAndItsWiringAsItWas) {
    serial::Port transport;
    int posted = 0, told = 0;
    transport.postToUi = [&](std::function<void()>) { ++posted; };
    serial::SetHangUpHandler(transport, [&](int) { ++told; });
    serial::InitPort(transport);
    EXPECT_EQ(transport.portNumber.load(), -1);
    EXPECT_EQ(transport.listenerThreadId.load(), 0);
    EXPECT_EQ(transport.listenerFunc.load(), nullptr);
    // Checked before the calls below, because calling an empty std::function throws. The two
    // counters then show that the very handlers set before InitPort are still in place.
    ASSERT_TRUE(transport.postToUi && transport.onHangUp);
    transport.postToUi([] {});
    transport.onHangUp(3);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(told, 1);
    serial::WriteStatus status;
    EXPECT_TRUE(serial::GetWriteStatus(transport.pacing, status)) << "the write status exists";
}

// Masking with 0x7F turns 0xC1 into 'A' (0x41), 0xFF into 0x7F and 0x80 into 0, and leaves 'b'
// alone. The terminator lands at index 4, over the 'x', so a buffer needs one byte more than the
// count passed.
TEST(DelBit8Test, ClearsBit7AndTerminates) {
    char bytes[] = {'\xC1', 'b', '\xFF', '\x80', 'x'};
    serial::StripHighBit(bytes, 4);
    // Both strings are built with explicit lengths because the fourth byte is a null, which would
    // otherwise end the comparison early.
    EXPECT_EQ(std::string(bytes, 5), std::string("Ab\x7F\0", 4) + '\0');
}

}  // namespace
