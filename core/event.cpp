// The named manual-reset event.
#include <chrono>
#include <condition_variable>
#include <map>
#include <thread>

#include "core/helpers.h"

namespace core {

class NamedEvent {
  public:
    void Signal() {
        {
            std::lock_guard lock(mutex_);
            signalled_ = true;
        }
        changed_.notify_all();
    }

    // Waiting and resetting happen under one lock, so a signal that arrives
    // between them cannot be lost.
    bool WaitAndReset(int timeoutMs) {
        std::unique_lock lock(mutex_);
        if (timeoutMs <= 0) {
            changed_.wait(lock, [this] { return signalled_; });
        } else {
            changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return signalled_; });
        }
        const bool wasSignalled = signalled_;
        signalled_ = false;
        return wasSignalled;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_ = false;
};

namespace {

std::mutex g_registryLock;
// Names stay registered only while some record holds the event.
std::map<std::string, std::weak_ptr<NamedEvent>> g_registry;

std::shared_ptr<NamedEvent> HandleOf(const WakeEvent& event) {
    std::lock_guard lock(event.handleLock);
    return event.handle;
}

}  // namespace

void InitWakeEvent(WakeEvent& event) {
    std::lock_guard lock(event.handleLock);
    event.handle.reset();
}

int CreateWakeEvent(WakeEvent& event, const std::string& name) {
    std::shared_ptr<NamedEvent> created;
    if (name.empty()) {
        created = std::make_shared<NamedEvent>();
    } else {
        std::lock_guard lock(g_registryLock);
        std::erase_if(g_registry, [](const auto& entry) { return entry.second.expired(); });
        created = g_registry[name].lock();
        if (!created) {
            created = std::make_shared<NamedEvent>();
            g_registry[name] = created;
        }
    }
    std::lock_guard lock(event.handleLock);
    event.handle = std::move(created);
    return 1;
}

int WaitWakeEvent(WakeEvent& event, int timeoutMs) {
    // The waiter keeps its own reference, so a close from another thread cannot
    // pull the event away in the middle of the wait.
    const auto handle = HandleOf(event);
    if (!handle) return 0;
    return handle->WaitAndReset(timeoutMs) ? 1 : 0;
}

int SignalWakeEvent(WakeEvent& event) {
    const auto handle = HandleOf(event);
    if (!handle) return 0;
    handle->Signal();
    return 1;
}

void CloseWakeEvent(WakeEvent& event) {
    std::shared_ptr<NamedEvent> released;
    {
        std::lock_guard lock(event.handleLock);
        released.swap(event.handle);
    }
}

}  // namespace core
