// The loader takes libraries from the program's own folder, whole or not at
// all: never from the current folder, never one that lacks an entry point.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "accessories/filter_wheel_api.h"
#include "accessories/library_loader.h"
#include "tests/support/program_folder.h"

namespace {

namespace fs = std::filesystem;
using accessories::kWheelEntryNames;
using accessories::LoadedLibrary;

TEST(LibraryLoader, LoadsTheStandInWheelWithEveryEntryPointFromTheProgramFolder) {
    EXPECT_EQ(fs::path(accessories::OwnProgramFolder()), fs::canonical(QNL_BIN_DIR));
    std::string problem;
    auto library = LoadedLibrary::LoadFromProgramFolder("EFW_filter", kWheelEntryNames, &problem);
    ASSERT_TRUE(library) << problem;
    EXPECT_EQ(fs::path(library->path()), fs::canonical(QNL_BIN_DIR) / "EFW_filter.so");
    for (std::size_t i = 0; i < kWheelEntryNames.size(); ++i)
        EXPECT_NE(library->Entry(i), nullptr) << kWheelEntryNames[i];
}

TEST(LibraryLoader, ALibraryMissingAnEntryPointIsNotLoaded) {
    const std::string_view entries[] = {"EFWOpen", "EFWNoSuchEntry", "EFWClose"};
    std::string problem;
    EXPECT_FALSE(LoadedLibrary::LoadFromProgramFolder("EFW_filter", entries, &problem));
    EXPECT_NE(problem.find("EFWNoSuchEntry"), std::string::npos) << problem;
}

TEST(LibraryLoader, NeverLoadsFromTheCurrentFolderOrBySearching) {
    testsupport::ProgramFolder here(testsupport::TestFolderName("qnl_loader_"),
                                    testsupport::ProgramFolder::Definitions::None);
    // A good library, only in the current folder.
    fs::copy_file(fs::path(QNL_BIN_DIR) / "EFW_filter.so", here.path() / "qnl_cwd_only.so");
    const fs::path before = fs::current_path();
    fs::current_path(here.path());

    EXPECT_FALSE(LoadedLibrary::LoadFromProgramFolder("qnl_cwd_only", kWheelEntryNames));
    EXPECT_FALSE(LoadedLibrary::Load(".", "qnl_cwd_only", kWheelEntryNames));
    EXPECT_FALSE(LoadedLibrary::Load("", "qnl_cwd_only", kWheelEntryNames));
    // A name may not walk out of the folder either.
    EXPECT_FALSE(LoadedLibrary::Load(here.path().string(), "../x/qnl_cwd_only", kWheelEntryNames));
    // The same file from its absolute folder loads: the refusals were about where.
    EXPECT_TRUE(LoadedLibrary::Load(here.path().string(), "qnl_cwd_only", kWheelEntryNames));

    fs::current_path(before);
}

}  // namespace
