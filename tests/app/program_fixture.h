#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "app/program.h"
#include "core/config.h"
#include "panels/headless.h"
#include "panels/model.h"
#include "tests/support/program_folder.h"
#include "tests/support/wait.h"

// Runs the whole program on the headless front end in its own thread (which
// becomes the UI thread), in a temporary program folder holding the shipped
// definitions and the configuration the test writes.
using testsupport::WaitFor;

class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        modules_.closeLink = [this] { Record("CloseAll"); };
        modules_.saveState = [this] { Record("SaveToIni"); };
        modules_.setExposeTime = [this](int t) { Record("Expose " + std::to_string(t)); };
        modules_.attachPortChooser = [this](int, int c) {
            Record("PortComboUI " + std::to_string(c));
        };
        // The simple ring and the menus are the program's own modules, on the test's records.
        modules_.attachPortRing = [this](int panel, int control) {
            ports::AttachPortRing(records_.portRing, panel, control);
        };
        modules_.installMenus = [this](int panel, const std::string& file) {
            app::InstallMenus(records_.menu, panel, file, 1);
        };
        modules_.mainPanel = [this] { return records_.menu.mainPanel; };
    }

    void TearDown() override { Stop(); }

    void WriteConfig(const std::string& text) { programFolder_.WriteConfig(text); }

    void Record(const std::string& what) {
        std::lock_guard lock(mutex_);
        calls_.push_back(what);
    }

    std::vector<std::string> Calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    // Starts the program and waits for its main panel.
    int Start() {
        auto fe = std::make_unique<tk::HeadlessFrontEnd>();
        fe_ = fe.get();
        program_ = std::thread([this, f = std::move(fe)]() mutable {
            status_ = app::RunProgram(std::move(f), modules_, options_);
        });
        int panel = 0;
        WaitFor(
            [&] {
                auto top = tk::TopLevelPanels();
                panel = top.empty() ? 0 : top.front();
                return panel > 0 && tk::GetPanelAttrInt(panel, tk::Attr::Visible) == 1 &&
                       fe_->running();
            },
            std::chrono::seconds(3));
        return panel;
    }

    void Stop() {
        if (!program_.joinable()) return;
        for (int p : tk::TopLevelPanels()) tk::OperatorClosePanel(p);
        program_.join();
    }

    testsupport::ProgramFolder programFolder_{testsupport::TestFolderName("qnl_prog_")};
    const std::filesystem::path& folder_ = programFolder_.path();
    tk::HeadlessFrontEnd* fe_ = nullptr;
    std::thread program_;
    int status_ = -99;
    std::mutex mutex_;
    std::vector<std::string> calls_;
    // The test's own program records; only what the test wires into modules_ is used.
    app::Program records_;
    app::ShellModules modules_;
    app::StartOptions options_;
};
