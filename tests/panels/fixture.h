/*
 * Gives each test a running headless toolkit with one loaded panel. SetUp writes a small
 * definition to a temporary folder, starts the toolkit over it and loads panel 1, whose handle
 * tests use as panel_. The controls have ids 1 to 9 and cover the kinds the tests need; panel 2
 * and the menu bar are left for tests to load. TearDown undoes this in reverse.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "panels/headless.h"
#include "panels/toolkit.h"

// A toolkit on the headless front end over a folder with one test definition.
class ToolkitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test name in the path keeps the tests of one run in separate folders.
        dir_ = std::filesystem::temp_directory_path() /
               ("qnl_tk_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the toolkit reads it.
        std::ofstream(dir_ / "TEST.UIR") << R"({
  "panels": [
   {"number": 1, "name": "MAIN", "title": "Main", "width": 400, "height": 300, "controls": [
      {"id": 1, "name": "RING", "kind": "ring", "type": "int", "index": -1,
       "items": [{"label": "A", "value": 10}, {"label": "B", "value": 20}]},
      {"id": 2, "name": "TEXT", "kind": "string", "type": "text", "default": "ON=K;"},
      {"id": 3, "name": "BOX", "kind": "text_box", "type": "text", "default": "", "height": 51},
      {"id": 4, "name": "NUM", "kind": "numeric", "type": "int", "default": 5, "min": 0, "max": 100},
      {"id": 5, "name": "GRAPH1", "kind": "graph", "type": "none"},
      {"id": 6, "name": "SW", "kind": "binary_switch", "type": "int", "default": 0},
      {"id": 7, "name": "REAL", "kind": "numeric", "type": "float", "default": 0.1},
      {"id": 8, "name": "TXTRING", "kind": "ring", "type": "text", "index": 0,
       "items": [{"label": "COM3", "value": "COM3"}, {"label": "Refresh", "value": "Refresh"}]},
      {"id": 9, "name": "MAP3D", "kind": "activex", "type": "none"}]},
   {"number": 2, "name": "CHILD", "title": "", "width": 100, "height": 50, "controls": []}],
  "menubars": [{"number": 1, "name": "MENUBAR", "menus": [
      {"name": "MENU1", "label": "File", "items": [
         {"name": "EXIT_ALL", "label": "Exit"}, {"name": "SEPARATOR"},
         {"name": "MAIN_PWR_RND", "label": "High Resolution Power"}]},
      {"name": "MENU2", "label": "About", "items": [{"name": "EXEC_1", "label": "Web"}]}]}]
})";
        auto fe = std::make_unique<tk::HeadlessFrontEnd>();
        // Taken before the move, which hands ownership to the toolkit; fe_ only observes and must
        // not be used after Close.
        fe_ = fe.get();
        ASSERT_EQ(tk::Init(std::move(fe), dir_.string()), 0);
        panel_ = tk::LoadPanel(0, "test.uir", 1);
        ASSERT_GT(panel_, 0);
    }
    void TearDown() override {
        // Waits first, so no pool work is still running when the toolkit closes and the folder
        // goes.
        tk::WaitForPool();
        tk::Close();
        std::filesystem::remove_all(dir_);
    }

    std::filesystem::path dir_;
    tk::HeadlessFrontEnd* fe_ = nullptr;
    int panel_ = 0;
};
