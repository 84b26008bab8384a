/*
 * Runs the script server on one thread: Run polls a wake-up, the listening socket and the scripts,
 * reads request lines and sends replies and events. Handle answers what it can on that thread;
 * requests that act on the program go through Dispatch to Perform on the user-interface thread,
 * whose Done comes back through Shared. The hooks ControlChanged, ReplyLine and LineWritten leave
 * their news in Shared under its mutex. TakeInbox empties it, and CheckWaits answers SET ... WAIT
 * once its line is written or its time is up. The client list, the waits and the name maps belong
 * to the server thread and have no lock.
 */
#include "automation/server.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <optional>
#include <set>

#include "automation/controls.h"
#include "automation/request.h"
#include "automation/socket_path.h"

namespace automation {

using Clock = std::chrono::steady_clock;

namespace {

// Reply lines waiting for the server thread; a burst beyond this loses its oldest.
constexpr std::size_t kHeldReplies = 4096;
// Written lines remembered for SET ... WAIT.
constexpr std::size_t kHeldWrites = 1024;
// Request bytes read ahead of the one being answered.
constexpr std::size_t kReadAhead = 4 * kLongestRequest;

// The outcome of one request on its way back to the server thread. With wait set, reply is not
// used: the script is answered once a line starting with letter and numbered above after has been
// written.
struct Done {
    std::uint64_t client = 0;
    std::string reply;  // whole lines
    bool wait = false;
    char letter = 0;
    std::uint64_t after = 0;
};

std::string Err(const std::string& code, const std::string& text) {
    return "ERR " + code + " " + text + "\n";
}

std::string Err(const Refusal& r) {
    return Err(r.code, r.text);
}

// Best effort, once: for a peer that is closed right after.
void SayAndClose(int fd, const std::string& line) {
    // MSG_NOSIGNAL turns a peer that has already gone into an error instead of a SIGPIPE, and
    // MSG_DONTWAIT keeps a slow one from holding up the server thread.
    [[maybe_unused]] const ssize_t n =
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(fd);
}

// Local time down to the second, so two logs started within one second get the same name. The 26
// characters fit the buffer with room to spare.
std::string DefaultLogName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char name[64];
    std::strftime(name, sizeof name, "script-%Y%m%d-%H%M%S.csv", &local);
    return name;
}

}  // namespace

// What the server thread shares with the hooks and with tasks on the user-interface thread. The
// mutex guards the containers and layoutChanged; the atomics may be read without it. It is held by
// shared_ptr because a posted task or a DARK answer can arrive after the Server itself has gone.
struct Server::Shared {
    std::mutex mutex;
    int wakeFd = -1;
    std::vector<Done> done;
    std::set<std::pair<int, int>> watched;
    // A set, so that many changes of one control between two passes become one entry, and the
    // script is told the value as it is when read.
    std::set<std::pair<int, int>> changed;
    bool layoutChanged = false;
    std::array<bool, 128> letters{};
    std::deque<std::string> replies;
    // The number of each written line with its first character, oldest first; '\0' stands for an
    // empty line.
    std::deque<std::pair<std::uint64_t, char>> history;
    std::atomic<std::uint64_t> written{0};
    std::atomic<bool> anyWatch{false}, anyLines{false}, anyWait{false};

    // Non-blocking, so neither the hooks' writes nor the server thread's read can hang on it. A
    // failed eventfd leaves -1, which Start reports.
    Shared() { wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }
    ~Shared() {
        if (wakeFd >= 0) ::close(wakeFd);
    }
    // The eventfd adds up what is written until it is read, so several wakes before the next pass
    // cost one pass.
    void Wake() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    }
    void Push(Done d) {
        {
            // The entry is stored before the wake, so the pass that follows finds it, and the lock
            // is released first so that the woken thread does not run into it.
            std::lock_guard lock(mutex);
            done.push_back(std::move(d));
        }
        Wake();
    }
};

// One connected script. Code that finds it finished only sets gone; Refresh alone closes the
// descriptor and removes the entry, so positions in the client list hold throughout a pass.
struct Server::Client {
    std::uint64_t id = 0;
    int fd = -1;
    std::string in, out;
    bool busy = false;      // a request is being carried out elsewhere
    bool skipping = false;  // passing over the rest of a line that was too long
    bool ending = false;    // says its last line, then goes
    bool gone = false;
    Clock::time_point endBy{};
    std::set<std::string> watches;
    std::string letters;
};

namespace {

// Carried out on the user-interface thread; nothing when the answer comes later.
std::optional<Done> Perform(const Services& s, Server::Shared& shared, const Request& r,
                            std::uint64_t client, const std::shared_ptr<Server::Shared>& keep) {
    // Every return of d carries the client's id, by which the server thread finds the script
    // again. An empty optional means that the answer was pushed already or will be by a callback;
    // until then the script stays busy.
    Done d;
    d.client = client;
    auto refuse = [&](const Refusal& why) {
        d.reply = Err(why);
        return d;
    };
    auto failed = [&] { return refuse({"failed", "The program cannot do that now."}); };
    const std::vector<int> panels = s.boundPanels ? s.boundPanels() : std::vector<int>{};
    switch (r.verb) {
        case Verb::Set:
        case Verb::Press: {
            const ControlRef ref = FindControl(panels, r.names.front());
            if (!ref) return refuse({"unknown", "No control " + r.names.front() + " on the panels."});
            const auto state = tk::SnapshotControl(ref.panel, ref.control, true);
            if (!state) return refuse({"unknown", "The control is gone."});
            const Decision decision =
                r.verb == Verb::Set ? DecideSet(*state, r.value) : DecidePress(*state);
            // Taken before the control is changed, because the change may write its line at once.
            // With 41 lines written so far, the awaited one has number 42 or higher; counting
            // afterwards could take 42 as the start and miss it.
            const std::uint64_t after = shared.written.load();
            switch (decision.act) {
                case Decision::Act::Refuse:
                    return refuse(decision.refusal);
                case Decision::Act::SetValue:
                    if (!s.setValue) return failed();
                    s.setValue(ref.panel, ref.control, decision.value);
                    break;
                case Decision::Act::SetIndex:
                    if (!s.setIndex) return failed();
                    s.setIndex(ref.panel, ref.control, decision.index);
                    break;
                case Decision::Act::Press:
                    if (!s.press) return failed();
                    s.press(ref.panel, ref.control);
                    break;
            }
            d.reply = "OK\n";
            if (!r.wait) return d;
            // The value has been set by now, so this refusal replaces the OK already in d. Its
            // wait is still false, so it goes out at once.
            if (!s.status || !s.status().connected)
                return refuse({"offline", "The value is set; no device is connected to send it to."});
            d.letter = s.commandLetter ? s.commandLetter(ref.panel, ref.control) : 0;
            // Without a command letter there is no line to wait for, and the plain OK is sent.
            d.wait = d.letter != 0;
            d.after = after;
            return d;
        }
        case Verb::LogStart: {
            const std::string name = r.value.empty() ? DefaultLogName() : r.value;
            // The made-up name goes through the same check as a script's own.
            if (!IsPlainFileName(name))
                return refuse({"file", "The log takes a plain file name: no '/', no '..'."});
            if (!s.logStart) return failed();
            std::string why;
            const std::string path = s.logStart(name, why);
            // An empty path is how logStart reports failure; why may be empty too, and then a
            // general sentence stands in.
            if (path.empty()) return refuse({"file", why.empty() ? "The log cannot start." : why});
            d.reply = "OK " + EscapeValue(path) + "\n";
            return d;
        }
        case Verb::LogStop:
            if (!s.logStop) return failed();
            s.logStop();
            d.reply = "OK\n";
            return d;
        case Verb::Dark:
            if (!s.dark) return failed();
            // The answer comes in a later call, perhaps after the Server is gone, so the callback
            // holds Shared itself and the client's id, not a reference to either.
            s.dark([keep, client](bool sent) {
                Done later;
                later.client = client;
                later.reply =
                    sent ? "OK\n" : Err("offline", "No device is connected to send the lines to.");
                keep->Push(std::move(later));
            });
            return std::nullopt;
        case Verb::Quit:
            if (!s.quit) return failed();
            // The answer goes out before the program starts to end.
            d.reply = "OK\n";
            // Pushed by hand and not returned, since the caller would push a returned Done only
            // after quit had already been called.
            keep->Push(std::move(d));
            s.quit();
            return std::nullopt;
        default:
            return failed();
    }
}

}  // namespace

Server::Server() : services_(std::make_shared<Services>()), shared_(std::make_shared<Shared>()) {}

Server::~Server() {
    Stop("the program is ending");
}

void Server::SetServices(Services services) {
    // Puts a new object in place and leaves the old one unaltered, so tasks already posted keep
    // the services they were posted with.
    services_ = std::make_shared<const Services>(std::move(services));
}

bool Server::Start(const ServerOptions& options, std::string& error) {
    // A server already running is left as it is; the new options are not taken up.
    if (running_.load()) return true;
    if (shared_->wakeFd < 0) {
        error = "cannot make the server's wake-up";
        return false;
    }
    options_ = options;
    listenFd_ = ListenAt(options.path, error, inode_);
    if (listenFd_ < 0) return false;
    // Cleared before the thread starts, or Run would see the last Stop's flag and end at once.
    stopping_.store(false);
    running_.store(true);
    // No count equals -1, so the first Refresh shows the state even with no script connected.
    shownScripts_ = -1;
    thread_ = std::thread([this] { Run(); });
    return true;
}

// Does nothing if the thread was never started or has been joined already, so the destructor may
// call it after an earlier Stop. It returns only when Run has told the scripts and closed them.
void Server::Stop(const std::string& why) {
    if (!thread_.joinable()) return;
    stopReason_ = why;
    stopping_.store(true);
    // Without a deadline the poll waits without end, so the flag alone would not be noticed.
    shared_->Wake();
    thread_.join();
    running_.store(false);
}

// Takes over the descriptor in every case: a refused one is told why and closed here, an admitted
// one belongs to its Client until Refresh closes it. The owner is checked before the count, so
// other users hear only "denied".
bool Server::Admit(int fd) {
    uid_t uid = 0;
    if (!PeerUid(fd, uid) || uid != options_.owner) {
        SayAndClose(fd, Err("denied", "Only the user the program runs as may use it."));
        return false;
    }
    if (static_cast<int>(clients_.size()) >= options_.maxScripts) {
        SayAndClose(fd, Err("busy", "At most " + std::to_string(options_.maxScripts) +
                                        " scripts at a time."));
        return false;
    }
    auto c = std::make_unique<Client>();
    // Ids count up and are not handed out again, so a Done that comes late for a script that has
    // left finds nobody, and not a newcomer.
    c->id = nextId_++;
    c->fd = fd;
    clients_.push_back(std::move(c));
    return true;
}

void Server::ControlChanged(const tk::Change& change) {
    // Skips the lock for every change while no script watches anything.
    if (!shared_->anyWatch.load(std::memory_order_relaxed)) return;
    Shared& s = *shared_;
    if (change.type == tk::Change::ControlChanged) {
        {
            std::lock_guard lock(s.mutex);
            // Changes of unwatched controls end here, without waking the server thread.
            if (!s.watched.count({change.panel, change.control})) return;
            s.changed.insert({change.panel, change.control});
        }
        s.Wake();
        return;
    }
    if (change.type == tk::Change::ControlCreated || change.type == tk::Change::ControlDiscarded ||
        change.type == tk::Change::PanelCreated || change.type == tk::Change::PanelDiscarded) {
        {
            std::lock_guard lock(s.mutex);
            // A control that came or went may give a watched name to another control, or take it
            // away, so the names have to be looked up again; which one it was does not matter.
            s.layoutChanged = true;
        }
        s.Wake();
    }
}

void Server::ReplyLine(std::string_view line) {
    if (!shared_->anyLines.load(std::memory_order_relaxed) || line.empty()) return;
    const auto first = static_cast<unsigned char>(line.front());
    // The table has 128 entries, and the letters scripts may follow are all ASCII.
    if (first >= 128) return;
    Shared& s = *shared_;
    {
        std::lock_guard lock(s.mutex);
        // Only letters are ever set in the table, so a line that passes starts with one. Trimming
        // its line end therefore leaves at least that letter for TakeInbox to read with front().
        if (!s.letters[first]) return;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        s.replies.emplace_back(line);
        if (s.replies.size() > kHeldReplies) s.replies.pop_front();
    }
    s.Wake();
}

void Server::LineWritten(std::string_view line) {
    Shared& s = *shared_;
    {
        std::lock_guard lock(s.mutex);
        // Numbered under the lock, so that the numbers in history rise by one in the order of its
        // entries. They go on rising when old entries are dropped.
        const std::uint64_t n = s.written.load() + 1;
        s.history.emplace_back(n, line.empty() ? '\0' : line.front());
        if (s.history.size() > kHeldWrites) s.history.pop_front();
        s.written.store(n);
    }
    // Checked after the line is in history. TakeInbox sets anyWait first and searches history
    // afterwards, so a line written in between is noticed by one side or the other.
    if (s.anyWait.load()) s.Wake();
}

std::uint64_t Server::LinesWritten() const {
    return shared_->written.load();
}

std::vector<int> Server::Panels() const {
    return services_->boundPanels ? services_->boundPanels() : std::vector<int>{};
}

Server::Client* Server::Find(std::uint64_t id) {
    for (auto& c : clients_)
        if (c->id == id && !c->gone) return c.get();
    return nullptr;
}

// Adds whole lines to what is to be sent; sending is left to Flush. Text that would pass
// outputLimit is left out entirely, so the overflow line starts on a line of its own, and nothing
// is queued after it.
void Server::Queue(Client& c, const std::string& text) {
    if (c.ending || c.gone) return;
    if (c.out.size() + text.size() > options_.outputLimit) {
        // The last line goes past the bound: it is all the script gets from now on.
        c.out += Err("overflow", "The script did not read what was sent to it; it is dropped.");
        c.ending = true;
        c.endBy = Clock::now() + options_.overflowGrace;
        return;
    }
    c.out += text;
}

// Sends as much as the socket takes now; the rest stays in out, for which Run polls with POLLOUT.
// Any error other than an interruption or a full socket marks the script gone, and so does the end
// of an ending script's last line.
void Server::Flush(Client& c) {
    while (!c.out.empty() && !c.gone) {
        const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.out.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        c.gone = true;
    }
    if (c.ending && c.out.empty()) c.gone = true;
}

void Server::Run() {
    std::vector<pollfd> fds;
    char buffer[4096];
    while (!stopping_.load()) {
        fds.clear();
        // Entry 0 is the wake-up, entry 1 the listener, and client i is entry i + 2, which the
        // loop after the poll relies on.
        fds.push_back({shared_->wakeFd, POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        std::optional<Clock::time_point> next;
        for (const auto& c : clients_) {
            short events = 0;
            // A script with enough read ahead is not read further, so its data waits in the socket
            // until its requests are worked off. The limit is larger than one longest line, so
            // Serve can still recognise a line that never ends.
            if (!c->ending && c->in.size() < kReadAhead) events |= POLLIN;
            if (!c->out.empty()) events |= POLLOUT;
            fds.push_back({c->fd, events, 0});
            if (c->ending) next = next ? std::min(*next, c->endBy) : c->endBy;
        }
        for (const Wait& w : waits_) next = next ? std::min(*next, w.deadline) : w.deadline;
        int timeout = -1;
        if (next) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
            // Rounded up: 0.4 ms left must become 1, as 0 would make the loop spin until the
            // deadline. A deadline more than 60 seconds away just takes several rounds.
            timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, 60000));
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            // The counter is reset before TakeInbox empties the inbox. The other way round, a Done
            // pushed between the two would have its wake consumed and could lie there until
            // something else happens.
            [[maybe_unused]] const ssize_t n = ::read(shared_->wakeFd, &count, sizeof count);
        }
        TakeInbox();
        // Descriptors polled match the first clients; those admitted meanwhile wait a turn.
        for (std::size_t i = 0; i + 2 < fds.size() && i < clients_.size(); ++i) {
            Client& c = *clients_[i];
            const short got = fds[i + 2].revents;
            if (got & POLLIN) {
                while (c.in.size() < kReadAhead) {
                    const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                    if (n > 0) {
                        c.in.append(buffer, static_cast<std::size_t>(n));
                        continue;
                    }
                    if (n == 0) c.gone = true;  // the script closed its end
                    if (n < 0 && errno == EINTR) continue;
                    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) c.gone = true;
                    break;
                }
            } else if (got & (POLLHUP | POLLERR | POLLNVAL)) {
                c.gone = true;
            }
        }
        // Comes after the reading loop, so that the list still matches the polled entries there.
        if (fds[1].revents & POLLIN) Accept();
        // Comes before Serve, so that a script whose wait ends here gets its next request answered
        // in this pass.
        CheckWaits(true);
        // Every script is served, not just those with new bytes: a request read ahead while the
        // script was busy is already in memory, and no poll would report it again.
        for (auto& c : clients_) {
            if (!c->gone) Serve(*c);
            if (!c->gone) Flush(*c);
            if (c->ending && Clock::now() >= c->endBy) c->gone = true;
        }
        Refresh();
    }
    // Closing: no new script can come; what was done meanwhile is answered, then
    // every script is told why.
    ::close(listenFd_);
    listenFd_ = -1;
    RemoveSocketFile(options_.path, inode_);
    // Requests carried out just before the stop still get their reply, ahead of the closing line.
    TakeInbox();
    for (auto& c : clients_) {
        if (c->gone) continue;
        Flush(*c);
        // Added without Queue, which would drop it for a script that is ending or has reached its
        // limit. It follows what Flush could not send, so lines stay whole.
        c->out += Err("closing", stopReason_.empty() ? "Scripts were turned off." : stopReason_);
        const ssize_t n [[maybe_unused]] =
            ::send(c->fd, c->out.data(), c->out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        c->gone = true;
    }
    Refresh();
    waits_.clear();
    idNames_.clear();
    lastValues_.clear();
    // Held to the end of the function. Shared may be used again by a later Start, so no watched
    // controls, letters or replies may be left over from these scripts.
    std::lock_guard lock(shared_->mutex);
    shared_->anyWatch.store(false);
    shared_->anyLines.store(false);
    shared_->anyWait.store(false);
    shared_->watched.clear();
    shared_->changed.clear();
    shared_->replies.clear();
    shared_->letters.fill(false);
    shared_->done.clear();
}

// Closes the scripts that went, and shows the count when it changed.
void Server::Refresh() {
    bool resolve = false;
    for (auto& c : clients_) {
        if (!c->gone) continue;
        ::close(c->fd);
        resolve = resolve || !c->watches.empty() || !c->letters.empty();
        // A wait must go with its script, or its deadline would go on shortening the poll for
        // nobody.
        std::erase_if(waits_, [&](const Wait& w) { return w.client == c->id; });
    }
    std::erase_if(clients_, [](const auto& c) { return c->gone; });
    // Run after the erasure, so that names and letters only the departed scripts followed are no
    // longer published to the hooks.
    if (resolve) Resolve();
    const int count = static_cast<int>(clients_.size());
    scripts_.store(count);
    if (count != shownScripts_) {
        shownScripts_ = count;
        if (services_->showState) services_->showState(!stopping_.load(), count);
    }
}

void Server::Accept() {
    while (true) {
        // Takes all the waiting connections; once none is left, the non-blocking listener gives an
        // error and the round ends.
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        Admit(fd);
    }
}

// Takes complete lines out of in, one request at a time. The loop stops while a request is with
// the user-interface thread or in a wait, which keeps a script's replies in the order of its
// requests.
void Server::Serve(Client& c) {
    while (!c.busy && !c.ending && !c.gone) {
        const std::size_t end = c.in.find('\n');
        if (end == std::string::npos) {
            if (c.skipping) {
                c.in.clear();
            } else if (c.in.size() > kLongestRequest + 1) {
                // Answered once; the rest of the line, up to its LF, is passed over.
                Queue(c, Err("toolong", "A request line holds at most 4096 bytes."));
                c.skipping = true;
                c.in.clear();
            }
            return;
        }
        const std::string line = c.in.substr(0, end);
        c.in.erase(0, end + 1);
        // This is the tail of the line already refused; its LF ends the skipping, and the next
        // line is read as usual.
        if (c.skipping) {
            c.skipping = false;
            continue;
        }
        Handle(c, line);
    }
}

// Queues one reply for a request answered here. SET, PRESS, LOG, DARK and QUIT fall to the default
// branch and are answered through Dispatch.
void Server::Handle(Client& c, std::string_view line) {
    const Parsed parsed = ParseRequest(line);
    if (!parsed.ok) {
        Queue(c, Err(parsed.refusal));
        return;
    }
    const Request& r = parsed.request;
    switch (r.verb) {
        case Verb::Status: {
            if (!services_->status) {
                Queue(c, Err("failed", "The program cannot tell its state."));
                return;
            }
            const StatusFacts f = services_->status();
            // The texts are escaped so that each field stays one word: a product "A B" is sent as
            // product=A\sB.
            Queue(c, "OK connected=" + std::string(f.connected ? "1" : "0") +
                         " port=" + EscapeValue(f.port) + " product=" + EscapeValue(f.product) +
                         " code=" + std::to_string(f.code) + " panel=" + EscapeValue(f.panel) +
                         " firmware=" + EscapeValue(f.firmware) + "\n");
            return;
        }
        case Verb::Controls:
            Queue(c, DescribeControls(Panels()));
            return;
        case Verb::Get: {
            const ControlRef ref = FindControl(Panels(), r.names.front());
            const auto state = ref ? tk::SnapshotControl(ref.panel, ref.control, true) : std::nullopt;
            // Also covers a control that went away between being found and being read.
            if (!state) {
                Queue(c, Err("unknown", "No control " + r.names.front() + " on the panels."));
                return;
            }
            Queue(c, "OK " + EscapeValue(ValueText(*state)) + "\n");
            return;
        }
        case Verb::Watch: {
            const std::vector<int> panels = Panels();
            // Every name is checked before one is added, so a WATCH that is refused changes
            // nothing.
            for (const std::string& name : r.names) {
                if (!FindControl(panels, name)) {
                    Queue(c, Err("unknown", "No control " + name + " on the panels."));
                    return;
                }
            }
            c.watches.insert(r.names.begin(), r.names.end());
            // Reads the present values as the starting point, so that events report later changes
            // and not the value at the time of WATCH.
            Resolve();
            Queue(c, "OK\n");
            return;
        }
        case Verb::Unwatch:
            // UNWATCH without names drops them all; a name that was not watched is simply passed
            // over.
            if (r.names.empty()) c.watches.clear();
            for (const std::string& name : r.names) c.watches.erase(name);
            Resolve();
            Queue(c, "OK\n");
            return;
        case Verb::Lines:
            // Replaces the earlier letters and does not add to them; OFF arrives as an empty text
            // and so ends the following.
            c.letters = r.value;
            Resolve();
            Queue(c, "OK\n");
            return;
        default:
            Dispatch(c, r);
            return;
    }
}

void Server::Dispatch(Client& c, const Request& request) {
    if (!services_->onUi) {
        Queue(c, Err("failed", "The program cannot do that now."));
        return;
    }
    c.busy = true;
    const std::shared_ptr<const Services> services = services_;
    const std::shared_ptr<Shared> shared = shared_;
    const std::uint64_t id = c.id;
    // The task may run after this script or the Server has gone, so it takes copies and the
    // script's id, and neither this nor the Client.
    const bool posted = services->onUi([services, shared, id, request] {
        if (auto done = Perform(*services, *shared, request, id, shared))
            shared->Push(std::move(*done));
    });
    if (!posted) {
        // No Done will come for a task that was not posted, so busy has to be undone here or the
        // script's later requests would never be read.
        c.busy = false;
        Queue(c, Err("failed", "The program cannot do that now."));
    }
}

// Watched names to controls, and the letters scripts follow, published for the hooks.
void Server::Resolve() {
    // The union over the scripts, since the hooks only need to know whether anyone follows a
    // control or a letter; TakeInbox picks out which script gets what.
    std::set<std::string> names;
    std::array<bool, 128> letters{};
    for (const auto& c : clients_) {
        if (c->gone) continue;
        names.insert(c->watches.begin(), c->watches.end());
        for (const char l : c->letters) letters[static_cast<unsigned char>(l) & 0x7F] = true;
    }
    std::map<std::pair<int, int>, std::string> ids;
    const std::vector<int> panels = names.empty() ? std::vector<int>{} : Panels();
    // A name with no control at present is left out of ids but stays in the script's watches, so
    // it is picked up again when a control of that name appears.
    for (const std::string& name : names)
        if (const ControlRef ref = FindControl(panels, name)) ids[{ref.panel, ref.control}] = name;
    std::map<std::pair<int, int>, std::string> values;
    for (const auto& [id, name] : ids) {
        const auto known = lastValues_.find(id);
        // The value last reported is kept while the control still has the same name. Reading it
        // afresh would swallow a change whose event has not been sent yet.
        if (known != lastValues_.end() && idNames_.count(id) && idNames_[id] == name) {
            values[id] = known->second;
            continue;
        }
        if (const auto state = tk::SnapshotControl(id.first, id.second, true))
            values[id] = ValueText(*state);
    }
    idNames_ = std::move(ids);
    lastValues_ = std::move(values);
    std::lock_guard lock(shared_->mutex);
    shared_->watched.clear();
    for (const auto& [id, name] : idNames_) shared_->watched.insert(id);
    shared_->letters = letters;
    // Set by the names and not by the controls found: a watched name whose control is gone still
    // needs ControlChanged to report layout changes.
    shared_->anyWatch.store(!names.empty());
    shared_->anyLines.store(std::any_of(letters.begin(), letters.end(), [](bool b) { return b; }));
}

// Swaps the shared containers for empty ones, so the lock is held only briefly and the hooks can
// go on while events are made. Events are queued before the replies taken in the same pass.
void Server::TakeInbox() {
    std::vector<Done> done;
    std::set<std::pair<int, int>> changed;
    std::deque<std::string> replies;
    bool layout = false;
    {
        std::lock_guard lock(shared_->mutex);
        done.swap(shared_->done);
        changed.swap(shared_->changed);
        replies.swap(shared_->replies);
        layout = shared_->layoutChanged;
        shared_->layoutChanged = false;
    }
    // Done before the changes are looked at, so that they are matched with the names as they stand
    // now.
    if (layout) Resolve();
    for (const auto& id : changed) {
        const auto named = idNames_.find(id);
        if (named == idNames_.end()) continue;
        const auto state = tk::SnapshotControl(id.first, id.second, true);
        // The control has gone, or its number now belongs to one of another name; the change is
        // not reported under the old name.
        if (!state || state->name != named->second) {
            Resolve();
            continue;
        }
        std::string value = ValueText(*state);
        std::string& last = lastValues_[id];
        // Compares the text a script would get, so a change that leaves it the same, "5" to "5",
        // sends no event.
        if (value == last) continue;
        last = value;
        const std::string event = "EVENT " + named->second + " " + EscapeValue(value) + "\n";
        for (auto& c : clients_)
            if (c->watches.count(named->second)) Queue(*c, event);
    }
    for (const std::string& line : replies) {
        const std::string event = "EVENT LINE " + EscapeValue(line) + "\n";
        for (auto& c : clients_)
            if (c->letters.find(line.front()) != std::string::npos) Queue(*c, event);
    }
    for (Done& d : done) {
        Client* c = Find(d.client);
        if (!c) continue;
        if (d.wait) {
            // The script stays busy; CheckWaits ends that. The time allowed runs from here, not
            // from when the request was read.
            waits_.push_back({d.client, d.letter, d.after, Clock::now() + options_.waitLimit});
            shared_->anyWait.store(true);
            continue;
        }
        c->busy = false;
        Queue(*c, d.reply);
    }
    // The line may have been written before the wait was entered, so history is searched at once.
    // Deadlines are left to the call in Run.
    CheckWaits(false);
}

// Ends the waits whose line is in history and, if expire is set, those past their deadline. The
// copy of history lets the search and the replies run without the lock.
void Server::CheckWaits(bool expire) {
    if (waits_.empty()) return;
    std::vector<std::pair<std::uint64_t, char>> history;
    {
        std::lock_guard lock(shared_->mutex);
        history.assign(shared_->history.begin(), shared_->history.end());
    }
    const auto now = Clock::now();
    std::erase_if(waits_, [&](const Wait& w) {
        const bool written = std::any_of(history.begin(), history.end(), [&](const auto& h) {
            return h.first > w.after && h.second == w.letter;
        });
        // A written line counts even when the deadline has passed too, so a late pass still
        // answers OK.
        if (!written && !(expire && now >= w.deadline)) return false;
        if (Client* c = Find(w.client)) {
            c->busy = false;
            Queue(*c, written ? std::string("OK\n")
                              : Err("timeout", "The value is set; its line was not written "
                                               "within the time."));
        }
        return true;
    });
    if (waits_.empty()) shared_->anyWait.store(false);
}

}  // namespace automation
