// A program folder holding the shipped definitions (and any the test adds), a
// toolkit on the headless front end run by the test's thread, a transport whose
// port records every line written, the engine record started afresh, and the
// menu module wired into its hooks on a main panel.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/menu.h"
#include "app/popup.h"
#include "app/shell_seams.h"
#include "engine/engine.h"
#include "link/debug_work.h"
#include "link/link.h"
#include "link/port_combo.h"
#include "panels/headless.h"
#include "panels/model.h"
#include "../support/menu_items.h"

namespace menustest {

// Lets menu tests act as the operator and see what reaches the device. RecordingPort stands in for
// the serial port and stores each written line in a Wire, which it shares with the fixture.
// MenusTest builds a private program folder, resets the hooks, attaches the port and starts the
// toolkit, in that order; tests then wire a menu bar, choose items and look at the lines, colours
// and panels that result. The program's global records are used, so TearDown has to put them back
// for the next test.
struct Wire {
    std::mutex mutex;
    std::vector<std::string> written;  // each line without its LF

    std::vector<std::string> Lines() {
        std::lock_guard lock(mutex);
        return written;
    }
};

class RecordingPort final : public serial::SerialPort {
  public:
    explicit RecordingPort(std::shared_ptr<Wire> wire) : wire_(std::move(wire)) {}
    // Nothing ever arrives and nothing waits to be sent, so code polling this port sees an idle
    // line.
    int InQueueLength() override { return 0; }
    int OutQueueLength() override { return 0; }
    int ReadTerm(char*, int, int) override { return 0; }
    int WriteAll(const char* data, std::size_t size) override {
        std::string line(data, size);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        std::lock_guard lock(wire_->mutex);
        wire_->written.push_back(line);
        // Reports the full size, line feed included, so the caller sees a complete write.
        return static_cast<int>(size);
    }
    void FlushInput() override {}
    void FlushOutput() override {}

  private:
    // Shared because the port itself is handed over to the port record, while the test still reads
    // the lines through its own pointer.
    std::shared_ptr<Wire> wire_;
};

inline std::string TestName() {
    // Works only while a test is running; outside one, GoogleTest has no current test and gives a
    // null pointer.
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

using testsupport::ItemByName;

inline std::string DefinitionOf(int panel) {
    const auto p = tk::SnapshotPanel(panel);
    // An unknown panel gives an empty name rather than a failure.
    return p ? p->definition : std::string();
}

class MenusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        // The test name and process id keep tests running side by side out of each other's
        // folders.
        dir_ = fs::temp_directory_path() /
               ("qnl_menus_" + TestName() + "_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "definitions");
        // Linked one by one into a real folder, so that a test can add definitions beside the
        // shipped ones.
        for (const auto& entry : fs::directory_iterator(fs::path(QNL_BIN_DIR) / "definitions"))
            fs::create_symlink(entry.path(), dir_ / "definitions" / entry.path().filename());
        SetProgramFolderOverride(dir_.string());

        ResetEngineSeams();
        ResetSeams();
        ResetPortComboSeams();
        ResetMenuHooks();
        InstallMenusIntoShell();
        // Set after the resets so that they cannot undo it. The lock allows for a call from
        // another thread.
        EngineSeam().PortCombo_SetColorPort = [this](int colour) {
            std::lock_guard lock(colourMutex_);
            colours_.push_back(colour);
        };

        PortWork_INIT_POINTERS(port_);
        port_.ring = &ring_;
        wire_ = std::make_shared<Wire>();
        ASSERT_EQ(PortWork_Attach(port_, 9, std::make_unique<RecordingPort>(wire_)), 1);
        // The global record now points into this fixture, which is destroyed after the test;
        // TearDown must point it back.
        MainWork.port = &port_;
        MainWorking_INIT_POINTERS(MainWork);

        auto fe = std::make_unique<tk::HeadlessFrontEnd>();
        fe_ = fe.get();
        ASSERT_EQ(tk::Init(std::move(fe), (dir_ / "definitions").string()), 0);
        MenuStruct_INIT_POINTERS(MenuWorking);
        mainPanel_ = tk::LoadPanel(0, "DINAMIC_LEDS.uir", 1);
        ASSERT_GT(mainPanel_, 0);
        tk::DisplayPanel(mainPanel_);
    }

    void TearDown() override {
        // Threads stop first, since they may still use the port and the toolkit closed below.
        MainWorking_StopThreads(MainWork);
        tk::WaitForPool();
        PortWork_Close(port_);
        tk::Close();
        MainWorking_INIT_POINTERS(MainWork);
        // Back to the global port record, as port_ is about to go.
        MainWork.port = &PortWork;
        MenuStruct_INIT_POINTERS(MenuWorking);
        ERROR_INIT(ErrorNet);
        INIT_PopUpDialog_PoUpStruct(WorkDialog);
        DebugWork_ClosePanel(DebugWork);
        SetModeWork(DebugWork, 0, 0, 0);
        SetErrorSink(nullptr);
        ResetEngineSeams();
        ResetSeams();
        ResetPortComboSeams();
        ResetMenuHooks();
        UninitializeStatusWrite();
        SetProgramFolderOverride("");
        std::filesystem::remove_all(dir_);
    }

    // Wires a menu bar onto the main panel; its handle.
    int WireMenu(const std::string& file) {
        // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns
        // nothing.
        EXPECT_EQ(MenuStruct_Init(MenuWorking, mainPanel_, file, 1), 1) << file;
        return MenuWorking.menuBar;
    }

    void Choose(int menuBar, const std::string& item) {
        const int id = ItemByName(menuBar, item);
        // A missing item ends this helper only; the calling test goes on.
        ASSERT_GT(id, 0) << item;
        tk::OperatorMenuItem(menuBar, id);
    }

    // A definition holding only a menu bar with the given item names.
    void AddMenuDefinition(const std::string& file, const std::vector<std::string>& items) {
        std::string list;
        // Names go into the JSON unescaped, so they must hold no quotes or backslashes. The comma
        // is put before each entry but the first.
        for (const std::string& item : items)
            list += (list.empty() ? "" : ",") + std::string("{\"name\": \"") + item +
                    "\", \"label\": \"" + item + "\"}";
        // Use a file name the shipped definitions lack: writing to a linked name would follow the
        // link and change the shipped file.
        std::ofstream(dir_ / "definitions" / file)
            << R"({"panels": [], "menubars": [{"number": 1, "name": "MENUBAR", "menus": [
                  {"name": "MENU1", "label": "Test", "items": [)"
            << list << "]}]}]}";
    }

    void WriteConfig(const std::string& text) {
        // Replaces the whole configuration; nothing from an earlier call is kept.
        std::ofstream(dir_ / "QNL_Config.ini", std::ios::binary) << text;
    }

    void Touch(const std::string& relative) {
        std::filesystem::create_directories((dir_ / relative).parent_path());
        std::ofstream(dir_ / relative) << "pdf";
    }

    int OpenDialog() const { return MainWork.otherBinding.panel.load(); }

    std::vector<int> Colours() {
        // Returns a copy, so the test can compare it without holding the lock.
        std::lock_guard lock(colourMutex_);
        return colours_;
    }

    std::string Folder() const { return dir_.string(); }

    std::filesystem::path dir_;
    tk::HeadlessFrontEnd* fe_ = nullptr;
    PortWorkRecord port_;
    BufWorkRecord ring_;
    std::shared_ptr<Wire> wire_;
    int mainPanel_ = 0;
    std::mutex colourMutex_;
    std::vector<int> colours_;
};

}  // namespace menustest
