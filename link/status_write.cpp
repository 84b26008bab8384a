#include "link/status_write.h"

#include <mutex>
#include <thread>

int nmVal = 0;

namespace {

std::recursive_mutex statusLock;
bool statusExists = false;  // guarded by statusLock
StatusWriteValue statusValue;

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
void CountUnanswered(StatusWriteValue& value) {
    const int n = nmVal;
    nmVal = n + 1;
    if (n >= kCountOnlyGiveUp) {
        value.waiting = 0;
        nmVal = 0;
    }
}

}  // namespace

void InitializeStatusWrite() {
    std::lock_guard lock(statusLock);
    statusValue = StatusWriteValue{};
    nmVal = 0;
    statusExists = true;
}

void UninitializeStatusWrite() {
    std::lock_guard lock(statusLock);
    statusExists = false;
}

StatusWriteValue* GetPointerToStatusWrite() {
    statusLock.lock();
    if (!statusExists) {
        statusLock.unlock();
        return nullptr;
    }
    return &statusValue;
}

void ReleasePointerToStatusWrite() {
    statusLock.unlock();
}

bool GetStatusWrite(StatusWriteValue& value) {
    StatusWriteValue* p = GetPointerToStatusWrite();
    if (!p) return false;
    value = *p;
    ReleasePointerToStatusWrite();
    return true;
}

bool SetStatusWrite(const StatusWriteValue& value) {
    StatusWriteValue* p = GetPointerToStatusWrite();
    if (!p) return false;
    *p = value;
    ReleasePointerToStatusWrite();
    return true;
}

int SetWaitCom(int waitMode) {
    StatusWriteValue* v = GetPointerToStatusWrite();
    if (!v) return 0;
    if (v->waiting == 0) {
        nmVal = 0;
        v->sentAt = Now();
        v->waiting = 1;
    } else if (waitMode == -2) {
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
    ReleasePointerToStatusWrite();
    return 1;
}

void FinishWaitCom() {
    StatusWriteValue* v = GetPointerToStatusWrite();
    if (!v) return;
    v->waiting = 0;
    nmVal = 0;
    ReleasePointerToStatusWrite();
}

void StatusWriteFinish() {
    SetWaitCom(0);
    UninitializeStatusWrite();
}

void SetStatusWriteClock(std::function<double()> now,
                         std::function<void(std::chrono::milliseconds)> sleep) {
    std::lock_guard lock(statusLock);
    clockNow = std::move(now);
    clockSleep = std::move(sleep);
}
