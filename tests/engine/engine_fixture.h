// Shared pieces of the engine suites: a toolkit on the headless front end
// over the shipped definitions plus the test's own, a transport whose port
// records every line written, and the test's own engine record.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "engine/behaviours/behaviours.h"
#include "engine/engine.h"
#include "link/link.h"
#include "panels/headless.h"
#include "panels/toolkit.h"
#include "tests/support/fake_port.h"
#include "tests/support/program_folder.h"
#include "tests/support/wait.h"

namespace enginetest {

using namespace std::chrono_literals;

using testsupport::FakePort;
using testsupport::FakeWire;
using testsupport::ProgramFolder;

using testsupport::WaitFor;

// Toolkit, transport and engine for one test. Definitions written with
// AddDefinition() sit beside the shipped ones.
class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        serial::InitPort(port_);
        // Paced writes go out at once: no reader answers in these tests.
        serial::SetPacingClock(port_.pacing, nullptr, [](std::chrono::milliseconds) {});
        port_.ring = &ring_;
        wire_ = std::make_shared<FakeWire>();
        ASSERT_EQ(serial::AttachPort(port_, 9, std::make_unique<FakePort>(wire_)), 1);
        context_.port = &port_;
        engine::InitContext(context_);
        engine::InitDynamicControls(ledRows_);
        ledRows_.owner = &context_;
        context_.ledRows = &ledRows_;
        auto fe = std::make_unique<tk::HeadlessFrontEnd>();
        fe_ = fe.get();
        ASSERT_EQ(tk::Init(std::move(fe), folder_.definitionsPath().string()), 0);
    }

    void TearDown() override {
        engine::StopExchange(context_);
        tk::WaitForPool();
        serial::ClosePort(port_);
        tk::Close();
    }

    // A definition of one panel whose controls are given as JSON objects.
    void AddDefinition(const std::string& file, const std::string& controls) {
        std::ofstream(folder_.definitionsPath() / file)
            << R"({"panels": [{"number": 1, "name": "PANEL", "title": "Test", "width": 800,
                  "height": 600, "controls": [)"
            << controls << "]}]}";
    }

    int Load(const std::string& file) {
        std::string error;
        const int panel = tk::LoadPanel(0, file, 1, &error);
        EXPECT_GT(panel, 0) << error;
        return panel;
    }

    // Loads a definition and binds it as the product panel, without threads.
    int Bind(const std::string& file) {
        const int panel = Load(file);
        context_.mainBinding.panel.store(panel);
        result_ = engine::BindControls(context_.mainBinding, panel, nullptr);
        return panel;
    }

    int Id(int panel, const std::string& name) {
        const int id = engine::FindPanelControl(panel, name);
        EXPECT_GT(id, 0) << name;
        return id;
    }

    std::vector<std::string> Written() { return wire_->Lines(); }

    void WriteConfig(const std::string& text) { folder_.WriteConfig(text); }

    // Made before SetUp, gone after TearDown: it outlives the toolkit reading it.
    ProgramFolder folder_{testsupport::TestFolderName("qnl_engine_"),
                          ProgramFolder::Definitions::LinkedEach};
    const std::filesystem::path& dir_ = folder_.path();
    tk::HeadlessFrontEnd* fe_ = nullptr;
    serial::ReceiveRing ring_;
    serial::Port port_;
    std::shared_ptr<FakeWire> wire_;
    // Made after the port and the ring it reads, gone before them.
    engine::Context context_;
    engine::DynamicControls ledRows_;
    int result_ = 0;
};

}  // namespace enginetest
