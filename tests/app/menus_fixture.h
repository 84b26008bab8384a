// A program folder holding the shipped definitions (and any the test adds), a
// toolkit on the headless front end run by the test's thread, a transport whose
// port records every line written, the engine record started afresh, and the
// menu module wired into its hooks on a main panel.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/menu.h"
#include "app/popup.h"
#include "app/program.h"
#include "core/config.h"
#include "engine/engine.h"
#include "link/link.h"
#include "panels/headless.h"
#include "panels/model.h"
#include "ports/debug_console.h"
#include "ports/port_chooser.h"
#include "tests/support/fake_port.h"
#include "tests/support/menu_items.h"
#include "tests/support/program_folder.h"

namespace menustest {

using testsupport::FakePort;
using testsupport::FakeWire;
using testsupport::ProgramFolder;

using testsupport::ItemByName;

inline std::string DefinitionOf(int panel) {
    const auto p = tk::SnapshotPanel(panel);
    return p ? p->definition : std::string();
}

class MenusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        modules_ = app::WireProgram(program_);
        program_.context.neighbours.link.showStatus = [this](int colour) {
            std::lock_guard lock(colourMutex_);
            colours_.push_back(colour);
        };

        serial::InitPort(port_);
        wire_ = std::make_shared<FakeWire>();
        ASSERT_EQ(serial::AttachPort(port_, 9, std::make_unique<FakePort>(wire_)), 1);
        engine::InitContext(program_.context);

        auto fe = std::make_unique<tk::HeadlessFrontEnd>();
        fe_ = fe.get();
        ASSERT_EQ(tk::Init(std::move(fe), folder_.definitionsPath().string()), 0);
        app::InitMenu(program_.menu);
        mainPanel_ = tk::LoadPanel(0, "DINAMIC_LEDS.uir", 1);
        ASSERT_GT(mainPanel_, 0);
        tk::DisplayPanel(mainPanel_);
    }

    void TearDown() override {
        engine::StopExchange(program_.context);
        tk::WaitForPool();
        serial::ClosePort(port_);
        tk::Close();
    }

    // Wires a menu bar onto the main panel; its handle.
    int WireMenu(const std::string& file) {
        EXPECT_EQ(app::InstallMenus(program_.menu, mainPanel_, file, 1), 1) << file;
        return program_.menu.menuBar;
    }

    void Choose(int menuBar, const std::string& item) {
        const int id = ItemByName(menuBar, item);
        ASSERT_GT(id, 0) << item;
        tk::OperatorMenuItem(menuBar, id);
    }

    // A definition holding only a menu bar with the given item names.
    void AddMenuDefinition(const std::string& file, const std::vector<std::string>& items) {
        std::string list;
        for (const std::string& item : items)
            list += (list.empty() ? "" : ",") + std::string("{\"name\": \"") + item +
                    "\", \"label\": \"" + item + "\"}";
        std::ofstream(folder_.definitionsPath() / file)
            << R"({"panels": [], "menubars": [{"number": 1, "name": "MENUBAR", "menus": [
                  {"name": "MENU1", "label": "Test", "items": [)"
            << list << "]}]}]}";
    }

    void WriteConfig(const std::string& text) { folder_.WriteConfig(text); }

    void Touch(const std::string& relative) {
        std::filesystem::create_directories((folder_.path() / relative).parent_path());
        std::ofstream(folder_.path() / relative) << "pdf";
    }

    int OpenDialog() const { return program_.context.otherBinding.panel.load(); }

    std::vector<int> Colours() {
        std::lock_guard lock(colourMutex_);
        return colours_;
    }

    std::string Folder() const { return folder_.path().string(); }

    // Made before SetUp, gone after TearDown: it outlives the toolkit reading it.
    ProgramFolder folder_{testsupport::TestFolderName("qnl_menus_"),
                          ProgramFolder::Definitions::LinkedEach};
    tk::HeadlessFrontEnd* fe_ = nullptr;
    // The test's own program, wired as main() wires it; its port writes to the fake wire.
    app::Program program_;
    app::ShellModules modules_;
    serial::Port& port_ = program_.port;
    serial::ReceiveRing& ring_ = program_.receiveRing;
    std::shared_ptr<FakeWire> wire_;
    int mainPanel_ = 0;
    std::mutex colourMutex_;
    std::vector<int> colours_;
};

}  // namespace menustest
