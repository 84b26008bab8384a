// The whole program on the headless front end, wired as it is for the
// operator (link, engine): its own start-up runs on a thread of its own, which
// becomes the user-interface thread.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/program.h"
#include "core/config.h"
#include "engine/engine.h"
#include "link/link.h"
#include "panels/headless.h"
#include "ports/port_chooser.h"
#include "tests/support/program_folder.h"
#include "tests/support/simulator.h"
#include "tests/support/wait.h"
#include "tests/support/wiring.h"

namespace linke2e {

using testsupport::Simulator;
using testsupport::WaitFor;

namespace fs = std::filesystem;

// The modules connected as the program connects them.
inline app::ShellModules& ProgramModules() {
    static app::ShellModules modules;
    return modules;
}
inline void WireEngine() {
    ProgramModules() = app::WireProgram();
}

// Runs RunProgram on its own thread, which becomes the user-interface thread.
class RunningProgram {
  public:
    RunningProgram() {
        auto fe = std::make_unique<tk::HeadlessFrontEnd>();
        fe_ = fe.get();
        thread_ = std::thread([this, f = std::move(fe)]() mutable {
            status_ = app::RunProgram(std::move(f), ProgramModules());
        });
        WaitFor([&] {
            const auto top = tk::TopLevelPanels();
            panel_ = top.empty() ? 0 : top.front();
            return panel_ > 0 && fe_->running() && ports::MainPortChooser.statusCtrl.load() > 0;
        });
    }
    ~RunningProgram() { Stop(); }

    int panel() const { return panel_; }
    int chooser() const { return ports::MainPortChooser.chooserPanel.load(); }
    tk::HeadlessFrontEnd& frontEnd() { return *fe_; }

    std::string Status() {
        std::string text;
        tk::GetCtrlVal(chooser(), ports::MainPortChooser.statusCtrl.load(), text);
        return text;
    }
    long long StatusColour() {
        return tk::GetCtrlAttrInt(chooser(), ports::MainPortChooser.statusCtrl.load(),
                                  tk::Attr::BackColor);
    }
    std::string Ring() {
        std::string value;
        tk::GetCtrlVal(chooser(), ports::MainPortChooser.portRing.load(), value);
        return value;
    }

    // The operator closes the main window.
    void Close() {
        if (thread_.joinable()) tk::OperatorClosePanel(panel_);
        Join();
    }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }
    int status() const { return status_; }

  private:
    void Stop() {
        if (thread_.joinable() && tk::IsStarted()) tk::OperatorClosePanel(panel_);
        Join();
    }

    tk::HeadlessFrontEnd* fe_ = nullptr;
    std::thread thread_;
    int panel_ = 0;
    int status_ = -99;
};

// A simulator on COM9, saved as the port of the KORVALIS panel.
class ProgramE2ETest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim_ = std::make_unique<Simulator>(folder_.path(), "SIM");
        ASSERT_TRUE(sim_->running());
        folder_.WriteConfig(
            "[Section]\nKey=KORVALIS.uir\nCOM_Port=9\n[PORTS]\nCOM9=" + sim_->link() + "\n");
        WireEngine();
    }

    void TearDown() override {
        program_.reset();
        engine::StopExchange(engine::MainContext);
        tk::WaitForPool();
        serial::ClosePort(serial::MainPort);
        engine::InitContext(engine::MainContext);
        ports::InitPortChooser(ports::MainPortChooser);
        testsupport::UnwireProgram();
        sim_.reset();
    }

    // The closing lines reached the device once each, "O:0" first.
    void ExpectClosingLinesOnce() {
        const auto lines = sim_->Received();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "O:0"), 1);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "I:"), 1);
        const auto off = std::find(lines.begin(), lines.end(), "O:0");
        const auto dark = std::find(lines.begin(), lines.end(), "I:");
        EXPECT_LT(off, dark);
    }

    testsupport::ProgramFolder folder_{testsupport::TestFolderName("qnl_program_")};
    std::unique_ptr<Simulator> sim_;
    std::unique_ptr<RunningProgram> program_;
};

}  // namespace linke2e
