/*
 * Runs the toolkit without a screen: posted calls wait in a queue that run(), processEvents() or
 * runUntil() works through, pop-ups are answered from a script, and documents and launches are
 * merely recorded. One mutex guards the state. Queued calls, the done test, the responder and the
 * launch observer are called with it released, because they may come back into this object and the
 * mutex isn't recursive.
 */
#include "panels/headless.h"

#include <chrono>

#include "panels/graph3d.h"

namespace tk {

int HeadlessFrontEnd::run() {
    std::unique_lock lock(mutex_);
    running_ = true;
    while (!quit_) {
        // The predicate also covers a post() or quit() that arrived before the wait. After quit()
        // the loop ends once the current call returns, and calls still queued stay for a later
        // run.
        if (!runOne(lock)) wake_.wait(lock, [&] { return quit_ || !queue_.empty(); });
    }
    quit_ = false;  // a later run() starts afresh, as a real loop does
    running_ = false;
    return code_;
}

// Expects the lock held and returns with it held. The call is taken off the queue before
// unlocking, so a nested processEvents() inside it can't run it twice.
bool HeadlessFrontEnd::runOne(std::unique_lock<std::mutex>& lock) {
    if (queue_.empty()) return false;
    auto fn = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    fn();
    lock.lock();
    return true;
}

void HeadlessFrontEnd::quit(int code) {
    std::lock_guard lock(mutex_);
    quit_ = true;
    code_ = code;
    wake_.notify_all();
}

void HeadlessFrontEnd::post(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
    wake_.notify_all();
}

void HeadlessFrontEnd::processEvents() {
    std::unique_lock lock(mutex_);
    // Only what is queued now: calls posted meanwhile wait for the next turn.
    for (std::size_t n = queue_.size(); n > 0 && runOne(lock); --n) {
    }
}

bool HeadlessFrontEnd::runUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(mutex_);
    while (true) {
        // done is tested after each call, so the rest of the queue stays unrun once it holds. The
        // time-out is looked at when the queue is empty, so a time-out of 0 still runs what is
        // queued and tests done.
        while (runOne(lock)) {
            lock.unlock();
            const bool ok = done();
            lock.lock();
            if (ok) return true;
        }
        lock.unlock();
        const bool ok = done();
        lock.lock();
        if (ok) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        // The short wait makes this a poll, since done may depend on state whose change doesn't
        // signal wake_.
        wake_.wait_for(lock, std::chrono::milliseconds(5));
    }
}

void HeadlessFrontEnd::notify(const Change&) {
    std::lock_guard lock(mutex_);
    ++changes_;
}

// The first source that has an answer wins: the responder, the queue of pushed answers, the
// default for this kind, then -1 for a prompt and 0 otherwise. A queued answer is used up; a
// default stays.
PopupAnswer HeadlessFrontEnd::popup(const PopupRequest& request) {
    std::function<bool(const PopupRequest&, PopupAnswer&)> responder;
    {
        std::lock_guard lock(mutex_);
        shown_.push_back({request.kind, request.title, request.text});
        responder = responder_;
    }
    PopupAnswer answer;
    if (responder && responder(request, answer)) return answer;
    std::lock_guard lock(mutex_);
    if (!answers_.empty()) {
        answer = std::move(answers_.front());
        answers_.pop_front();
        return answer;
    }
    if (auto it = defaults_.find(request.kind); it != defaults_.end()) return it->second;
    answer.result = request.kind == PopupRequest::Prompt ? -1 : 0;
    return answer;
}

bool HeadlessFrontEnd::openDocument(const std::string& pathOrUrl) {
    std::lock_guard lock(mutex_);
    opened_.push_back(pathOrUrl);
    return true;
}

bool HeadlessFrontEnd::showHelpDocument(const std::string& path) {
    std::lock_guard lock(mutex_);
    helpShown_.push_back(path);
    return true;
}

bool HeadlessFrontEnd::launchExecutable(const std::string& path,
                                        const std::vector<std::string>& args) {
    std::string line = path;
    for (const auto& a : args) line += " " + a;
    std::function<void(const std::string&)> observer;
    {
        std::lock_guard lock(mutex_);
        // Recorded before the observer runs, so an observer that calls launched() finds this line
        // as well.
        launched_.push_back(line);
        observer = launchObserver_;
    }
    if (observer) observer(line);
    return true;
}

void HeadlessFrontEnd::setLaunchObserver(std::function<void(const std::string&)> observer) {
    std::lock_guard lock(mutex_);
    launchObserver_ = std::move(observer);
}

std::shared_ptr<Graph3D> HeadlessFrontEnd::create3DGraph(int, int) {
    return std::make_shared<RecordingGraph3D>();
}

void HeadlessFrontEnd::pushAnswer(PopupAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
}

void HeadlessFrontEnd::setDefault(PopupRequest::Kind kind, PopupAnswer answer) {
    std::lock_guard lock(mutex_);
    defaults_[kind] = std::move(answer);
}

void HeadlessFrontEnd::setResponder(
    std::function<bool(const PopupRequest&, PopupAnswer&)> responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

std::vector<ShownPopup> HeadlessFrontEnd::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

void HeadlessFrontEnd::clearShown() {
    std::lock_guard lock(mutex_);
    shown_.clear();
}

std::vector<std::string> HeadlessFrontEnd::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

std::vector<std::string> HeadlessFrontEnd::helpShown() const {
    std::lock_guard lock(mutex_);
    return helpShown_;
}

std::vector<std::string> HeadlessFrontEnd::launched() const {
    std::lock_guard lock(mutex_);
    return launched_;
}

unsigned long long HeadlessFrontEnd::changeCount() const {
    std::lock_guard lock(mutex_);
    return changes_;
}

bool HeadlessFrontEnd::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

// With no front end installed the cast of a null pointer gives null too, so callers need a single
// check.
HeadlessFrontEnd* Headless() { return dynamic_cast<HeadlessFrontEnd*>(GetFrontEnd()); }

}  // namespace tk
