#include "link/write_pacing.h"

#include <mutex>
#include <thread>

namespace serial {

int PacedWritesWhileWaiting = 0;

namespace {

std::recursive_mutex statusLock;
bool statusExists = false;  // guarded by statusLock
WriteStatus statusValue;

// Read and replaced under statusLock.
std::function<double()> clockNow;
std::function<void(std::chrono::milliseconds)> clockSleep;

// A steady clock rather than the wall clock: a daylight-saving or NTP step must
// neither stall nor release the pacing.
double Now() {
    if (clockNow) return clockNow();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void Pause(std::chrono::milliseconds pause) {
    if (clockSleep)
        clockSleep(pause);
    else
        std::this_thread::sleep_for(pause);
}

// One more unanswered write; after 20 of them the reply is given up for lost.
void CountUnanswered(WriteStatus& value) {
    const int n = PacedWritesWhileWaiting;
    PacedWritesWhileWaiting = n + 1;
    if (n >= kCountOnlyGiveUp) {
        value.waiting = 0;
        PacedWritesWhileWaiting = 0;
    }
}

}  // namespace

void CreateWriteStatus() {
    std::lock_guard lock(statusLock);
    statusValue = WriteStatus{};
    PacedWritesWhileWaiting = 0;
    statusExists = true;
}

void DestroyWriteStatus() {
    std::lock_guard lock(statusLock);
    statusExists = false;
}

WriteStatus* LockWriteStatus() {
    statusLock.lock();
    if (!statusExists) {
        statusLock.unlock();
        return nullptr;
    }
    return &statusValue;
}

void UnlockWriteStatus() {
    statusLock.unlock();
}

bool GetWriteStatus(WriteStatus& value) {
    WriteStatus* p = LockWriteStatus();
    if (!p) return false;
    value = *p;
    UnlockWriteStatus();
    return true;
}

bool SetWriteStatus(const WriteStatus& value) {
    WriteStatus* p = LockWriteStatus();
    if (!p) return false;
    *p = value;
    UnlockWriteStatus();
    return true;
}

int PaceWrite(Pacing pacing) {
    WriteStatus* v = LockWriteStatus();
    if (!v) return 0;
    if (v->waiting == 0) {
        PacedWritesWhileWaiting = 0;
        v->sentAt = Now();
        v->waiting = 1;
    } else if (pacing == Pacing::CountOnly) {
        CountUnanswered(*v);
    } else {
        const double now = Now();
        if (now - v->sentAt > kLostReplySeconds) {
            v->sentAt = now;
        } else {
            CountUnanswered(*v);
            // Held on purpose: other paced writers queue behind this pause, and
            // a reply that lands meanwhile is acknowledged right after it.
            Pause(kPacingPause);
        }
    }
    UnlockWriteStatus();
    return 1;
}

void ReplyArrived() {
    WriteStatus* v = LockWriteStatus();
    if (!v) return;
    v->waiting = 0;
    PacedWritesWhileWaiting = 0;
    UnlockWriteStatus();
}

void FinishWriteStatus() {
    PaceWrite(Pacing::Paced);
    DestroyWriteStatus();
}

void SetPacingClock(std::function<double()> now,
                    std::function<void(std::chrono::milliseconds)> sleep) {
    std::lock_guard lock(statusLock);
    clockNow = std::move(now);
    clockSleep = std::move(sleep);
}

}  // namespace serial
