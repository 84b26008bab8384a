// A private program folder per test, so configuration tests never touch the
// real one and never see each other's files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/config.h"
#include "tests/support/program_folder.h"

class ConfigFolder : public ::testing::Test {
  protected:
    std::filesystem::path File() const { return folder_ / "QNL_Config.ini"; }

    void WriteConfig(const std::string& content) const { programFolder_.WriteConfig(content); }

    std::string ReadConfig() const {
        std::ifstream in(File(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    testsupport::ProgramFolder programFolder_{testsupport::TestFolderName("qnl_appcore_"),
                                              testsupport::ProgramFolder::Definitions::None};
    const std::filesystem::path& folder_ = programFolder_.path();
};
