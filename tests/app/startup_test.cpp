/*
 * Runs the whole program from start to end under different configurations and checks the start
 * panel, title, menu bar and the order of the shell's hooks. Most tests write a configuration,
 * call Start() to run the program on its own thread, and read the panels and the recorded calls
 * from the test's thread. Hooks are recorded as they happen, so a test waits for them or joins the
 * program before reading. The exit status is valid only after that join.
 */
#include <signal.h>

#include "app/signals.h"
#include "program_fixture.h"

namespace {

TEST_F(ProgramTest, WithoutConfigurationTheProductChoiceOpensWithTheVersionAsTitle) {
    const int panel = Start();
    ASSERT_GT(panel, 0);
    EXPECT_EQ(tk::SnapshotPanel(panel)->definition, "GETPRODUCT.UIR");
    EXPECT_EQ(tk::GetPanelAttrText(panel, tk::Attr::Title), app::ProgramVersionText());
    // A search limited to position 0 tests for a prefix: the version text brings its own
    // separator, so a software name can be put straight in front of it.
    EXPECT_EQ(app::ProgramVersionText().rfind(" - ", 0), 0u);
    EXPECT_EQ(tk::GetPanelMenuBar(panel), 0);
    // The chooser takes the placeholder over; the exposure number defaults to 5.
    const int placeholder = tk::GetCtrlByName(panel, "PORTCOMBOUI");
    // Start() returns once the panel is visible and the loop runs, and the hooks may still be on
    // their way, so both are awaited.
    WaitFor([&] { return Calls().size() >= 2; });
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"Expose 5", "PortComboUI " + std::to_string(placeholder)}));
    Stop();
    EXPECT_EQ(status_, 0);
    EXPECT_EQ(Calls().back(), "CloseAll");
}

TEST_F(ProgramTest, StartPanelMenuTitleAndExposureComeFromTheConfiguration) {
    // Sixty characters show that a long software name reaches the title uncut.
    const std::string longName(60, 'N');
    WriteConfig("[Section]\r\nKey=KORVALIS.uir\r\nMenu=DefaultMenu.uir\r\nSoftwareName=" +
                longName + "\r\nExposeTime=-3\r\n");
    const int panel = Start();
    ASSERT_GT(panel, 0);
    EXPECT_EQ(tk::SnapshotPanel(panel)->definition, "KORVALIS.UIR");
    EXPECT_EQ(tk::GetPanelAttrText(panel, tk::Attr::Title), longName + app::ProgramVersionText());
    EXPECT_GT(tk::GetPanelMenuBar(panel), 0);
    WaitFor([&] { return !Calls().empty(); });
    // The negative number is handed on as written, neither clamped nor replaced by the default of
    // 5.
    EXPECT_EQ(Calls().front(), "Expose -3");
}

// A configuration file that cannot be used (here a folder given as the file)
// is said once, in a pop-up, with its path and the reason; the program runs on
// the shipped settings meanwhile, menu bar and title included.
TEST_F(ProgramTest, AnUnusableConfigurationIsSaidOnceAndTheShippedOneKeepsTheMenuBar) {
    WriteConfig(
        "[Section]\r\nKey=KORVALIS.uir\r\nMenu=DefaultMenu.uir\r\nSoftwareName=Shipped\r\n");
    const std::filesystem::path lab = folder_ / "lab";
    std::filesystem::create_directories(lab);
    core::SetConfigFileOption(lab.string());
    // The option outlives a single test, so the destructor resets it even when an assertion
    // returns early.
    struct Forget {
        ~Forget() { core::SetConfigFileOption(""); }
    } forget;
    const std::string problem = core::ConfigurationProblem();
    // The same problem is given twice, yet a single pop-up is expected.
    options_.startProblems = {problem, problem};
    const int panel = Start();
    ASSERT_GT(panel, 0);
    EXPECT_EQ(problem, lab.string() +
                           " is a folder, not a configuration file: its settings are not used and "
                           "none are saved to it; the shipped settings (" +
                           (folder_ / "QNL_Config.ini").string() + ") are used instead");
    EXPECT_EQ(tk::SnapshotPanel(panel)->definition, "KORVALIS.UIR");
    EXPECT_GT(tk::GetPanelMenuBar(panel), 0);
    EXPECT_EQ(tk::GetPanelAttrText(panel, tk::Attr::Title), "Shipped" + app::ProgramVersionText());
    ASSERT_TRUE(WaitFor([&] { return !fe_->shown().empty(); }));
    // Waits for an empty call to run on the user interface thread, giving a repeated pop-up a
    // chance to appear before they are counted.
    tk::RunOnUiThreadAndWait([] {});
    const auto shown = fe_->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Configuration");
    EXPECT_EQ(shown[0].text, problem);
}

TEST_F(ProgramTest, AKeyOfTwoCharactersFallsBackToFirstTime) {
    // "AB" is too short to be taken as a panel file, so the start panel comes from FirstTime.
    WriteConfig("[Section]\nKey=AB\nFirstTime=ABOUTSOFT.UIR\n");
    const int panel = Start();
    ASSERT_GT(panel, 0);
    EXPECT_EQ(tk::SnapshotPanel(panel)->definition, "ABOUTSOFT.UIR");
}

TEST_F(ProgramTest, AStartPanelThatCannotLoadEndsQuietlyButSaysWhyOnStandardError) {
    WriteConfig("[Section]\nKey=NOSUCH.uir\n");
    testing::internal::CaptureStderr();
    // Runs on the test's own thread, because the program returns by itself and Start() would wait
    // in vain for a panel. The link is closed, but nothing is saved.
    const int status = app::RunProgram(std::make_unique<tk::HeadlessFrontEnd>(), modules_);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    EXPECT_NE(err.find("NOSUCH.uir"), std::string::npos) << err;
    EXPECT_EQ(Calls(), std::vector<std::string>{"CloseAll"});
}

TEST_F(ProgramTest, ANormalEndSavesThenClosesTheLink) {
    WriteConfig("[Section]\nKey=KORVALIS.UIR\n");
    const int panel = Start();
    ASSERT_GT(panel, 0);
    // The quit is posted so that it runs inside the program's own loop.
    tk::PostDeferredCall([] { tk::QuitUserInterface(0); });
    program_.join();
    auto calls = Calls();
    ASSERT_GE(calls.size(), 3u);
    // Saving must come before the link is closed, so the order is checked from the end of the
    // record, whatever was called earlier.
    EXPECT_EQ(calls[calls.size() - 3], "SaveToIni");
    EXPECT_EQ(calls[calls.size() - 2], "CloseAll");
    EXPECT_EQ(calls.back(), "CloseAll");  // the chooser's own guard makes this a no-op
}

class SignalEndTest : public ProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalEndTest, EndsTheLoopLikeTheCloseBox) {
    // New threads inherit the signal mask, so blocking has to come first. A thread started earlier
    // could receive the signal with its default action, which would end the whole test process.
    app::BlockTerminationSignals();  // as main() does, before the program's threads start
    auto fe = std::make_unique<tk::HeadlessFrontEnd>();
    fe_ = fe.get();
    app::StartOptions options;
    options.handleSignals = true;
    program_ = std::thread([&, f = std::move(fe)]() mutable {
        status_ = app::RunProgram(std::move(f), modules_, options);
    });
    ASSERT_TRUE(WaitFor([&] { return !tk::TopLevelPanels().empty() && fe_->running(); }));
    kill(getpid(), GetParam());
    program_.join();
    EXPECT_EQ(status_, 0);
    // Read without the lock, which is fine here because the thread that records has been joined.
    EXPECT_NE(std::find(calls_.begin(), calls_.end(), "SaveToIni"), calls_.end());
    EXPECT_EQ(calls_.back(), "CloseAll");
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalEndTest,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Gives the short name, such as TERM for SIGTERM, so each case is
                             // readable in the test list.
                             return std::string(sigabbrev_np(info.param));
                         });

}  // namespace
