// Waiting for a device to come back: a USB adapter plugged in again, a
// simulator's link made again. The kernel tells us (inotify on the folders on
// the way to the path), so an idle wait costs no wake-ups.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace serial {

class DeviceWatch {
  public:
    DeviceWatch() = default;
    ~DeviceWatch();
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

    // Watches `path` (a watch already running ends first). `present` is called
    // on the watch's own thread when the path leads to something after a change
    // on the way to it or, for a link, on the way to its target, and again every `retry` while it
    // keeps leading there and the watch runs: the caller may not be able to open it at once (udev
    // still setting the mode, another program holding it). The caller ends the
    // watch once it has what it waited for. False when the system would not
    // watch (the caller is then left to the operator's choice).
    bool Watch(const std::string& path, std::function<void()> present,
               std::chrono::milliseconds retry = std::chrono::milliseconds(1000));
    // Ends the watch and waits for its thread; no call of `present` starts
    // afterwards. Not to be called from within `present`.
    void Stop();
    bool Watching() const { return running_.load(); }
    std::string Path() const;

  private:
    void Run(std::string path, std::function<void()> present, std::chrono::milliseconds retry);

    mutable std::mutex mutex_;  // guards path_; Watch and Stop come from one thread
    std::string path_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    int inotify_ = -1;
    int wake_[2] = {-1, -1};
};

}  // namespace serial
