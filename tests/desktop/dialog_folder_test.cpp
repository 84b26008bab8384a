// Where file dialogs start: the documents folder of an installed program's
// user, the working folder of a portable one, then the last folder used.
#include <gtest/gtest.h>

#include <QDir>
#include <cstdlib>
#include <filesystem>

#include "core/config.h"
#include "panels/qt/popups.h"
#include "tests/support/program_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(DialogFolderTest, DocumentsWhenInstalledWorkingFolderWhenPortableThenTheLastUsed) {
    const testsupport::ProgramFolder portable(testsupport::TestFolderName("qnl_dialogs_"),
                                              testsupport::ProgramFolder::Definitions::None);
    EXPECT_EQ(tk::qtfe::DialogStartFolder(), QDir::currentPath());

    // The suite's own folder holds no configuration: the installed rule.
    core::SetProgramFolderOverride("");
    const fs::path home = portable.path() / "home";
    fs::create_directories(home / "Documents");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    EXPECT_EQ(tk::qtfe::DialogStartFolder(), QString::fromStdString((home / "Documents").string()));

    tk::qtfe::RememberDialogFolder(QString::fromStdString((home / "runs/today.csv").string()));
    EXPECT_EQ(tk::qtfe::DialogStartFolder(), QString::fromStdString((home / "runs").string()));
    core::SetProgramFolderOverride(portable.path().string());
    EXPECT_EQ(tk::qtfe::DialogStartFolder(), QString::fromStdString((home / "runs").string()));
}

}  // namespace
