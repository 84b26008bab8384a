// The whole program as the operator gets it: every module plugged in as main()
// does, on the headless front end, against qnl-devsim on a pseudo-terminal
// mapped to COM9 of a throw-away program folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/menu.h"
#include "app/program.h"
#include "engine/behaviours/behaviours.h"
#include "logging/logging.h"
#include "panels/model.h"
#include "tests/link_e2e/program_fixture.h"
#include "tests/support/menu_items.h"
#include "tests/support/program_folder.h"

namespace programtest {

using linke2e::RunningProgram;
using linke2e::Simulator;
using linke2e::WaitFor;
namespace fs = std::filesystem;

class WholeProgramTest : public ::testing::Test {
  protected:
    // A program folder holding `config` (COM9 is added, mapped to the
    // simulator) and a simulator playing `profile` with `simArgs`.
    void StartSimulator(const std::string& profile, const std::vector<std::string>& simArgs = {}) {
        folder_.emplace(testsupport::TestFolderName("qnl_program_"));
        dir_ = folder_->path();
        sim_ = std::make_unique<Simulator>(dir_, "SIM", profile, simArgs);
        ASSERT_TRUE(sim_->running());
    }

    void WriteConfig(const std::string& sections) {
        folder_->WriteConfig(sections + "\n[PORTS]\nCOM9=" + sim_->link() + "\n");
    }

    // Makes the program's records afresh, plugs the modules in and starts the
    // program; it runs until Close().
    void Start() {
        StopProgram();
        wired_ = std::make_unique<linke2e::WiredProgram>();
        program_ = std::make_unique<RunningProgram>(*wired_);
        ASSERT_GT(program_->panel(), 0);
    }

    // Ends the program (if it still runs) and leaves no thread, port, file or
    // record of it behind, so the program can be started again.
    void StopProgram() {
        program_.reset();
        if (!wired_) return;
        engine::StopExchange(P().context);
        tk::WaitForPool();
        serial::ClosePort(P().port);
        logging::CloseLog(P().logFile);
        wired_.reset();
    }

    // The running program's records (those of the last start).
    app::Program& P() { return wired_->records; }

    void TearDown() override {
        StopProgram();
        sim_.reset();
        folder_.reset();
    }

    int Ctrl(const std::string& name) const { return tk::GetCtrlByName(program_->panel(), name); }

    std::string Ini(const std::string& section, const std::string& key) {
        return core::ReadIniValue(section, key, "<none>");
    }

    int MenuItem(const std::string& name) const {
        return testsupport::ItemByName(tk::GetPanelMenuBar(program_->panel()), name);
    }

    // The lines the device received that begin with `prefix`, in order.
    std::vector<std::string> ReceivedStartingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& l : sim_->Received())
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }

    static std::vector<std::string> Split(const std::string& text, char separator) {
        std::vector<std::string> parts;
        std::stringstream in(text);
        std::string part;
        while (std::getline(in, part, separator)) parts.push_back(part);
        return parts;
    }

    std::optional<testsupport::ProgramFolder> folder_;
    fs::path dir_;
    std::unique_ptr<Simulator> sim_;
    std::unique_ptr<linke2e::WiredProgram> wired_;
    std::unique_ptr<RunningProgram> program_;
};

}  // namespace programtest
