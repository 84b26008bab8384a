// What a program the desktop program starts gets of its signals. The program
// blocks its ending signals in every thread; the firmware updater and a
// restarted instance (StartDetached) and the documents and web pages of the
// menu (OpenDocumentUrl, through the desktop's opener) must not inherit that,
// or Ctrl+C and SIGTERM could not stop them.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <QGuiApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "panels/qt/popups.h"
#include "tests/support/program_folder.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct StartCase {
    const char* name;
    // Starts `reporter` the way the program starts such a program.
    bool (*start)(const fs::path& folder, const fs::path& reporter);
};

void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

bool Detached(const fs::path&, const fs::path& reporter) {
    return tk::qtfe::StartDetached(reporter.string(), {});
}

// The desktop's opener, found on the PATH, is the reporter.
bool ThroughTheOpener(const fs::path& folder, const fs::path& reporter) {
    const fs::path bin = folder / "bin";
    fs::create_directories(bin);
    fs::copy_file(reporter, bin / "xdg-open");
    const std::string path = bin.string() + ":" + std::getenv("PATH");
    ::setenv("PATH", path.c_str(), 1);
    const fs::path manual = folder / "User-Manual.pdf";
    std::ofstream(manual) << "%PDF-1.4\n";
    return tk::qtfe::OpenDocumentUrl(manual.string());
}

class StartedProgramTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartedProgramTest, StartsWithAnEmptySignalMask) {
    const StartCase& c = GetParam();
    // The desktop's opener is the X11 platform's; the offscreen one opens nothing.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server";
    int argc = 3;
    char name[] = "started_programs_test";
    char option[] = "-platform";
    char platform[] = "xcb";
    char* argv[] = {name, option, platform, nullptr};
    const auto app = QGuiApplication::instance() ? nullptr
                                                 : std::make_unique<QGuiApplication>(argc, argv);
    const testsupport::ProgramFolder folder(testsupport::TestFolderName("qnl_started_"),
                                            testsupport::ProgramFolder::Definitions::None);
    const fs::path report = folder.path() / "report.txt";
    const fs::path reporter = fs::path(QNL_BIN_DIR) / "qnl_signal_reporter";
    ::setenv("QNL_SIGNAL_REPORT", report.c_str(), 1);

    // As the program has them in every thread.
    sigset_t ending, before;
    sigemptyset(&ending);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ending, s);
    pthread_sigmask(SIG_BLOCK, &ending, &before);
    const std::string oldPath = std::getenv("PATH");
    const bool started = c.start(folder.path(), reporter);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::setenv("PATH", oldPath.c_str(), 1);
    ::unsetenv("QNL_SIGNAL_REPORT");

    ASSERT_TRUE(started);
    ASSERT_TRUE(testsupport::WaitFor([&] { return fs::exists(report); }, 10s));
    const std::string status = ReadFile(report);
    EXPECT_NE(status.find("SigBlk:\t0000000000000000"), std::string::npos) << status;
}

INSTANTIATE_TEST_SUITE_P(
    Starts, StartedProgramTest,
    ::testing::Values(StartCase{"FirmwareUpdaterOrRestart", Detached},
                      StartCase{"DocumentThroughTheDesktopsOpener", ThroughTheOpener}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

}  // namespace
