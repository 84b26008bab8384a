// The menus as the program starts them: the shell's hooks filled, the menu bar
// named in the configuration wired, a dialog opened and the program ended from
// the menu.
#include <gtest/gtest.h>

#include <thread>

#include "app/app.h"
#include "app/menu.h"
#include "app/program.h"
#include "core/config.h"
#include "engine/engine.h"
#include "panels/headless.h"
#include "panels/model.h"
#include "ports/port_chooser.h"
#include "tests/support/menu_items.h"
#include "tests/support/program_folder.h"
#include "tests/support/wait.h"

namespace {

using testsupport::ItemByName;
using testsupport::WaitFor;

class ShellMenus : public ::testing::Test {
  protected:
    void SetUp() override {
        // The hooks work on records_, so the test can watch the menu and dialog state of the
        // running program there.
        modules_ = app::WireProgram(records_);
        engine::InitContext(records_.context);
    }

    void TearDown() override {
        // Still joinable only when an assertion left the test early. Closing the top-level panels
        // ends the program, and the join must follow because destroying a running std::thread
        // terminates the process.
        if (program_.joinable()) {
            for (int p : tk::TopLevelPanels()) tk::OperatorClosePanel(p);
            program_.join();
        }
    }

    testsupport::ProgramFolder folder_{testsupport::TestFolderName("qnl_shell_menus_")};
    // The test's own program records, wired as main() wires them.
    app::Program records_;
    std::thread program_;
    app::ShellModules modules_;
    int status_ = -99;
};

TEST_F(ShellMenus, TheConfiguredMenuBarIsWiredAndEndsTheProgram) {
    folder_.WriteConfig("[Section]\nKey=AboutSoft.uir\nMenu=DEFAULTMENU.uir\n");
    tk::HeadlessFrontEnd* fe = nullptr;
    {
        auto front = std::make_unique<tk::HeadlessFrontEnd>();
        fe = front.get();
        // Ownership of the front end moves to the program's thread. The raw pointer kept above is
        // for watching it while the program runs.
        program_ = std::thread([this, f = std::move(front)]() mutable {
            status_ = app::RunProgram(std::move(f), modules_);
        });
    }
    int panel = 0;
    // Waits for the loop as well as the panel, so that the menu choices below find a running
    // program.
    ASSERT_TRUE(WaitFor([&] {
        const auto top = tk::TopLevelPanels();
        panel = top.empty() ? 0 : top.front();
        return panel > 0 && fe->running();
    }));
    const int bar = tk::GetPanelMenuBar(panel);
    ASSERT_GT(bar, 0);
    EXPECT_EQ(records_.menu.mainPanel, panel);

    tk::OperatorMenuItem(bar, ItemByName(bar, "LOAD0_AboutFile"));
    // The choice is handled on the program's thread, so the dialog's number in the shared slot is
    // polled until it is set.
    ASSERT_TRUE(WaitFor([this] { return records_.context.otherBinding.panel.load() > 0; }));
    const auto dialog = tk::SnapshotPanel(records_.context.otherBinding.panel.load());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->definition, "ABOUTFILE.UIR");

    // Ends the program with the dialog still open. status_ is read only after the join, when the
    // other thread has finished writing it.
    tk::OperatorMenuItem(bar, ItemByName(bar, "EXIT_ALL"));
    program_.join();
    EXPECT_EQ(status_, 0);
}

}  // namespace
