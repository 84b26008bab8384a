#include "link/device_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>
#include <vector>

namespace serial {

namespace {

namespace fs = std::filesystem;

// The nearest folder on the way to `path` that exists now: a by-id folder goes
// away with the last adapter and comes back with the next.
std::string NearestFolder(const std::string& path) {
    fs::path folder = fs::path(path).parent_path();
    std::error_code error;
    while (!folder.empty() && !fs::is_directory(folder, error)) {
        if (folder == folder.parent_path()) break;
        folder = folder.parent_path();
    }
    return folder.empty() ? std::string("/") : folder.string();
}

// Every folder whose change may bring the path back: the nearest existing one
// on the way to the path itself and, for a link (a hand-made one, by-id), on
// the way to each target it leads through. A link left in place whose target
// comes back changes nothing in the link's own folder.
std::vector<std::string> FoldersToWatch(const std::string& path) {
    std::vector<std::string> folders{NearestFolder(path)};
    fs::path at = path;
    // Bounded as the kernel bounds a chain of links.
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code error;
        if (!fs::is_symlink(at, error)) break;
        fs::path target = fs::read_symlink(at, error);
        if (error) break;
        if (target.is_relative()) target = at.parent_path() / target;
        at = target.lexically_normal();
        const std::string folder = NearestFolder(at.string());
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    return folders;
}

bool Present(const std::string& path) {
    // Through a link to its device: a link left behind by a device that is gone
    // leads nowhere.
    return ::access(path.c_str(), F_OK) == 0;
}

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

DeviceWatch::~DeviceWatch() {
    Stop();
}

std::string DeviceWatch::Path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

bool DeviceWatch::Watch(const std::string& path, std::function<void()> present,
                        std::chrono::milliseconds retry) {
    Stop();
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) return false;
    if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) {
        CloseFd(inotify_);
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        path_ = path;
    }
    running_.store(true);
    thread_ = std::thread(&DeviceWatch::Run, this, path, std::move(present), retry);
    return true;
}

void DeviceWatch::Stop() {
    if (thread_.joinable()) {
        running_.store(false);
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
        thread_.join();
    }
    running_.store(false);
    CloseFd(inotify_);
    CloseFd(wake_[0]);
    CloseFd(wake_[1]);
    std::lock_guard lock(mutex_);
    path_.clear();
}

void DeviceWatch::Run(std::string path, std::function<void()> present,
                      std::chrono::milliseconds retry) {
#if defined(__linux__)
    // Named, so a look at the running program's threads shows that it waits.
    ::pthread_setname_np(::pthread_self(), "qnl-devicewatch");
#endif
    constexpr std::uint32_t kChanges = IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE |
                                       IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF;
    std::vector<int> watches;
    std::vector<std::string> watched;
    bool allWatched = false;
    auto forget = [&] {
        for (const int watch : watches) ::inotify_rm_watch(inotify_, watch);
        watches.clear();
    };
    bool changed = true;  // the first look counts as a change
    while (running_.load()) {
        // Re-aim at the nearest folders that exist: the path's own folder may
        // only come back with the device, and a link may lead elsewhere now.
        const std::vector<std::string> folders = FoldersToWatch(path);
        if (folders != watched) {
            forget();
            allWatched = true;
            for (const std::string& folder : folders) {
                const int watch = ::inotify_add_watch(inotify_, folder.c_str(), kChanges);
                if (watch >= 0)
                    watches.push_back(watch);
                else
                    allWatched = false;
            }
            watched = folders;
            changed = true;
            // A folder nearer the path may have come meanwhile: aim again until
            // the watches sit where the next change on the way will show.
            continue;
        }
        const bool there = Present(path);
        if (there && changed && present) present();
        changed = false;

        // Absent: sleep until the kernel reports a change. Present but not yet
        // taken: look again after `retry`. Without a watch, look now and then.
        int timeout = -1;
        if (there || !allWatched) timeout = static_cast<int>(retry.count());
        pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (!running_.load()) break;
        if (ready == 0) {
            changed = true;
            continue;
        }
        if (ready < 0) {
            if (errno != EINTR) break;
            continue;
        }
        if (fds[0].revents & POLLIN) {
            alignas(inotify_event) char events[4096];
            while (::read(inotify_, events, sizeof events) > 0) {
            }
            changed = true;
        }
    }
    forget();
}

}  // namespace serial
