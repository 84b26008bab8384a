// A throw-away program folder: the program reads its configuration file (and,
// where the test asks for them, its definitions) from here while it lives.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "core/config.h"

namespace testsupport {

// `prefix` followed by the running test's name and the process id: ctest runs
// test processes side by side, and a parameterised name's '/' would nest folders.
inline std::string TestFolderName(const std::string& prefix) {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    return prefix + name + "_" + std::to_string(::getpid());
}

class ProgramFolder {
  public:
    enum class Definitions {
        None,        // nothing is read from the program folder's definitions
        Linked,      // a link to the build's definitions folder
        LinkedEach,  // a folder of its own linking each shipped file, where a test adds its own
        Copied,      // a copy, for a user who may not reach the build folder
    };

    // Made anew under the temporary folder as `name`, and the program pointed at it.
    explicit ProgramFolder(const std::string& name, Definitions definitions = Definitions::Linked)
        : path_(std::filesystem::temp_directory_path() / name) {
        namespace fs = std::filesystem;
        fs::remove_all(path_);
        fs::create_directories(path_);
        const fs::path shipped = fs::path(QNL_BIN_DIR) / "definitions";
        switch (definitions) {
            case Definitions::None:
                break;
            case Definitions::Linked:
                fs::create_directory_symlink(shipped, definitionsPath());
                break;
            case Definitions::LinkedEach:
                fs::create_directories(definitionsPath());
                for (const auto& entry : fs::directory_iterator(shipped))
                    fs::create_symlink(entry.path(), definitionsPath() / entry.path().filename());
                break;
            case Definitions::Copied:
                fs::copy(shipped, definitionsPath(), fs::copy_options::recursive);
                break;
        }
        core::SetProgramFolderOverride(path_.string());
    }
    ~ProgramFolder() {
        core::SetProgramFolderOverride("");
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path definitionsPath() const { return path_ / "definitions"; }

    void WriteConfig(const std::string& text) const {
        std::ofstream(path_ / "QNL_Config.ini", std::ios::binary) << text;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace testsupport
