// qnl-devsim from the build, on a pseudo-terminal behind a link in a test
// folder, with the lines it received read back from its --record file.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace linke2e {

// Waits for something the code under test makes true by itself; the limit
// only keeps a broken build from hanging.
inline bool WaitFor(const std::function<bool()>& done, int limitMs = 8000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class Simulator {
  public:
    Simulator(const std::filesystem::path& dir, const std::string& name,
              const std::string& profile = "korvalis", const std::vector<std::string>& extra = {})
        : link_(dir / ("tty" + name)),
          record_(dir / (name + "_received.txt")),
          sent_(dir / (name + "_sent.txt")),
          control_(dir / (name + "_control.txt")) {
        std::vector<std::string> args = {std::string(QNL_BIN_DIR) + "/qnl-devsim",
                                         "--link",
                                         link_.string(),
                                         "--profile",
                                         profile,
                                         "--record",
                                         record_.string(),
                                         "--sent",
                                         sent_.string(),
                                         "--control",
                                         control_.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        WaitFor([&] { return std::filesystem::exists(link_); }, 5000);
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

    // The lines the device received, in order, without time stamps.
    std::vector<std::string> Received() const { return Lines(record_); }
    // The lines the device sent, in order, without time stamps.
    std::vector<std::string> Sent() const { return Lines(sent_); }

    long Count(const std::string& line) const {
        const auto lines = Received();
        return std::count(lines.begin(), lines.end(), line);
    }

    bool Got(const std::string& line) const { return Count(line) > 0; }

    // A fault-injection directive (tools/devsim/README.md); the simulator runs
    // it within about 50 ms.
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
            if (tab != std::string::npos) lines.push_back(line.substr(tab + 1));
        }
        return lines;
    }

    std::filesystem::path link_, record_, sent_, control_;
    pid_t pid_ = -1;
};

}  // namespace linke2e
