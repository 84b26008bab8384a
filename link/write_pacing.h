// Write status: keeps paced commands from outrunning the device's replies. Any
// reply line counts as the answer to the outstanding paced write.
#pragma once

#include <chrono>
#include <functional>

namespace serial {

// How a line goes out: at once, or after the reply pacing (PaceWrite). A paced
// line waits while an earlier paced one is unanswered; a count-only line (the
// data poll, which keeps its own period) only counts it and never waits.
enum class Pacing { AtOnce, Paced, CountOnly };

struct WriteStatus {
    int waiting = 0;      // 1 while the last paced write has had no reply
    double sentAt = 0.0;  // start of the current waiting period, in seconds
};

// Paced writes made while waiting, since the waiting period started. Only
// holders of the write-status lock read or change it.
extern int PacedWritesWhileWaiting;

// Creates the variable (idle, count 0); a second call starts it afresh.
void CreateWriteStatus();
// Disposes of it: afterwards PaceWrite returns 0 until it is created again.
void DestroyWriteStatus();
// Takes the re-entrant lock and returns the value, or returns null without
// holding the lock when the variable does not exist.
WriteStatus* LockWriteStatus();
void UnlockWriteStatus();
bool GetWriteStatus(WriteStatus& value);
bool SetWriteStatus(const WriteStatus& value);

// The pacing step before a paced or count-only write (AtOnce paces as Paced):
// 1 when the caller may write, 0 when the variable does not exist. May hold the
// lock for a 150 ms pause.
int PaceWrite(Pacing pacing);
// Any reply line ends the waiting period.
void ReplyArrived();
// One more pacing step, then the variable is disposed of (end of the program).
void FinishWriteStatus();

// Time source of the pacing, in seconds (only differences matter), and the
// pause. Tests drive a fake clock through this; empty functions restore the
// steady clock and a real sleep.
void SetPacingClock(std::function<double()> now,
                    std::function<void(std::chrono::milliseconds)> sleep);

inline constexpr std::chrono::milliseconds kPacingPause{150};
inline constexpr double kLostReplySeconds = 1.0;
inline constexpr int kCountOnlyGiveUp = 20;

}  // namespace serial
