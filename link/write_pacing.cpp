/*
 * Delays writes on one port while an earlier one is unanswered; it sends nothing itself. PaceWrite
 * opens a waiting period and ReplyArrived closes it, both under the same lock, so a reply handled
 * on another thread waits until a pacing pause ends. CreateWriteStatus has to run first: without
 * it a pacing step returns 0 and a reply changes nothing.
 */
#include "link/write_pacing.h"

#include <thread>

namespace serial {

namespace {

// A steady clock rather than the wall clock: a daylight-saving or NTP step must
// neither stall nor release the pacing.
double Now(const WritePacing& pacing) {
    if (pacing.clockNow) return pacing.clockNow();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void Pause(const WritePacing& pacing, std::chrono::milliseconds pause) {
    if (pacing.clockSleep)
        pacing.clockSleep(pause);
    else
        std::this_thread::sleep_for(pause);
}

// One more unanswered write; after 20 of them the reply is given up for lost.
void CountUnanswered(WritePacing& pacing, WriteStatus& value) {
    const int n = pacing.pacedWritesWhileWaiting;
    pacing.pacedWritesWhileWaiting = n + 1;
    // Tests the count from before this write: 0 to 19 only add one, and the 21st unanswered write
    // ends the period, so the next write opens a new one without a pause.
    if (n >= kCountOnlyGiveUp) {
        value.waiting = 0;
        pacing.pacedWritesWhileWaiting = 0;
    }
}

}  // namespace

void CreateWriteStatus(WritePacing& pacing) {
    std::lock_guard lock(pacing.statusLock);
    pacing.value = WriteStatus{};
    pacing.pacedWritesWhileWaiting = 0;
    pacing.exists = true;
}

void DestroyWriteStatus(WritePacing& pacing) {
    std::lock_guard lock(pacing.statusLock);
    pacing.exists = false;
}

// On success the lock stays held: the same thread must call UnlockWriteStatus once for each
// non-null result, and not after null.
WriteStatus* LockWriteStatus(WritePacing& pacing) {
    pacing.statusLock.lock();
    if (!pacing.exists) {
        pacing.statusLock.unlock();
        return nullptr;
    }
    return &pacing.value;
}

void UnlockWriteStatus(WritePacing& pacing) {
    pacing.statusLock.unlock();
}

bool GetWriteStatus(WritePacing& pacing, WriteStatus& value) {
    WriteStatus* p = LockWriteStatus(pacing);
    if (!p) return false;
    value = *p;
    UnlockWriteStatus(pacing);
    return true;
}

bool SetWriteStatus(WritePacing& pacing, const WriteStatus& value) {
    WriteStatus* p = LockWriteStatus(pacing);
    if (!p) return false;
    *p = value;
    UnlockWriteStatus(pacing);
    return true;
}

int PaceWrite(WritePacing& pacing, Pacing mode) {
    WriteStatus* v = LockWriteStatus(pacing);
    if (!v) return 0;
    if (v->waiting == 0) {
        pacing.pacedWritesWhileWaiting = 0;
        v->sentAt = Now(pacing);
        v->waiting = 1;
    } else if (mode == Pacing::CountOnly) {
        CountUnanswered(pacing, *v);
    } else {
        const double now = Now(pacing);
        // With sentAt 10.0, a write at 10.4 is counted and pauses; one at 11.2 restarts the period
        // at 11.2 without a pause, and the count carries over.
        if (now - v->sentAt > kLostReplySeconds) {
            v->sentAt = now;
        } else {
            CountUnanswered(pacing, *v);
            // Held on purpose: other paced writers queue behind this pause, and
            // a reply that lands meanwhile is acknowledged right after it.
            Pause(pacing, kPacingPause);
        }
    }
    UnlockWriteStatus(pacing);
    return 1;
}

void ReplyArrived(WritePacing& pacing) {
    WriteStatus* v = LockWriteStatus(pacing);
    if (!v) return;
    v->waiting = 0;
    pacing.pacedWritesWhileWaiting = 0;
    UnlockWriteStatus(pacing);
}

void FinishWriteStatus(WritePacing& pacing) {
    PaceWrite(pacing, Pacing::Paced);
    DestroyWriteStatus(pacing);
}

void SetPacingClock(WritePacing& pacing, std::function<double()> now,
                    std::function<void(std::chrono::milliseconds)> sleep) {
    // PaceWrite calls both functions with this lock held, so another thread cannot swap them in
    // the middle of a step.
    std::lock_guard lock(pacing.statusLock);
    pacing.clockNow = std::move(now);
    pacing.clockSleep = std::move(sleep);
}

}  // namespace serial
