// The debug console: messages with their time, the keep-scroll option, the
// device's traffic, typed commands and the "M:" sweep.
#include <regex>

#include "menus_fixture.h"

namespace {

using menustest::MenusTest;

// Opens the debug console as a window of its own and reads back the text box that collects its
// messages. Text arrives there from AppendToConsole, from device lines given to DispatchLine, and
// from the sweep, while commands are checked on the recorded wire. The program and its menus come
// from MenusTest, whose SetUp must run before a dialog can be opened.
class Console : public MenusTest {
  protected:
    void SetUp() override {
        MenusTest::SetUp();
        console_ = app::OpenDialogPanel(program_.menu, "DebugFile.uir", app::DialogPlace::TopLevel);
        ASSERT_GT(console_, 0);
        traffic_ = tk::GetCtrlByName(console_, "3_ALL_OUT");
        ASSERT_GT(traffic_, 0);
    }

    int Ctrl(const std::string& name) const { return tk::GetCtrlByName(console_, name); }

    std::string Text() const {
        std::string text;
        tk::GetCtrlVal(console_, traffic_, text);
        return text;
    }

    int FirstLine() const {
        return static_cast<int>(tk::GetCtrlAttrInt(console_, traffic_, tk::Attr::FirstVisibleLine));
    }

    void AddBuf(const std::string& message, int withTime, int newLine) {
        ports::AppendToConsole(program_.debugConsole, program_.context, message, withTime,
                               newLine);
    }

    int console_ = 0;
    int traffic_ = 0;
};

// This test uses MenusTest directly, because the Console fixture would already have a console
// open.
TEST_F(MenusTest, WithoutAConsoleMessagesChangeNothing) {
    ports::AppendToConsole(program_.debugConsole, program_.context, "lost", 1, 1);
    EXPECT_EQ(program_.debugConsole.consolePanel, 0);
    EXPECT_EQ(program_.debugConsole.trafficCtrl, 0);

    // A console that was open and has been closed is forgotten.
    const int console = app::OpenDialogPanel(program_.menu, "DebugFile.uir", app::DialogPlace::TopLevel);
    ports::AppendToConsole(program_.debugConsole, program_.context, "seen", 0, 0);
    EXPECT_EQ(program_.debugConsole.consolePanel, console);
    tk::OperatorCommit(console, program_.menu.exitPageCtrl);
    // Closing resets the remembered panel, so a later message is dropped instead of going to a
    // panel that no longer exists.
    EXPECT_EQ(program_.debugConsole.consolePanel, 0);
    ports::AppendToConsole(program_.debugConsole, program_.context, "lost", 0, 0);
    EXPECT_EQ(program_.debugConsole.consolePanel, 0);
    EXPECT_EQ(program_.debugConsole.trafficCtrl, 0);
}

TEST_F(Console, MessagesCarryTheSecondsSinceTheConsoleWasOpened) {
    // The stamps count from connectTime. Setting it 5 seconds back makes them start at 5, and the
    // upper bound of 6 leaves the test one second to run.
    program_.context.connectTime.store(tk::CurrentDateTime() - 5.0);
    AddBuf("hello", 1, 1);
    AddBuf("a", 1, 0);
    // Without a time the line break is not written either: although newLine is 1, "b" follows "a"
    // directly in the expected text.
    AddBuf("b", 0, 1);
    std::smatch m;
    const std::string text = Text();
    ASSERT_TRUE(
        std::regex_match(text, m, std::regex(R"(\n(\d+\.\d{6})  ,    hello(\d+\.\d{6})  ,    ab)")))
        << text;
    for (int i : {1, 2}) {
        EXPECT_GE(std::stod(m[i]), 5.0);
        EXPECT_LT(std::stod(m[i]), 6.0);
    }
    EXPECT_EQ(program_.debugConsole.trafficCtrl, traffic_);
}

TEST_F(Console, TheStopAutoscrollOptionKeepsTheView) {
    struct Row {
        long long option;
        bool kept;
    };
    for (const Row row : {Row{1, true}, Row{0, false}}) {
        SCOPED_TRACE(row.option);
        tk::OperatorSetValue(console_, Ctrl("5O_3_ALL_OUT"), row.option);
        std::string lines;
        for (int i = 0; i < 40; ++i) lines += "line " + std::to_string(i) + "\n";
        // The box is filled again for each option, so both start from the same 40 lines.
        tk::ResetTextBox(console_, traffic_, lines);
        // The view is set near the top of a long text, so a jump to the end must give a first line
        // above 2. An untimed and a timed message follow, since either could scroll.
        tk::SetCtrlAttribute(console_, traffic_, tk::Attr::FirstVisibleLine, 2LL);
        AddBuf("\nmore", 0, 0);
        AddBuf("message", 1, 1);
        if (row.kept)
            EXPECT_EQ(FirstLine(), 2);
        else
            EXPECT_GT(FirstLine(), 2);
    }
}

TEST_F(Console, ShowsTheDevicesTrafficAndSendsATypedCommand) {
    engine::DispatchLine(program_.context, "Q12,34");
    // The match covers the whole text, so the device's line must be the only thing in the box.
    EXPECT_TRUE(std::regex_match(Text(), std::regex(R"(\n\d+\.\d{6}  ,    Q12,34)"))) << Text();

    tk::OperatorSetValue(console_, Ctrl("COMMANDSEND"), std::string("K:1,7,1"));
    tk::OperatorCommit(console_, Ctrl("9_COMMANDSEND"));
    engine::SendInCommands(program_.context);
    // Comparing the complete list shows that the command was sent once and unchanged.
    EXPECT_EQ(wire_->Lines(), std::vector<std::string>{"K:1,7,1"});
}

TEST_F(Console, TheSweepSendsOneHundredAndThreeCommands) {
    std::vector<std::string> expected;
    // The way up has 1020 / 20 + 1 = 52 values. The way down starts at 1000, so the top value is
    // not sent twice, and adds 51, which makes 103.
    for (int v = 0; v <= 1020; v += 20) expected.push_back("M:" + std::to_string(v));
    for (int v = 1000; v >= 0; v -= 20) expected.push_back("M:" + std::to_string(v));
    ASSERT_EQ(expected.size(), 103u);

    tk::OperatorSetValue(console_, Ctrl("DEBUG_OPT"), 2LL);
    // The wire is compared without waiting, so the whole sweep has to run inside the operator's
    // action.
    EXPECT_EQ(wire_->Lines(), expected);
    EXPECT_EQ(program_.debugConsole.sweepMode, 2);
    const std::string text = Text();
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(^\d+\.\d{6}  , M:0 \r\n   \d)"))) << text;
    const std::regex shown(R"(, M:\d+ \r\n   )");
    // Counting the matches shows that the console lists each command of the sweep, not just the
    // first.
    EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), shown),
                            std::sregex_iterator()),
              103);
}

}  // namespace
