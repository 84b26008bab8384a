// The control socket's server: one thread that sleeps in poll() until a script
// writes, a script can be written to, or the program has something for it
// (an answer from the user-interface thread, a watched control's change, a
// reply line, a written command line). Requests that change controls go to the
// user-interface thread one at a time per script and are answered when done;
// everything else is answered here. A script that does not read its replies
// cannot hold anything up: its output waits in a bounded buffer, and past the
// bound it gets "ERR overflow" and is dropped.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "automation/request.h"
#include "automation/services.h"

namespace automation {

struct ServerOptions {
    std::string path;                     // the socket's path
    std::size_t outputLimit = 64 * 1024;  // bytes waiting for one script
    int maxScripts = 8;
    std::chrono::milliseconds waitLimit{2000};      // SET ... WAIT
    std::chrono::milliseconds overflowGrace{1000};  // to take the last line
    uid_t owner = ::geteuid();                      // the only user served
};

class Server {
  public:
    Server();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Before Start; not while it runs.
    void SetServices(Services services);
    // Listens at options.path and starts the thread; false with the reason.
    bool Start(const ServerOptions& options, std::string& error);
    // Tells every script why (ERR closing), closes them and the socket, joins the thread.
    void Stop(const std::string& why);
    bool Running() const { return running_.load(); }
    int Scripts() const { return scripts_.load(); }

    // ---- hooks, any thread; cheap while nobody asked for them ----
    // The toolkit's model changed.
    void ControlChanged(const tk::Change& change);
    // A reply line the device sent.
    void ReplyLine(std::string_view line);
    // A command line was written to the device.
    void LineWritten(std::string_view line);
    // How many lines were written so far.
    std::uint64_t LinesWritten() const;

    struct Shared;
    struct Client;

  private:
    // An accepted socket taken as a script after the checks (its user, the
    // count); false when refused (then it is told why and closed).
    bool Admit(int fd);
    void Run();
    void TakeInbox();
    void Accept();
    void Serve(Client& c);
    void Handle(Client& c, std::string_view line);
    void Dispatch(Client& c, const Request& request);
    void Queue(Client& c, const std::string& text);
    void Flush(Client& c);
    void Resolve();
    void CheckWaits(bool expire);
    void Refresh();
    Client* Find(std::uint64_t id);
    std::vector<int> Panels() const;

    std::shared_ptr<const Services> services_;
    std::shared_ptr<Shared> shared_;
    ServerOptions options_;
    int listenFd_ = -1;
    ino_t inode_ = 0;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<int> scripts_{0};
    std::atomic<bool> stopping_{false};
    std::string stopReason_;  // written before stopping_ is set

    // ---- the server thread's own ----
    std::vector<std::unique_ptr<Client>> clients_;
    std::uint64_t nextId_ = 1;
    struct Wait {
        std::uint64_t client;
        char letter;
        std::uint64_t after;
        std::chrono::steady_clock::time_point deadline;
    };
    std::vector<Wait> waits_;
    // Watched controls: their names and the value last reported.
    std::map<std::pair<int, int>, std::string> idNames_;
    std::map<std::pair<int, int>, std::string> lastValues_;
    int shownScripts_ = -1;
};

}  // namespace automation
