// The desktop program as a user starts it: an installed tree (or a portable
// folder), a home folder of the user's own, the program as a process whose
// output and exit status the test reads.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_folder.h"
#include "tests/support/wait.h"

namespace desktoptest {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A throw-away folder holding the user's home, runtime folder and whatever
// tree the test lays out.
class Scratch {
  public:
    explicit Scratch(const std::string& prefix)
        : root_(fs::temp_directory_path() / testsupport::TestFolderName(prefix)) {
        fs::remove_all(root_);
        fs::create_directories(home());
        // Private to its user, as the base directory rules ask, and short:
        // a local socket's path has room for about a hundred characters.
        std::string runtime = (fs::temp_directory_path() / "qnlrunXXXXXX").string();
        if (::mkdtemp(runtime.data()) != nullptr) runtime_ = runtime;
    }
    ~Scratch() {
        std::error_code ignored;
        // A read-only folder a test made must not keep its files from going.
        for (const auto& entry : fs::recursive_directory_iterator(root_, ignored))
            if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root_, ignored);
        if (!runtime_.empty()) fs::remove_all(runtime_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const fs::path& root() const { return root_; }
    fs::path home() const { return root_ / "home"; }
    const fs::path& runtime() const { return runtime_; }

  private:
    fs::path root_;
    fs::path runtime_;
};

// An installed tree: <root>/usr/bin/qnl and <root>/usr/share/qnl. The one
// named by QNL_INSTALLED_ROOT (a package unpacked there) or one laid out from
// the build as `cmake --install` lays it out.
inline fs::path InstalledProgram(const Scratch& scratch) {
    if (const char* root = std::getenv("QNL_INSTALLED_ROOT")) return fs::path(root) / "usr/bin/qnl";
    const fs::path usr = scratch.root() / "usr";
    fs::create_directories(usr / "bin");
    fs::create_directories(usr / "share/qnl");
    fs::copy_file(fs::path(QNL_BIN_DIR) / "qnl", usr / "bin/qnl");
    fs::copy_file(fs::path(QNL_BIN_DIR) / "qnl-devsim", usr / "bin/qnl-devsim");
    fs::create_directory_symlink(fs::path(QNL_BIN_DIR) / "definitions",
                                 usr / "share/qnl/definitions");
    fs::copy_file(fs::path(QNL_SOURCE_DIR) / "app/desktop/QNL_Config.ini",
                  usr / "share/qnl/QNL_Config.ini");
    return usr / "bin/qnl";
}

// One run of the program as the scratch folder's user.
class Program {
  public:
    Program(const Scratch& scratch, const fs::path& exe, const std::vector<std::string>& args,
            const std::vector<std::string>& env = {})
        : out_(scratch.root() / ("out" + std::to_string(++runs()))), err_(out_.string() + ".err") {
        std::vector<std::string> argv = {exe.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> environment = {
            "HOME=" + scratch.home().string(), "XDG_RUNTIME_DIR=" + scratch.runtime().string(),
            "QT_QPA_PLATFORM=offscreen", "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
        // A variable given again replaces the default (the first one would win).
        for (const auto& extra : env) {
            const std::string name = extra.substr(0, extra.find('=') + 1);
            std::erase_if(environment, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
            environment.push_back(extra);
        }
        std::vector<char*> a, e;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        for (auto& s : environment) e.push_back(s.data());
        e.push_back(nullptr);
        const std::string out = out_.string(), err = err_.string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
            ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
            ::execve(a[0], a.data(), e.data());
            ::_exit(127);
        }
    }
    ~Program() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        Wait();
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    void Signal(int signal) const { ::kill(pid_, signal); }
    // The exit status, or -1 when it ended otherwise.
    int Wait() {
        int status = -1;
        if (pid_ > 0) ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // True when the process has ended by itself; its status is then in `code`.
    bool Ended(int& code) {
        int status = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        pid_ = -1;
        code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
    }
    std::string Out() const { return ReadFile(out_); }
    std::string Err() const { return ReadFile(err_); }

  private:
    static int& runs() {
        static int n = 0;
        return n;
    }
    fs::path out_, err_;
    pid_t pid_ = -1;
};

}  // namespace desktoptest
