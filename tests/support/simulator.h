// qnl-devsim from the build on a pseudo-terminal behind a link in a test
// folder, with what it received and sent read back from its --record and
// --sent files and directives handed to it through its --control file.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "wait.h"

namespace testsupport {

class Simulator {
  public:
    // `name` keeps the files of several simulators in one folder apart;
    // `extra` goes on the command line after the files.
    Simulator(const std::filesystem::path& dir, const std::string& name,
              const std::string& profile = "korvalis", const std::vector<std::string>& extra = {})
        : link_(dir / ("tty" + name)),
          received_(dir / (name + "_received.txt")),
          sent_(dir / (name + "_sent.txt")),
          control_(dir / (name + "_control.txt")) {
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
            // Gone with the test process, even one that aborts, so no child
            // keeps the test runner waiting on its output.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        WaitFor([&] { return std::filesystem::exists(link_); }, std::chrono::seconds(5));
    }
    ~Simulator() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    bool running() const { return pid_ > 0 && std::filesystem::exists(link_); }
    std::string link() const { return link_.string(); }

    // The lines the device received (or sent), in order, without the time
    // stamps and without a CR that ended them.
    std::vector<std::string> Received() const { return Lines(received_); }
    std::vector<std::string> Sent() const { return Lines(sent_); }

    long Count(const std::string& line) const {
        const auto lines = Received();
        return std::count(lines.begin(), lines.end(), line);
    }
    bool Got(const std::string& line) const { return Count(line) > 0; }

    // A fault-injection directive ("send Zoverheat", tools/devsim/README.md);
    // the simulator runs it within about 50 ms.
    void Directive(const std::string& line) const {
        std::ofstream(control_, std::ios::app) << line << "\n";
    }

  private:
    static std::vector<std::string> Lines(const std::filesystem::path& file) {
        std::ifstream in(file);
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            line.erase(0, tab + 1);
            // The record escapes control characters: a CR stands there as "\r".
            if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\\r") == 0)
                line.resize(line.size() - 2);
            lines.push_back(std::move(line));
        }
        return lines;
    }

    std::filesystem::path link_, received_, sent_, control_;
    pid_t pid_ = -1;
};

}  // namespace testsupport
