// What the installed desktop program adds around the shell: one running
// instance per configuration, and the simulator behind --simulate.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QLocalServer;
class QProcess;
class QTemporaryDir;

namespace app::desktop {

// A local socket in the user's runtime folder, named for the configuration
// file, held by the instance that runs on that configuration.
class InstanceGuard {
  public:
    explicit InstanceGuard(const std::string& configFile);
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    // True when this process is now the one instance; false when another
    // already runs on the configuration and was handed `request` (a line of
    // what this start asked for). `onRequest` gets each such line a later
    // start hands this one, on the Qt thread; "" from a start that asked for
    // nothing in particular.
    bool Claim(const std::string& request, std::function<void(const std::string&)> onRequest);
    // Lets go, so that an instance started from here (a restart) is the one.
    void Release();

  private:
    std::string name_;
    std::unique_ptr<QLocalServer> server_;
};

// qnl-devsim on a pseudo-terminal in a private folder, ended with the program.
class PrivateSimulator {
  public:
    PrivateSimulator();
    ~PrivateSimulator();
    PrivateSimulator(const PrivateSimulator&) = delete;
    PrivateSimulator& operator=(const PrivateSimulator&) = delete;

    // Starts `simulator` with the profile and waits for its terminal; the
    // terminal's path, or "" with the reason in `error`.
    std::string Start(const std::string& simulator, const std::string& profile, std::string& error);

  private:
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<QProcess> process_;
};

}  // namespace app::desktop
