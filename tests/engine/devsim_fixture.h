// The program's engine against the real device simulator on a pseudo-
// terminal: the simulator is started from the build's bin folder, mapped to
// COM9 in the configuration file, opened with the transport and a stored
// product panel is bound on the headless front end.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "tests/support/engine_stack.h"
#include "tests/support/simulator.h"

namespace enginetest {

using testsupport::Simulator;

class DevsimTest : public ::testing::Test {
  protected:
    void Start(const std::string& profile, const std::string& definition,
               std::vector<std::string> extra = {}) {
        folder_.emplace(testsupport::TestFolderName("qnl_e2e_"), ProgramFolder::Definitions::None);
        sim_ = std::make_unique<Simulator>(folder_->path(), "SIM", profile, extra);
        ASSERT_TRUE(sim_->running());
        folder_->WriteConfig("[PORTS]\nCOM9=" + sim_->link() + "\n");
        context_.neighbours.shell.reportError = [this](const std::string& text) {
            std::lock_guard lock(mutex_);
            errors_.push_back(text);
        };
        testsupport::InitEngineStack(ring_, port_, context_, ledRows_);
        context_.exposeTime.store(5);
        auto fe = std::make_unique<tk::HeadlessFrontEnd>();
        fe_ = fe.get();
        ASSERT_EQ(tk::Init(std::move(fe), std::string(QNL_BIN_DIR) + "/definitions"), 0);
        ASSERT_EQ(serial::OpenPort(port_, 9), 1);
        panel_ = tk::LoadPanel(0, definition, 1);
        ASSERT_GT(panel_, 0);
    }

    void Bind() { engine::BindPanel(context_.mainBinding, panel_); }

    void TearDown() override {
        engine::StopExchange(context_);
        tk::WaitForPool();
        serial::ClosePort(port_);
        if (tk::IsStarted()) tk::Close();
        sim_.reset();
        folder_.reset();
    }

    // Runs the user-interface thread's queue until the condition holds.
    bool Until(const std::function<bool()>& done, int ms = 8000) { return fe_->runUntil(done, ms); }

    // The start-up's exchange is over: the program has handled the answer to its last
    // start-up line ("V:1"), so every answer before it, such as the gain the second
    // "G:0,0" reads back, is handled too and cannot land on an operator's later choice.
    bool StartUpHandled() {
        return Received("V:1") && Until([&] { return context_.productCode.load() != -1; });
    }

    bool Received(const std::string& line) {
        const auto lines = sim_->Received();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // The received lines other than the "D" polls.
    std::vector<std::string> ReceivedWithoutPolls() {
        std::vector<std::string> out;
        for (const auto& l : sim_->Received())
            if (l != "D") out.push_back(l);
        return out;
    }

    int Id(const std::string& name) { return engine::FindPanelControl(panel_, name); }
    std::string Text(const std::string& name) {
        std::string s;
        tk::GetCtrlVal(panel_, Id(name), s);
        return s;
    }
    long long Attr(const std::string& name, tk::Attr a) {
        return tk::GetCtrlAttrInt(panel_, Id(name), a);
    }
    std::vector<std::string> Errors() {
        std::lock_guard lock(mutex_);
        return errors_;
    }

    std::optional<ProgramFolder> folder_;  // made by Start()
    std::unique_ptr<Simulator> sim_;
    tk::HeadlessFrontEnd* fe_ = nullptr;
    int panel_ = 0;
    std::mutex mutex_;
    std::vector<std::string> errors_;
    serial::ReceiveRing ring_;
    serial::Port port_;
    // Gone before the port and the ring it reads.
    engine::Context context_;
    engine::DynamicControls ledRows_;
};

}  // namespace enginetest
