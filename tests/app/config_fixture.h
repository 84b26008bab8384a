// A private program folder per test, so configuration tests never touch the
// real one and never see each other's files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "app/config.h"

// Points the program folder at a new, randomly named directory for the length of one test. A test
// writes the settings with WriteConfig, runs the code, and compares what ReadConfig returns.
class ConfigFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("qnl_appcore_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder_);
        SetProgramFolderOverride(folder_.string());
    }
    void TearDown() override {
        SetProgramFolderOverride("");
        std::filesystem::remove_all(folder_);
    }

    std::filesystem::path File() const { return folder_ / "QNL_Config.ini"; }

    void WriteConfig(const std::string& content) const {
        // Binary mode here and in ReadConfig keeps line ends as they are, so texts compare byte
        // for byte. The temporary stream closes with the statement, so the file is complete on
        // return.
        std::ofstream(File(), std::ios::binary) << content;
    }

    std::string ReadConfig() const {
        std::ifstream in(File(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path folder_;
};
