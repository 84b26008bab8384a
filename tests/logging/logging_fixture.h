// A headless toolkit over the shipped panel definitions, in a private program
// folder (for QNL_Config.ini) that also holds the test's data files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/config.h"
#include "logging/logging.h"
#include "panels/headless.h"
#include "panels/toolkit.h"
#include "tests/support/program_folder.h"

// Gives each test a started toolkit, an initialised log record and a folder of its own. Tests
// queue the operator's answers through fe_ before calling the code that opens a dialog, then
// compare files read back with ReadFile.
class LoggingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto fe = std::make_unique<tk::HeadlessFrontEnd>();
        // Kept before the move, because the toolkit owns the front end from Init on.
        fe_ = fe.get();
        ASSERT_EQ(tk::Init(std::move(fe), std::string(QNL_BIN_DIR) + "/definitions"), 0);
        logging::InitLogFile(log_);
    }

    void TearDown() override {
        // Pool work has to finish while the toolkit is still open.
        tk::WaitForPool();
        tk::Close();
    }

    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    void WriteConfig(const std::string& text) const { programFolder_.WriteConfig(text); }

    static void WriteFile(const std::string& path, const std::string& text) {
        // Binary mode keeps CR LF as given, and the temporary stream closes at the end of the
        // statement.
        std::ofstream(path, std::ios::binary) << text;
    }

    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The operator picks `path` in the next file dialog.
    void AnswerFile(const std::string& path) {
        fe_->pushAnswer({tk::kNewFileSelected, "", {path}});
    }
    void AnswerCancel() { fe_->pushAnswer({tk::kNoFileSelected, "", {}}); }

    testsupport::ProgramFolder programFolder_{testsupport::TestFolderName("qnl_logging_"),
                                              testsupport::ProgramFolder::Definitions::None};
    // Must stay below programFolder_: members are initialised in the order of declaration.
    const std::filesystem::path& folder_ = programFolder_.path();
    tk::HeadlessFrontEnd* fe_ = nullptr;
    logging::LogFile log_;
};
