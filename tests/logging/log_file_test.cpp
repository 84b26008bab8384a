// The reply log, the file choosers and the file list on the headless toolkit.
#include <gmock/gmock.h>

#include <atomic>
#include <regex>
#include <thread>

#include "core/helpers.h"
#include "logging_fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Drives the logging module on a headless toolkit and checks what ends up on disk, often byte for
// byte. The log tests choose fields, queue an answer for the file dialog, open the log, feed it
// reply lines under a clock they set themselves, and read the file back. The remaining tests cover
// the file choosers, the text writer, the column data files, the file list and the control dump.
// An answer has to be queued before the call that opens its dialog.
const std::string kLine = "D  111,  222,  333,  444,";

class ReplyLog : public LoggingTest {
  protected:
    // The base set-up initialises log_, so the clock goes in afterwards, where that step cannot
    // replace it.
    void SetUp() override {
        LoggingTest::SetUp();
        log_.clock = [this] { return now_.load(); };
    }
    // In seconds. Atomic because one test logs from a second thread, and the clock may then be
    // read there too.
    std::atomic<double> now_{4000000000.0};
};

}  // namespace

TEST_F(ReplyLog, FieldsComeFromTheControlName) {
    // The numbers in the control name pick the fields and their order: 1_2_0 puts field 1 first
    // and field 0 last.
    logging::SetLoggedFields(log_, 0, 0, "LGFILD_1_2_0");
    EXPECT_THAT(log_.fieldIndex, ElementsAre(1, 2, 0));
}

TEST_F(ReplyLog, FieldsComeFromTheConfigurationWhenItHasTwoCharacters) {
    // The x is not a field number and is dropped, leaving 0 and 3; these win over the control
    // name.
    WriteConfig("[LOG]\r\nNUM=x,0,3\r\n");
    logging::SetLoggedFields(log_, 0, 0, "LGFILD_1_2_0");
    EXPECT_THAT(log_.fieldIndex, ElementsAre(0, 3));
    // A single character is too short for a list, so the control name decides again.
    WriteConfig("[LOG]\r\nNUM=5\r\n");
    logging::SetLoggedFields(log_, 0, 0, "LGFILD_1_2_0");
    EXPECT_THAT(log_.fieldIndex, ElementsAre(1, 2, 0));
}

TEST_F(ReplyLog, CancelledChoiceLeavesTheLogClosed) {
    AnswerCancel();
    // A cancelled dialog gives -1, and the log must not count itself as open.
    EXPECT_EQ(logging::StartLogging(log_), -1);
    EXPECT_EQ(log_.logging, 0);
    const auto shown = fe_->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, tk::PopupRequest::FileSelect);
    EXPECT_EQ(shown[0].title, "New log file");
}

TEST_F(ReplyLog, LogsDLinesOnlyWhileOpenAndAppends) {
    const std::string path = Path("log.csv");
    WriteFile(path, "old\r\n");
    logging::SetLoggedFields(log_, 0, 0, "LGFILD_1_2_0");
    // Without the time columns a log line holds just the chosen fields, so whole files can be
    // compared.
    log_.withTime = 0;
    logging::LogReplyLine(log_, kLine);  // not logging yet
    AnswerFile(path);
    ASSERT_EQ(logging::StartLogging(log_), 1);
    EXPECT_EQ(log_.logging, 1);
    logging::LogReplyLine(log_, kLine);
    // Neither a reply with another letter nor an empty one may add a line, not even a blank one.
    logging::LogReplyLine(log_, "V1 12");
    logging::LogReplyLine(log_, "");
    // The last field has no comma after it here, unlike in kLine, and must still be read in full.
    logging::LogReplyLine(log_, "D  555,  666,  777");
    // Read while the log is still open, so each line must have reached the file by the time
    // LogReplyLine returns. Fields 1, 2, 0 of kLine give 222, 333, 111 with their leading blanks
    // kept.
    EXPECT_EQ(ReadFile(path), "old\r\n  222,  333,  111\r\n  666,  777,  555\r\n");
    EXPECT_EQ(logging::StopLogging(log_), 1);
    EXPECT_EQ(log_.logging, 0);
    logging::LogReplyLine(log_, kLine);
    EXPECT_EQ(ReadFile(path), "old\r\n  222,  333,  111\r\n  666,  777,  555\r\n");
}

// An unplugged device leaves a marked gap in the log being written, in the
// columns of the lines around it; without a log nothing is written anywhere.
TEST_F(ReplyLog, ALinkGapIsMarkedBetweenTheLinesAroundIt) {
    const std::string path = Path("gap.csv");
    logging::SetLoggedFields(log_, 0, 0, "LGFILD_0");
    logging::MarkLogGap(log_, "link lost");
    AnswerFile(path);
    ASSERT_EQ(logging::StartLogging(log_), 1);
    logging::LogReplyLine(log_, kLine);
    // The first line was logged at second 0, so the lost mark falls at second 3 and the back mark,
    // two seconds later, at second 5.
    now_ = now_ + 3.0;
    logging::MarkLogGap(log_, "link lost");
    now_ = now_ + 2.0;
    logging::MarkLogGap(log_, "link back");
    logging::LogReplyLine(log_, kLine);
    // The clock now stands at the back mark; two seconds less is the moment of the lost mark. The
    // first eight characters are the time of day without its fraction.
    const std::string clock = core::DateTimeText(now_.load() - 2.0).substr(0, 8);
    const std::string text = ReadFile(path);
    EXPECT_NE(text.find(clock + ",3,link lost\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(",5,link back\r\n"), std::string::npos) << text;
    EXPECT_LT(text.find("link lost"), text.find("link back"));
    log_.withTime = 0;
    logging::MarkLogGap(log_, "link lost");
    // The mark and its line end are 9 + 2 = 11 characters. The line before it says "link back", so
    // a match shows that a new mark was appended.
    EXPECT_EQ(ReadFile(path).substr(ReadFile(path).size() - 11), "link lost\r\n");
}

TEST_F(ReplyLog, SecondPeriodCountsFromTheFirstLineOfTheRun) {
    logging::SetLoggedFields(log_, 0, 0, "LGFILD_0");
    AnswerFile(Path("a.csv"));
    ASSERT_EQ(logging::StartLogging(log_), 1);
    const double t0 = now_;
    logging::LogReplyLine(log_, kLine);
    // Seconds are rounded, not cut: 12.6 is logged as 13, and the 100.2 used below as 100.
    now_ = t0 + 12.6;
    logging::LogReplyLine(log_, kLine);
    logging::CloseLog(log_);

    // The second file is opened long after the first was closed, yet its first line has to read
    // 100 and not 0: closing a log keeps the start time of the run.
    now_ = t0 + 100.2;
    AnswerFile(Path("b.csv"));
    ASSERT_EQ(logging::StartLogging(log_), 1);
    logging::LogReplyLine(log_, kLine);
    logging::CloseLog(log_);

    const auto clock = [](double t) { return core::DateTimeText(t).substr(0, 8); };
    EXPECT_EQ(ReadFile(Path("a.csv")),
              clock(t0) + ",0,  111\r\n" + clock(t0 + 12.6) + ",13,  111\r\n");
    EXPECT_EQ(ReadFile(Path("b.csv")), clock(t0 + 100.2) + ",100,  111\r\n");
    EXPECT_DOUBLE_EQ(log_.startTime, t0);
}

// The output thread logs while the UI thread closes and reopens: every line
// in the file is whole, and nothing is written after the close.
TEST_F(ReplyLog, CloseNeverMeetsAHalfWrittenLine) {
    logging::SetLoggedFields(log_, 0, 0, "LGFILD_0_1_2_3");
    log_.withTime = 0;
    const std::string path = Path("race.csv");
    AnswerFile(path);
    ASSERT_EQ(logging::StartLogging(log_), 1);
    std::atomic<bool> stop{false};
    // Logs without pause, so that closes and reopens land at arbitrary points of a line being
    // written.
    std::thread feeder([&] {
        while (!stop) logging::LogReplyLine(log_, kLine);
    });
    // Each round reopens the same file, which appends, so the lines of all rounds pile up in one
    // file for the check at the end. Each StartLogging needs its own queued answer.
    for (int i = 0; i < 50; ++i) {
        logging::CloseLog(log_);
        AnswerFile(path);
        ASSERT_EQ(logging::StartLogging(log_), 1);
    }
    logging::CloseLog(log_);
    // Taken while the feeder is still calling LogReplyLine. Stopping the feeder first would leave
    // the second read nothing to prove; as it is, a line written after the close would make the
    // two texts differ.
    const std::string closed = ReadFile(path);
    stop = true;
    feeder.join();
    EXPECT_EQ(ReadFile(path), closed);
    const std::string whole = "  111,  222,  333,  444\r\n";
    // A whole line is 25 bytes: four fields of 5, three commas and the line end. A size that is no
    // multiple of 25 means a torn line, and the loop below then catches lines mixed into each
    // other.
    ASSERT_EQ(closed.size() % whole.size(), 0u);
    for (std::size_t i = 0; i < closed.size(); i += whole.size())
        ASSERT_EQ(closed.compare(i, whole.size(), whole), 0) << "at " << i;
}

TEST_F(ReplyLog, TheLogSwitchStartsAndStopsLoggingAndFallsBackWhenCancelled) {
    const int panel = tk::LoadPanel(0, "GraphUI.uir", 2);
    ASSERT_GT(panel, 0);
    const int sw =
        tk::NewCtrl(panel, tk::Kind::BinarySwitch, tk::ValueType::Int, "LGFIL_1", "Log", 0, 0);
    // The handler gets the log through the callback data, so it works on this test's record.
    tk::InstallCtrlCallback(panel, sw, logging::LogSwitchHandler, &log_);
    // Moves the switch, delivers the commit event and returns the value the handler left, which
    // differs from the one pressed when the handler puts the switch back.
    auto press = [&](int value) {
        tk::SetCtrlVal(panel, sw, value);
        tk::CallCtrlCallback(panel, sw, tk::EVENT_COMMIT, 0, 0);
        int now = -1;
        tk::GetCtrlVal(panel, sw, now);
        return now;
    };
    AnswerCancel();
    EXPECT_EQ(press(1), 0);  // the operator closed the file dialog
    EXPECT_EQ(log_.logging, 0);
    AnswerFile(Path("switched.csv"));
    EXPECT_EQ(press(1), 1);
    EXPECT_EQ(log_.logging, 1);
    EXPECT_EQ(press(0), 0);
    EXPECT_EQ(log_.logging, 0);
    EXPECT_EQ(fe_->shown().size(), 2u);  // no dialog for switching off
}

TEST_F(LoggingTest, SelectOpenFileModes) {
    std::string path;
    AnswerCancel();
    EXPECT_EQ(logging::ChooseDataFile(&path, logging::FileChoice::Emptied), 0);

    // The name alone.
    AnswerFile(Path("named.csv"));
    // Choosing a name must leave the disk alone, so the file does not exist afterwards.
    EXPECT_EQ(logging::ChooseDataFile(&path, logging::FileChoice::NameOnly), 1);
    EXPECT_EQ(path, Path("named.csv"));
    EXPECT_FALSE(std::filesystem::exists(path));

    // Else the file is opened empty.
    WriteFile(Path("scan.csv"), "earlier content");
    AnswerFile(Path("scan.csv"));
    logging::FileHandle file;
    // The open file is handed to the caller, already emptied: "earlier content" must be gone from
    // the final text.
    EXPECT_EQ(logging::ChooseDataFile(&path, logging::FileChoice::Emptied, &file), 1);
    ASSERT_TRUE(file);
    EXPECT_EQ(logging::WriteTextLine(log_, "1,2", file.get(), logging::LineStyle::Plain), 1);
    // Closing the handle brings any buffered text to the disk before the file is read.
    file.reset();
    EXPECT_EQ(ReadFile(Path("scan.csv")), "1,2\r\n");
    for (const auto& shown : fe_->shown()) EXPECT_EQ(shown.title, "New log file");
}

TEST_F(LoggingTest, OpenFileEmptiesAndCreates) {
    WriteFile(Path("s.csv"), "x");
    logging::FileHandle file = logging::OpenEmptyFile(Path("s.csv"));
    ASSERT_TRUE(file);
    file.reset();
    EXPECT_EQ(ReadFile(Path("s.csv")), "");
    EXPECT_TRUE(logging::OpenEmptyFile(Path("new.csv")));
    EXPECT_TRUE(std::filesystem::exists(Path("new.csv")));
    // A missing file is created but a missing folder is not; the handle then tests false.
    EXPECT_FALSE(logging::OpenEmptyFile(Path("missing/dir/x.csv")));
}

TEST_F(LoggingTest, TextWriterStylesAndPlaces) {
    const std::string path = Path("text.log");
    WriteFile(path, "abcdef");
    // Plain text goes straight after the last byte, with no line break put in front, and gets CR
    // LF behind it. Exact text gets nothing added.
    EXPECT_EQ(logging::AppendTextLine(log_, "two", path, logging::LineStyle::Plain), 1);
    EXPECT_EQ(logging::AppendTextLine(log_, "raw", path, logging::LineStyle::Exact), 1);
    EXPECT_EQ(ReadFile(path), "abcdeftwo\r\nraw");
    // Over the first bytes, and the text exactly.
    EXPECT_EQ(logging::AppendTextLine(log_, "XY", path, logging::LineStyle::Exact,
                                      logging::Placement::OverStart),
              1);
    // Writing over the start replaces as many bytes as the text has, here "ab" by "XY", and keeps
    // the rest of the file.
    EXPECT_EQ(ReadFile(path), "XYcdeftwo\r\nraw");

    const std::string stamped = Path("stamped.log");
    EXPECT_EQ(
        logging::AppendTextLine(log_, "*****Begin Run****", stamped, logging::LineStyle::Stamped),
        1);
    // The stamp holds the time with hundredths, the date and a comma. A pattern is used because
    // the values depend on when the test runs.
    EXPECT_TRUE(std::regex_match(
        ReadFile(stamped),
        std::regex(R"(\d\d:\d\d:\d\d\.\d\d \d\d/\d\d/\d{4},\*\*\*\*\*Begin Run\*\*\*\*\r\n)")))
        << ReadFile(stamped);

    EXPECT_EQ(logging::WriteTextLine(log_, "x", nullptr, logging::LineStyle::Plain), -1);
    EXPECT_EQ(
        logging::AppendTextLine(log_, "x", Path("no/such/dir.log"), logging::LineStyle::Plain), -1);
}

TEST_F(LoggingTest, DataFilesRoundTrip) {
    const std::vector<double> x = {200, 300, 800}, y = {1, 2.5, 3};
    // The bounds 250 to 700 leave out 200 and 800, yet the first line still says 3, the number of
    // points given and not of lines written.
    ASSERT_EQ(logging::WriteTwoColumnFile(log_, x, y, Path("two.csv"), 250, 700), 1);
    EXPECT_EQ(ReadFile(Path("two.csv")), "3\n300.00,2.50\n");
    std::vector<double> rx, ry;
    int count = 0;
    // Bounds of 0 and 0 set no limit. The count handed back is that of the points found, 1, not
    // the 3 in the first line.
    ASSERT_EQ(logging::ReadTwoColumnFile(log_, Path("two.csv"), rx, ry, count, 0, 0), 1);
    EXPECT_EQ(count, 1);
    EXPECT_THAT(rx, ElementsAre(300.0));

    // Earlier content is removed.
    const std::vector<std::vector<double>> columns = {{34.5, 1}, {7, 2}};
    ASSERT_EQ(logging::WriteMultiColumnFile(log_, std::vector<double>{12, 13}, columns, 2,
                                            Path("two.csv"), 0, 0),
              1);
    EXPECT_EQ(ReadFile(Path("two.csv")), "2\n12.00,34.50,7.00\n13.00,1.00,2.00\n");
    std::vector<std::vector<float>> read;
    ASSERT_EQ(logging::ReadMultiColumnFile(log_, Path("two.csv"), read, 3, count, 0, 0, 0), 1);
    EXPECT_EQ(count, 2);
    // The result is by column again. The 34.50 in the file comes back as 34: read with these
    // arguments, the value loses its fraction.
    EXPECT_THAT(read, ElementsAre(ElementsAre(12, 13), ElementsAre(34, 1), ElementsAre(7, 2)));

    // Points without any column to go with them are refused.
    EXPECT_EQ(logging::WriteMultiColumnFile(log_, x, {}, 3, Path("none.csv"), 0, 0), -1);
    EXPECT_EQ(logging::WriteTwoColumnFile(log_, x, y, Path("no/such/dir.csv"), 0, 0), -1);
}

TEST_F(LoggingTest, ReadersRefuseMissingAndEmptyFiles) {
    // Filled with old values on purpose: a failed read must clear the vectors and the count, so
    // that a caller cannot take stale points for new ones.
    std::vector<double> x = {1}, y = {1};
    int count = 7;
    EXPECT_EQ(logging::ReadTwoColumnFile(log_, Path("missing.csv"), x, y, count, 0, 0), -1);
    EXPECT_EQ(count, 0);
    EXPECT_THAT(x, IsEmpty());
    WriteFile(Path("empty.csv"), "");
    EXPECT_EQ(logging::ReadTwoColumnFile(log_, Path("empty.csv"), x, y, count, 0, 0), -1);
    // A folder can exist under the given path without being a readable data file.
    EXPECT_EQ(logging::ReadTwoColumnFile(log_, folder_.string(), x, y, count, 0, 0), -1);
    std::vector<std::vector<float>> columns;
    EXPECT_EQ(logging::ReadMultiColumnFile(log_, Path("missing.csv"), columns, 3, count, 0, 0, 1),
              -1);
}

// Bad versions of a data file: the readers give -1 and say why (the callers
// name the file), or read what is there. A cut file holds fewer lines than its
// count, as every file does whose points were left out of bounds: the complete
// lines are read and a last line without its line end is left out.
TEST_F(LoggingTest, BadVersionsOfADataFileAreRefusedWithWhy) {
    std::string random(2048, '\0');
    unsigned seed = 7;
    // A fixed seed gives the same bytes on each run. Unsigned overflow wraps by definition, and
    // the shift takes higher bits, as the low ones of such a generator repeat quickly.
    for (char& c : random) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    // The expected message for this case is the one about zero bytes, so the sample must contain
    // one.
    ASSERT_NE(random.find('\0'), std::string::npos);
    // In the case without finite numbers, a bad field keeps the value of the line before and ends
    // the reading of its line: "nan,5" repeats 300 and 1, while "400.00,inf" gives 400 and 1.
    // Contents with zero bytes carry an explicit length, since a plain literal would end at the
    // first one. Some literals are split so that a following digit does not become part of the
    // escape.
    const struct {
        const char* name;
        std::string content;
        std::vector<double> x, y;  // the points read
        const char* problem;       // nullptr: the file is read
    } cases[] = {
        {"truncated", "3\n300.00,1.00\n400.00,2.00\n500.0", {300, 400}, {1, 2}, nullptr},
        {"UTF-8 byte-order mark",
         "\xEF\xBB\xBF"
         "2\n300.00,1.00\n400.00,2.00\n",
         {300, 400},
         {1, 2},
         nullptr},
        {"no finite numbers",
         "3\n300.00,1.00\nnan,5\n400.00,inf\n",
         {300, 300, 400},
         {1, 1, 1},
         nullptr},
        {"cut in the count", "12", {}, {}, "is too short for a data file"},
        {"empty", "", {}, {}, "is empty"},
        {"no count", "points\n300.00,1.00\n", {}, {}, "has no number of lines in its first line"},
        {"oversized",
         "1\n300.00,1.00\n" + std::string(16 * 1024 * 1024, '\n'),
         {},
         {},
         "is larger than 16 MB"},
        {"zero bytes",
         std::string("2\n300.00,1.00\n\0\0\0\n", 19),
         {},
         {},
         "holds binary data (zero bytes)"},
        {"random bytes", random, {}, {}, "holds binary data (zero bytes)"},
        {"UTF-16",
         std::string("\xFF\xFE"
                     "1\0\n\0"
                     "3\0,\0"
                     "1\0\n\0",
                     14),
         {},
         {},
         "is UTF-16 text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Path("bad.csv"), c.content);
        // The 9 must be gone after both a read and a refusal.
        std::vector<double> x = {9}, y = {9};
        int count = -1;
        std::string problem;
        const int read =
            logging::ReadTwoColumnFile(log_, Path("bad.csv"), x, y, count, 0, 0, &problem);
        EXPECT_EQ(read, c.problem ? -1 : 1);
        EXPECT_EQ(problem, c.problem ? c.problem : "");
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(count, static_cast<int>(c.x.size()));

        std::vector<std::vector<float>> columns;
        // Cleared so that the text checked next can come from the second reader alone.
        problem.clear();
        // Both readers must agree on which files they accept and on the reason given.
        EXPECT_EQ(logging::ReadMultiColumnFile(log_, Path("bad.csv"), columns, 1, count, 0, 0, 0,
                                               &problem),
                  read);
        EXPECT_EQ(problem, c.problem ? c.problem : "");
    }
    std::string problem;
    std::vector<double> x, y;
    int count = 0;
    EXPECT_EQ(logging::ReadTwoColumnFile(log_, Path("missing.csv"), x, y, count, 0, 0, &problem),
              -1);
    EXPECT_EQ(problem, "cannot be read");
}

TEST_F(LoggingTest, FileListOperations) {
    // Starts with a name in the list, so the check after the cancel shows that the old choice is
    // dropped and not kept.
    logging::SetSingleFile(log_, "old.csv");
    AnswerCancel();
    EXPECT_EQ(logging::ChooseFiles(log_), tk::kNoFileSelected);
    EXPECT_THAT(logging::FileNames(log_), IsEmpty());
    ASSERT_EQ(fe_->shown().back().kind, tk::PopupRequest::MultiFileSelect);
    EXPECT_EQ(fe_->shown().back().title, "Select Files");

    fe_->pushAnswer({tk::kExistingFileSelected, "", {"a.csv", "b.csv"}});
    EXPECT_GT(logging::ChooseFiles(log_), 0);
    EXPECT_THAT(logging::FileNames(log_), ElementsAre("a.csv", "b.csv"));

    // With two names in the list, 0 and 1 can be replaced; 2 is just past the end and -1 before
    // the start. Both give 0 and must leave the list as it is.
    struct {
        int index;
        int result;
    } cases[] = {{1, 1}, {2, 0}, {-1, 0}, {0, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(logging::ReplaceFileName(log_, c.index, "n" + std::to_string(c.index)), c.result)
            << c.index;
    EXPECT_THAT(logging::FileNames(log_), ElementsAre("n0", "n1"));

    EXPECT_EQ(logging::SetSingleFile(log_, "scan.csv"), 1);
    EXPECT_THAT(logging::FileNames(log_), ElementsAre("scan.csv"));
    logging::ClearFileList(log_);
    EXPECT_THAT(logging::FileNames(log_), IsEmpty());
}

TEST_F(LoggingTest, ControlDumpWritesEveryControlInPanelOrder) {
    const int panel = tk::LoadPanel(0, "GraphUI.uir", 2);
    ASSERT_GT(panel, 0);
    const int real =
        tk::NewCtrl(panel, tk::Kind::Numeric, tk::ValueType::Double, "REAL", "Real", 0, 0);
    const int text = tk::NewCtrl(panel, tk::Kind::String, tk::ValueType::Text, "TXT", "Name", 0, 0);
    tk::SetCtrlVal(panel, real, 3.14159);
    // Long enough to show that the dump does not cut a text value.
    tk::SetCtrlVal(panel, text, std::string(300, 'n'));
    const std::string path = Path("dump.txt");
    WriteFile(path, "before\r\n");

    const int button = tk::GetCtrlByName(panel, "CLEAR_GRAPH");
    tk::InstallCtrlCallback(panel, button, logging::SaveControlsHandler, &log_);
    AnswerFile(path);
    // Commits the button as an operator would, so the dump runs through the installed handler and
    // its file dialog.
    tk::OperatorCommit(panel, button);

    const std::string stars(72, '*');
    auto entry = [&](const std::string& label, const std::string& value) {
        return label + " : " + value + "\r\n" + stars + "\r\n";
    };
    // The new entries follow the existing text. The two controls made above come last, as they
    // were added last, and 3.14159 appears as the control shows it, 3.14.
    EXPECT_EQ(ReadFile(path), "before\r\n" + entry("", "") + entry("X Scale Min.", "10") +
                                  entry("Clear Chart", "0") + entry("", "0") +
                                  entry("Y Axis Auto", "1") + entry("Real", "3.14") +
                                  entry("Name", std::string(300, 'n')));
    EXPECT_EQ(fe_->shown().back().title, "New log file");

    // Cancelled: nothing written.
    const std::string written = ReadFile(path);
    AnswerCancel();
    // A cancel is no error here: the result is 1, unlike the -1 of StartLogging.
    EXPECT_EQ(logging::WriteControlsText(panel, logging::Placement::AtEnd), 1);
    EXPECT_EQ(ReadFile(path), written);
}
