// The headless front end: an event loop made of a queue run by the UI thread,
// and a scripted responder that answers pop-ups and file dialogs and records
// what was shown. The whole program runs on it in tests and CI.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "panels/toolkit.h"

namespace tk {

struct ShownPopup {
    PopupRequest::Kind kind;
    std::string title;
    std::string text;
};

class HeadlessFrontEnd : public FrontEnd {
public:
    int run() override;
    void quit(int code) override;
    void post(std::function<void()> fn) override;
    void processEvents() override;
    void notify(const Change& change) override;
    PopupAnswer popup(const PopupRequest& request) override;
    bool openDocument(const std::string& pathOrUrl) override;
    bool showHelpDocument(const std::string& path) override;
    bool launchExecutable(const std::string& path, const std::vector<std::string>& args) override;
    std::shared_ptr<Graph3D> create3DGraph(int panel, int control) override;

    // ---- scripting (any thread) ----
    // Answers are used in order; with none queued, `setDefault` applies, else
    // "no / cancel / no file".
    void pushAnswer(PopupAnswer answer);
    void setDefault(PopupRequest::Kind kind, PopupAnswer answer);
    // A responder sees every request first; returning true means it answered.
    void setResponder(std::function<bool(const PopupRequest&, PopupAnswer&)> responder);
    std::vector<ShownPopup> shown() const;
    void clearShown();
    std::vector<std::string> opened() const;    // documents and addresses
    std::vector<std::string> helpShown() const;  // files shown in the help window
    std::vector<std::string> launched() const;  // "path arg1 arg2"
    // Also called with every launch, outside the front end's lock: the record
    // above ends with the front end, which the toolkit drops when the program
    // ends, often right after a program asks to be started again.
    void setLaunchObserver(std::function<void(const std::string& line)> observer);
    unsigned long long changeCount() const;
    bool running() const;

    // Runs queued calls until `done` is true or the time-out passes (UI thread).
    bool runUntil(const std::function<bool()>& done, int timeoutMs);

private:
    bool runOne(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool quit_ = false;
    bool running_ = false;
    int code_ = 0;
    std::deque<PopupAnswer> answers_;
    std::map<int, PopupAnswer> defaults_;
    std::function<bool(const PopupRequest&, PopupAnswer&)> responder_;
    std::function<void(const std::string&)> launchObserver_;
    std::vector<ShownPopup> shown_;
    std::vector<std::string> opened_, helpShown_, launched_;
    unsigned long long changes_ = 0;
};

// The installed headless front end, or null when another one runs.
HeadlessFrontEnd* Headless();

}  // namespace tk
