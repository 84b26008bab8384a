// The program's engine against the real device simulator on a pseudo-
// terminal: the simulator is started from the build's bin folder, mapped to
// COM9 in the configuration file, opened with the transport and a stored
// product panel is bound on the headless front end.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace enginetest {

// Runs qnl-devsim and reads what it received and sent.
class Simulator {
  public:
    Simulator(const std::filesystem::path& dir, const std::string& profile,
              std::vector<std::string> extra = {})
        : link_(dir / "ttySIM"),
          received_(dir / "received.txt"),
          sent_(dir / "sent.txt"),
          control_(dir / "control.txt") {
        std::ofstream(control_).flush();
        std::vector<std::string> args = {std::string(QNL_BIN_DIR) + "/qnl-devsim",
                                         "--link",
                                         link_.string(),
                                         "--profile",
                                         profile,
                                         "--record",
                                         received_.string(),
                                         "--sent",
                                         sent_.string(),
                                         "--control",
                                         control_.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        // Everything the child needs is made before the fork: other threads
        // may hold the allocator's lock at that moment.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        WaitFor([&] { return std::filesystem::exists(link_); }, 5s);
    }
    ~Simulator() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    bool running() const { return pid_ > 0 && std::filesystem::exists(link_); }
    std::string link() const { return link_.string(); }

    // Lines the device received (or sent), without the time stamps and the CR.
    std::vector<std::string> Received() const { return Read(received_); }
    std::vector<std::string> Sent() const { return Read(sent_); }

    // A directive for the running simulator ("send Zoverheat").
    void Directive(const std::string& line) {
        std::ofstream(control_, std::ios::app) << line << "\n";
    }

  private:
    static std::vector<std::string> Read(const std::filesystem::path& file) {
        std::ifstream in(file);
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            line = line.substr(tab + 1);
            if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\\r") == 0)
                line.resize(line.size() - 2);
            lines.push_back(line);
        }
        return lines;
    }

    std::filesystem::path link_, received_, sent_, control_;
    pid_t pid_ = -1;
};

class DevsimTest : public ::testing::Test {
  protected:
    void Start(const std::string& profile, const std::string& definition,
               std::vector<std::string> extra = {}) {
        folder_.emplace(testsupport::TestFolderName("qnl_e2e_"), ProgramFolder::Definitions::None);
        sim_ = std::make_unique<Simulator>(folder_->path(), profile, std::move(extra));
        ASSERT_TRUE(sim_->running());
        folder_->WriteConfig("[PORTS]\nCOM9=" + sim_->link() + "\n");
        ResetEngineSeams();
        EngineSeam().Error_AddError = [this](const std::string& text) {
            std::lock_guard lock(mutex_);
            errors_.push_back(text);
        };
        CYCLICK_BUF_INIT_POINTERS(BufWork);
        PortWork_INIT_POINTERS(PortWork);
        MainWorking_INIT_POINTERS(MainWork);
        MainWork.port = &PortWork;
        MainWork.exposeTime.store(5);
        auto fe = std::make_unique<tk::HeadlessFrontEnd>();
        fe_ = fe.get();
        ASSERT_EQ(tk::Init(std::move(fe), std::string(QNL_BIN_DIR) + "/definitions"), 0);
        ASSERT_EQ(PortWork_Init(PortWork, 9), 1);
        panel_ = tk::LoadPanel(0, definition, 1);
        ASSERT_GT(panel_, 0);
    }

    void Bind() { MainWorking_InitAllControlsBegin(MainWork.mainBinding, panel_); }

    void TearDown() override {
        MainWorking_StopThreads(MainWork);
        tk::WaitForPool();
        PortWork_Close(PortWork);
        if (tk::IsStarted()) tk::Close();
        MainWorking_INIT_POINTERS(MainWork);
        ResetEngineSeams();
        sim_.reset();
        folder_.reset();
    }

    // Runs the user-interface thread's queue until the condition holds.
    bool Until(const std::function<bool()>& done, int ms = 8000) { return fe_->runUntil(done, ms); }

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

    int Id(const std::string& name) { return MainWorking_GetIdCtrlByapnelFromName(panel_, name); }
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
};

}  // namespace enginetest
