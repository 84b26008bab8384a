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

namespace linke2e {

using testsupport::Simulator;
using testsupport::WaitFor;

namespace fs = std::filesystem;

// A test's own program: its records, connected as main() connects them. It
// outlives the RunningProgram started on it.
struct WiredProgram {
    WiredProgram() : modules(app::WireProgram(records)) {}
    app::Program records;
    app::ShellModules modules;
};

// Runs RunProgram on its own thread, which becomes the user-interface thread.
class RunningProgram {
  public:
    explicit RunningProgram(WiredProgram& wired) : wired_(wired) {
        auto fe = std::make_unique<tk::HeadlessFrontEnd>();
        fe_ = fe.get();
        thread_ = std::thread([this, f = std::move(fe)]() mutable {
            status_ = app::RunProgram(std::move(f), wired_.modules);
        });
        WaitFor([&] {
            const auto top = tk::TopLevelPanels();
            panel_ = top.empty() ? 0 : top.front();
            return panel_ > 0 && fe_->running() && Chooser().statusCtrl.load() > 0;
        });
    }
    ~RunningProgram() { Stop(); }

    int panel() const { return panel_; }
    int chooser() const { return wired_.records.portChooser.chooserPanel.load(); }
    tk::HeadlessFrontEnd& frontEnd() { return *fe_; }

    std::string Status() {
        std::string text;
        tk::GetCtrlVal(chooser(), Chooser().statusCtrl.load(), text);
        return text;
    }
    long long StatusColour() {
        return tk::GetCtrlAttrInt(chooser(), Chooser().statusCtrl.load(), tk::Attr::BackColor);
    }
    std::string Ring() {
        std::string value;
        tk::GetCtrlVal(chooser(), Chooser().portRing.load(), value);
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
    ports::PortChooser& Chooser() const { return wired_.records.portChooser; }

    WiredProgram& wired_;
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
        EndProgram();
        sim_.reset();
    }

    // A program wired afresh, as a new start of the process would have it.
    void WireEngine() {
        EndProgram();
        wired_ = std::make_unique<WiredProgram>();
    }
    void StartProgram() { program_ = std::make_unique<RunningProgram>(*wired_); }
    // Ends the running program, then its threads, port and records.
    void EndProgram() {
        program_.reset();
        if (!wired_) return;
        engine::StopExchange(P().context);
        tk::WaitForPool();
        serial::ClosePort(P().port);
        wired_.reset();
    }
    app::Program& P() { return wired_->records; }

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
    std::unique_ptr<WiredProgram> wired_;
    std::unique_ptr<RunningProgram> program_;
};

}  // namespace linke2e
