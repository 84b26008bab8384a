// Shared pieces of the engine suites: a toolkit on the headless front end
// over the shipped definitions plus the test's own, a transport whose port
// records every line written, and the global engine record started afresh.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/config.h"
#include "engine/engine.h"
#include "link/link.h"
#include "panels/headless.h"
#include "panels/toolkit.h"

namespace enginetest {

using namespace std::chrono_literals;

// The line as the device sees it: what was written, and what it sends.
struct Wire {
    std::mutex mutex;
    std::vector<std::string> written;  // each line without its LF
    std::string input;
    std::deque<int> writeResults;  // scripted: <= 0 fails with that code
    int attempts = 0;

    std::vector<std::string> Lines() {
        std::lock_guard lock(mutex);
        return written;
    }
    void Clear() {
        std::lock_guard lock(mutex);
        written.clear();
    }
};

class RecordingPort final : public serial::SerialPort {
  public:
    explicit RecordingPort(std::shared_ptr<Wire> wire) : wire_(std::move(wire)) {}
    int InQueueLength() override {
        std::lock_guard lock(wire_->mutex);
        return static_cast<int>(wire_->input.size());
    }
    int OutQueueLength() override { return 0; }
    int ReadTerm(char* buffer, int maxCount, int terminator) override {
        std::lock_guard lock(wire_->mutex);
        int count = 0;
        std::size_t used = 0;
        while (used < wire_->input.size() && count < maxCount) {
            const char c = wire_->input[used++];
            if (c == static_cast<char>(terminator)) break;
            buffer[count++] = c;
        }
        wire_->input.erase(0, used);
        return count;
    }
    int WriteAll(const char* data, std::size_t size) override {
        std::lock_guard lock(wire_->mutex);
        ++wire_->attempts;
        if (!wire_->writeResults.empty()) {
            const int scripted = wire_->writeResults.front();
            wire_->writeResults.pop_front();
            if (scripted <= 0) return scripted;
        }
        std::string line(data, size);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        wire_->written.push_back(line);
        return static_cast<int>(size);
    }
    void FlushInput() override {}
    void FlushOutput() override {}

  private:
    std::shared_ptr<Wire> wire_;
};

inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

inline std::string TestName() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// Toolkit, transport and engine for one test. Definitions written with
// AddDefinition() sit beside the shipped ones.
class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        dir_ = fs::temp_directory_path() /
               ("qnl_engine_" + TestName() + "_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "definitions");
        for (const auto& entry : fs::directory_iterator(fs::path(QNL_BIN_DIR) / "definitions"))
            fs::create_symlink(entry.path(), dir_ / "definitions" / entry.path().filename());
        SetProgramFolderOverride(dir_.string());
        ResetEngineSeams();
        // Paced writes go out at once: no reader answers in these tests.
        SetStatusWriteClock(nullptr, [](std::chrono::milliseconds) {});
        PortWork_INIT_POINTERS(port_);
        port_.ring = &ring_;
        wire_ = std::make_shared<Wire>();
        ASSERT_EQ(PortWork_Attach(port_, 9, std::make_unique<RecordingPort>(wire_)), 1);
        MainWork.port = &port_;
        MainWorking_INIT_POINTERS(MainWork);
        auto fe = std::make_unique<tk::HeadlessFrontEnd>();
        fe_ = fe.get();
        ASSERT_EQ(tk::Init(std::move(fe), (dir_ / "definitions").string()), 0);
    }

    void TearDown() override {
        MainWorking_StopThreads(MainWork);
        tk::WaitForPool();
        PortWork_Close(port_);
        tk::Close();
        MainWorking_INIT_POINTERS(MainWork);
        MainWork.port = &PortWork;
        ResetEngineSeams();
        UninitializeStatusWrite();
        SetStatusWriteClock(nullptr, nullptr);
        SetProgramFolderOverride("");
        std::filesystem::remove_all(dir_);
    }

    // A definition of one panel whose controls are given as JSON objects.
    void AddDefinition(const std::string& file, const std::string& controls) {
        std::ofstream(dir_ / "definitions" / file)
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
        MainWork.mainBinding.panel.store(panel);
        result_ = MainWorking_InitAllControls(MainWork.mainBinding, panel, nullptr);
        return panel;
    }

    int Id(int panel, const std::string& name) {
        const int id = MainWorking_GetIdCtrlByapnelFromName(panel, name);
        EXPECT_GT(id, 0) << name;
        return id;
    }

    std::vector<std::string> Written() { return wire_->Lines(); }

    void WriteConfig(const std::string& text) {
        std::ofstream(dir_ / "QNL_Config.ini", std::ios::binary) << text;
    }

    std::filesystem::path dir_;
    tk::HeadlessFrontEnd* fe_ = nullptr;
    PortWorkRecord port_;
    BufWorkRecord ring_;
    std::shared_ptr<Wire> wire_;
    int result_ = 0;
};

}  // namespace enginetest
