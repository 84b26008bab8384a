/*
 * Checks the ring that carries received lines from a writer to a reader: RingStore puts a length
 * byte and the text at writePos, and RingTake hands the record back from readPos and moves on.
 * Each test works in a single thread and often sets the positions by hand to place a record across
 * the end of the 4000 slots. Other tests make the positions or the text invalid and follow the
 * problem to the error sink and the capture file. The sink is shared by the whole program, so a
 * test that sets it has to clear it again, and captures go into a temporary program folder.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "link/link.h"
#include "link_test_support.h"

namespace {

// Lines as the device sends them start with a letter; the rest varies so that
// a misplaced byte shows.
std::string Line(int length, char first = 'A') {
    std::string text(static_cast<std::size_t>(length), ' ');
    // Steps of 7 through 26 letters repeat only after 26 places, so a byte shifted by a few slots
    // does not match its neighbour.
    for (int i = 0; i < length; ++i) text[i] = static_cast<char>('a' + (i * 7) % 26);
    // An empty string has no first character to overwrite.
    if (length > 0) text[0] = first;
    return text;
}

class RingTest : public ::testing::Test {
  protected:
    // Gives the slot where the record starts, or a negative value if the ring refused it.
    int Write(const std::string& text) {
        return serial::RingStore(ring, text.data(), static_cast<unsigned>(text.size()));
    }
    // Reads the next record into a destination of `size` + 1 bytes.
    int Read(std::string& text, int size = 254) {
        // Filled with '#' so that a terminator found later must have been written by RingTake.
        std::vector<char> destination(static_cast<std::size_t>(size) + 1, '#');
        const int n = serial::RingTake(ring, destination.data(), size);
        // Bounded: a refused record leaves the destination unterminated.
        text.assign(destination.data(), strnlen(destination.data(), destination.size()));
        return n;
    }
    // Reads raw slots, length bytes included, and follows the ring across its end.
    std::string Bytes(int from, int count) {
        std::string out;
        for (int i = 0; i < count; ++i)
            out.push_back(ring.ring[(from + i) % serial::kRingSize].load());
        return out;
    }
    // Equal positions mean an empty ring, so the next record can be made to start at any slot.
    void StartAt(int pos) {
        ring.readPos = pos;
        ring.writePos = pos;
    }

    serial::ReceiveRing ring;
};

TEST_F(RingTest, RecordIsLengthByteThenTextAndReadsBack) {
    EXPECT_EQ(Write("Hello"), 0);
    EXPECT_EQ(ring.writePos.load(), 6);
    // The 'H' is no hex digit, so the escape ends after 05 and the first byte is the length, 5.
    EXPECT_EQ(Bytes(0, 6), std::string("\x05Hello"));

    std::string text;
    EXPECT_EQ(Read(text), 5);
    EXPECT_EQ(text, "Hello");
    EXPECT_EQ(ring.readPos.load(), 6);
    EXPECT_EQ(Read(text), 0);
}

// The position afterwards is (start + 1 + length) modulo 4000, the 1 being the length byte. A
// record of 10 at 3998 ends at 4009, which is slot 9.
struct WrapCase {
    int start;
    int length;
    int writePosAfter;
};

void PrintTo(const WrapCase& c, std::ostream* os) {
    *os << "record of " << c.length << " at " << c.start;
}

class RingWrapTest : public RingTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(RingWrapTest, RecordContinuesAtTheStartOfTheRing) {
    const WrapCase c = GetParam();
    StartAt(c.start);
    const std::string line = Line(c.length);
    EXPECT_EQ(Write(line), c.start);
    EXPECT_EQ(ring.writePos.load(), c.writePosAfter);
    // The slot at `start` holds the length, so the text is looked for one further on; for a start
    // of 3999 that is slot 0.
    EXPECT_EQ(Bytes(c.start + 1, c.length), line);

    std::string text;
    EXPECT_EQ(Read(text), c.length);
    EXPECT_EQ(text, line);
    EXPECT_EQ(ring.readPos.load(), c.writePosAfter);
}

// The cases put the seam after the length byte, inside the text, before its last byte and exactly
// behind the record. Ending on slot 3999 must give position 0, not 4000.
INSTANTIATE_TEST_SUITE_P(Positions, RingWrapTest,
                         ::testing::Values(WrapCase{3998, 10, 9},    // 1 byte at the end, 9 at 0
                                           WrapCase{3999, 5, 5},     // all text at the start
                                           WrapCase{3989, 10, 0},    // ends on the last byte
                                           WrapCase{3990, 10, 1},    // last byte at 0
                                           WrapCase{3800, 254, 55},  // longest line across
                                           WrapCase{3999, 254, 254}));

TEST_F(RingTest, RecordAsLongAsTheDestinationIsDelivered) {
    // The destination has room for the text and its terminator.
    for (int start : {0, 3999, 3900}) {
        // Starts each round with an empty ring at the chosen slot: 0 does not wrap, 3999 leaves
        // only the length byte at the end, and 3900 splits the text.
        StartAt(start);
        const std::string line = Line(254);
        ASSERT_EQ(Write(line), start);
        std::string text;
        EXPECT_EQ(Read(text, 254), 254) << "record at " << start;
        EXPECT_EQ(text, line);
    }
}

// A record too long for the destination is reported as its negative length and not consumed. The
// reader can come back with more room, as the read with 255 does; 255 is also the largest length
// one byte can hold.
TEST_F(RingTest, RecordLongerThanTheDestinationStaysInTheRing) {
    ASSERT_EQ(Write(Line(255)), 0);
    std::string text;
    EXPECT_EQ(Read(text, 254), -255);
    EXPECT_EQ(ring.readPos.load(), 0);
    EXPECT_EQ(serial::RingTake(ring, nullptr, 254), -255);
    EXPECT_EQ(Read(text, 255), 255);
    EXPECT_EQ(text, Line(255));
}

// A null destination turns the call into a query: -3 for a waiting record of three bytes, and the
// record is still there for the real read.
TEST_F(RingTest, ReadingWithoutDestinationOnlyReportsTheLength) {
    ASSERT_EQ(Write("Abc"), 0);
    EXPECT_EQ(serial::RingTake(ring, nullptr, 254), -3);
    EXPECT_EQ(ring.readPos.load(), 0);
    std::string text;
    EXPECT_EQ(Read(text), 3);
}

// 256 is 0 in its low eight bits and is refused without moving writePos. 258 becomes 2, so only
// the first two characters are stored and the rest of the line is lost.
TEST_F(RingTest, OnlyTheLowEightBitsOfTheLengthCountAndZeroIsRefused) {
    const std::string text = Line(300);
    EXPECT_EQ(serial::RingStore(ring, text.data(), 256), -1);  // length byte would be 0
    EXPECT_EQ(ring.writePos.load(), 0);
    EXPECT_EQ(serial::RingStore(ring, text.data(), 258), 0);  // stored as 2 bytes
    std::string got;
    EXPECT_EQ(Read(got), 2);
    EXPECT_EQ(got, text.substr(0, 2));
}

TEST_F(RingTest, StalledReaderRefusesWritesUntilItCatchesUp) {
    struct Case {
        int length;
        int accepted;  // records that fit while nothing is read
    };
    // A line of 254 takes 255 slots: 15 records fill 3825, and a sixteenth would need 4080. A line
    // of 9 takes 10 slots, but the 400th record would bring writePos back to readPos, which means
    // empty, so the limit is 399.
    for (const Case c : {Case{254, 15}, Case{9, 399}}) {
        serial::ReceiveRing fresh;
        int stored = 0;
        const std::string line = Line(c.length);
        while (serial::RingStore(fresh, line.data(), line.size()) >= 0) ++stored;
        EXPECT_EQ(stored, c.accepted) << "lines of " << c.length;
        const int writePos = fresh.writePos.load();

        char destination[255];
        ASSERT_EQ(serial::RingTake(fresh, destination, 254), c.length);
        // Taking a record moves readPos only; the space it frees is enough for one more record of
        // the same length.
        EXPECT_EQ(fresh.writePos.load(), writePos);
        EXPECT_GE(serial::RingStore(fresh, line.data(), line.size()), 0)
            << "after the reader caught up";
    }
}

// ---- problems --------------------------------------------------------------------

struct ProblemCase {
    const char* name;
    int kind;
    std::function<void(serial::ReceiveRing&)> arrange;
};

// Writes a record past RingStore and leaves writePos alone, so that the case can set positions
// that contradict it. The slot itself is not wrapped and must lie inside the ring.
void PutRecord(serial::ReceiveRing& ring, int slot, int length) {
    ring.ring[slot] = static_cast<char>(length);
    for (int i = 1; i <= length; ++i) ring.ring[(slot + i) % serial::kRingSize] = 'Q';
}

void PrintTo(const ProblemCase& c, std::ostream* os) {
    *os << c.name;
}

class RingProblemTest : public RingTest, public ::testing::WithParamInterface<ProblemCase> {
  protected:
    void SetUp() override {
        serial::SetErrorSink([this](const std::string& text) { reported.push_back(text); });
    }
    // The sink holds a pointer to this fixture and would outlive it if it were not cleared.
    void TearDown() override { serial::SetErrorSink(nullptr); }

    linktest::TempProgramFolder folder;
    std::vector<std::string> reported;
};

// Positions that do not add up: nothing after them can be trusted.
TEST_P(RingProblemTest, DiscardsEverythingUnreadAndReportsTheKind) {
    const ProblemCase& c = GetParam();
    // Problems are reported only while capture is on, so the sink alone would receive nothing.
    ring.captureEnabled = 1;
    c.arrange(ring);
    // Kept before the read, because the report quotes the positions as they were and the discard
    // then changes them.
    const int readBefore = ring.readPos.load();
    const int writeBefore = ring.writePos.load();

    std::string text = "stale";
    EXPECT_EQ(Read(text), 0);
    // The destination was full of '#', so an empty text shows that a terminator was written even
    // though no record was delivered.
    EXPECT_EQ(text, "");
    EXPECT_EQ(ring.readPos.load(), ring.writePos.load());
    EXPECT_EQ(Read(text), 0) << "nothing left to read";

    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], "500," + std::to_string(c.kind) + "-Read=" + std::to_string(readBefore) +
                               ";Write=" + std::to_string(writeBefore) + "\r\n");

    // The ring goes on working after the discard.
    ASSERT_GE(Write("Next"), 0);
    EXPECT_EQ(Read(text), 4);
    EXPECT_EQ(text, "Next");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RingProblemTest,
    ::testing::Values(
        // A record that wraps although the written data ends after it in the same lap.
        ProblemCase{"WrapFirstPart", serial::kProblemWrapFirstPart,
                    [](serial::ReceiveRing& r) {
                        // The record covers 3995 to 3999 and goes on to slot 5, so it needs
                        // writePos at 6. With 3999 the written data stops before the wrap.
                        PutRecord(r, 3995, 10);
                        r.readPos = 3995;
                        r.writePos = 3999;
                    }},
        // A wrapping record whose rest runs past the written data.
        ProblemCase{"WrapRest", serial::kProblemWrapRest,
                    [](serial::ReceiveRing& r) {
                        // The same record, but now writePos has wrapped as well: the rest needs
                        // slots 0 to 5, and only 0 to 2 are written.
                        PutRecord(r, 3995, 10);
                        r.readPos = 3995;
                        r.writePos = 3;
                    }},
        // A record that runs past the written data without wrapping.
        ProblemCase{"PastWritten", serial::kProblemPastWritten,
                    [](serial::ReceiveRing& r) {
                        // Length byte and text end at 10 + 21 = 31, well past the written 15.
                        PutRecord(r, 10, 20);
                        r.readPos = 10;
                        r.writePos = 15;
                    }}),
    [](const ::testing::TestParamInfo<ProblemCase>& info) { return info.param.name; });

// A line of noise between replies (a digit, a blank, punctuation first) is
// dropped when reached and reported; the replies stored behind it survive.
TEST_F(RingTest, ALineNotStartingWithALetterIsDroppedAloneAndReported) {
    linktest::TempProgramFolder folder;
    std::vector<std::string> reported;
    // The lambda refers to the local list, so the sink is cleared at the end of the test before
    // that list goes.
    serial::SetErrorSink([&](const std::string& text) { reported.push_back(text); });
    ring.captureEnabled = 1;
    for (const char* bad : {"1second", "%_edQGz^w]8.GTc`+2", " D 12", "#"}) {
        reported.clear();
        ASSERT_GE(Write("First"), 0);
        ASSERT_GE(Write(bad), 0);
        ASSERT_GE(Write("Third"), 0);
        std::string text;
        EXPECT_EQ(Read(text), 5);
        EXPECT_EQ(text, "First");
        // A dropped line gives 0, the same as an empty ring. A reader that sees 0 may therefore
        // still find a reply at its next call.
        EXPECT_EQ(Read(text), 0) << bad;
        EXPECT_EQ(text, "") << bad;
        EXPECT_EQ(Read(text), 5) << bad;
        EXPECT_EQ(text, "Third") << bad;
        EXPECT_EQ(Read(text), 0) << "nothing left after " << bad;
        ASSERT_EQ(reported.size(), 1u) << bad;
        // Only the kind is compared; the ring is not reset between rounds, so the positions in the
        // report differ from line to line.
        EXPECT_EQ(reported[0].substr(0, 6), "500,3-") << bad;
    }
    serial::SetErrorSink(nullptr);
}

TEST_F(RingTest, ProblemWithoutCaptureWritesNothing) {
    linktest::TempProgramFolder folder;
    std::vector<std::string> reported;
    serial::SetErrorSink([&](const std::string& text) { reported.push_back(text); });
    // A digit in front makes this line a problem; it is still dropped, although nothing is
    // reported or written.
    ASSERT_GE(Write("9"), 0);
    std::string text;
    EXPECT_EQ(Read(text), 0);
    serial::SetErrorSink(nullptr);
    EXPECT_TRUE(reported.empty());
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/data"));
    EXPECT_TRUE(ring.captureName.empty());
}

// The file and the sink are separate outlets: with no sink set, the capture is still made and its
// name kept in the ring.
TEST_F(RingTest, ProblemWithoutSinkIsStillCaptured) {
    linktest::TempProgramFolder folder;
    ring.captureEnabled = 1;
    ASSERT_GE(Write("9"), 0);
    std::string text;
    EXPECT_EQ(Read(text), 0);
    EXPECT_TRUE(std::filesystem::exists(ring.captureName));
}

// Binary mode gives the bytes as they were written, so the line ends and length bytes can be
// compared. A file that cannot be opened gives an empty string.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(RingTest, CaptureAppendsTheProblemAndTheRawRingToOneFile) {
    linktest::TempProgramFolder folder;  // no data folder yet: the capture makes it
    ring.captureEnabled = 1;
    ASSERT_EQ(Write("Ok"), 0);
    // "Ok" takes slots 0 to 2, so this record starts at 3 and ends before 6, the two positions the
    // report below names.
    ASSERT_EQ(Write("#x"), 3);
    std::string text;
    ASSERT_EQ(Read(text), 2);
    ASSERT_EQ(Read(text), 0);

    const std::string name = ring.captureName;
    const std::string folderPart = folder.path() + "/data/";
    ASSERT_EQ(name.substr(0, folderPart.size()), folderPart);
    EXPECT_TRUE(std::regex_match(name.substr(folderPart.size()), std::regex(R"(\d+\.\d{6}\.csv)")))
        << name;
    // The raw part begins at slot 0 and still contains "Ok", which had been read already. Each
    // \x02 is a length byte.
    const std::string expectedTail =
        ",*****Begin Run****\r\n500,3-Read=3;Write=6\r\n\r\n\x02Ok\x02#x\r\n";
    const std::string first = FileText(name);
    // Time and date take 22 characters, 11 for the time, a blank and 10 for the date. They change
    // with each run, so only their form is checked and the rest is compared exactly.
    EXPECT_TRUE(std::regex_match(first.substr(0, 22),
                                 std::regex(R"(\d\d:\d\d:\d\d\.\d\d \d\d/\d\d/\d{4})")))
        << first;
    EXPECT_EQ(first.substr(22), expectedTail);

    // A later problem of the same run goes to the same file.
    ASSERT_GE(Write("+y"), 0);
    ASSERT_EQ(Read(text), 0);
    EXPECT_EQ(ring.captureName, name);
    const std::string both = FileText(name);
    // The first block must still be there unchanged, which shows appending rather than rewriting.
    EXPECT_EQ(both.substr(0, first.size()), first);
    // The search starts behind the first block, so a match must come from the second report. Its
    // record lies at slots 6 to 8, hence Read=6 and Write=9.
    EXPECT_NE(both.find("500,3-Read=6;Write=9\r\n\r\n\x02Ok\x02#x\x02+y\r\n", first.size()),
              std::string::npos);
}

TEST(RingInitTest, CaptureFollowsTheConfiguration) {
    linktest::TempProgramFolder folder;
    serial::ReceiveRing ring;
    serial::InitReceiveRing(ring);
    EXPECT_EQ(ring.captureEnabled, 0);

    // The setting is looked up when the ring is initialised, so a change takes effect with the
    // next InitReceiveRing.
    ASSERT_TRUE(core::WriteIniString("DEBUG", "WRITE_CYCLE", "1"));
    // Leaves a length byte and moved positions behind, so that the zeros checked below come from
    // the reset.
    serial::RingStore(ring, "Old", 3);
    serial::InitReceiveRing(ring);
    EXPECT_EQ(ring.captureEnabled, 1);
    EXPECT_EQ(ring.readPos.load(), 0);
    EXPECT_EQ(ring.writePos.load(), 0);
    EXPECT_EQ(ring.ring[0].load(), '\0');
}

// ---- reading at a slot -------------------------------------------------------------

TEST_F(RingTest, ReadFixPlaceCopiesWithoutMovingPositions) {
    // The record needs 11 slots from 3995, so its text wraps and writePos ends at 6.
    StartAt(3995);
    ASSERT_EQ(Write("Abcdefghij"), 3995);  // wraps
    char destination[256];
    EXPECT_EQ(serial::RingPeekAt(ring, destination, 3995, 10), 10);
    EXPECT_STREQ(destination, "Abcdefghij");
    EXPECT_EQ(ring.readPos.load(), 3995);
    EXPECT_EQ(ring.writePos.load(), 6);

    // The caller passes the length it remembers. If the slot now holds another one, as 10 against
    // 9 here, the result is -1, while a slot outside the ring gives 0.
    EXPECT_EQ(serial::RingPeekAt(ring, destination, 3995, 9), -1) << "length no longer matches";
    EXPECT_EQ(serial::RingPeekAt(ring, destination, 4001, 10), 0);
    EXPECT_EQ(serial::RingPeekAt(ring, destination, -1, 10), 0);
}

// 4000 is one past the last slot and is taken as slot 0, so a position not yet wrapped can be
// passed; 4001 is refused in the test above.
TEST_F(RingTest, ReadFixPlaceTreatsSlot4000AsTheFirstSlot) {
    ASSERT_EQ(Write("Zed"), 0);
    char destination[8];
    EXPECT_EQ(serial::RingPeekAt(ring, destination, 4000, 3), 3);
    EXPECT_STREQ(destination, "Zed");
}

}  // namespace
