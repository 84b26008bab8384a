// Write status: keeps paced commands from outrunning the device's replies. Any
// reply line counts as the answer to the outstanding paced write.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>

namespace serial {

// How a line goes out: at once, or after the reply pacing (PaceWrite). A paced
// line waits while an earlier paced one is unanswered; a count-only line (the
// data poll, which keeps its own period) only counts it and never waits.
enum class Pacing { AtOnce, Paced, CountOnly };

struct WriteStatus {
    int waiting = 0;      // 1 while the last paced write has had no reply
    double sentAt = 0.0;  // start of the current waiting period, in seconds
};

// One port's pacing: its own device's replies answer its own writes, so two
// ports never hold each other back. Every member is guarded by statusLock.
struct WritePacing {
    std::recursive_mutex statusLock;
    bool exists = false;
    WriteStatus value;
    // Paced writes made while waiting, since the waiting period started. Only
    // holders of the write-status lock read or change it.
    int pacedWritesWhileWaiting = 0;
    std::function<double()> clockNow;
    std::function<void(std::chrono::milliseconds)> clockSleep;
};

// Creates the variable (idle, count 0); a second call starts it afresh.
void CreateWriteStatus(WritePacing& pacing);
// Disposes of it: afterwards PaceWrite returns 0 until it is created again.
void DestroyWriteStatus(WritePacing& pacing);
// Takes the re-entrant lock and returns the value, or returns null without
// holding the lock when the variable does not exist.
WriteStatus* LockWriteStatus(WritePacing& pacing);
void UnlockWriteStatus(WritePacing& pacing);
bool GetWriteStatus(WritePacing& pacing, WriteStatus& value);
bool SetWriteStatus(WritePacing& pacing, const WriteStatus& value);

// The pacing step before a paced or count-only write (AtOnce paces as Paced):
// 1 when the caller may write, 0 when the variable does not exist. May hold the
// lock for a 150 ms pause.
int PaceWrite(WritePacing& pacing, Pacing mode);
// Any reply line ends the waiting period.
void ReplyArrived(WritePacing& pacing);
// One more pacing step, then the variable is disposed of (end of the program).
void FinishWriteStatus(WritePacing& pacing);

// Time source of the pacing, in seconds (only differences matter), and the
// pause. Tests drive a fake clock through this; empty functions restore the
// steady clock and a real sleep.
void SetPacingClock(WritePacing& pacing, std::function<double()> now,
                    std::function<void(std::chrono::milliseconds)> sleep);

inline constexpr std::chrono::milliseconds kPacingPause{150};
inline constexpr double kLostReplySeconds = 1.0;
inline constexpr int kCountOnlyGiveUp = 20;

}  // namespace serial
