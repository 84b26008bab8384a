// Write status: keeps paced commands from outrunning the device's replies. Any
// reply line counts as the answer to the outstanding paced write.
#pragma once

#include <chrono>
#include <functional>

struct StatusWriteValue {
    int waiting = 0;      // 1 while the last paced write has had no reply
    double sentAt = 0.0;  // start of the current waiting period, in seconds
};

// Paced writes made while waiting, since the waiting period started. Only
// holders of the write-status lock read or change it.
extern int nmVal;

// Creates the variable (idle, count 0); a second call starts it afresh.
void InitializeStatusWrite();
// Disposes of it: afterwards SetWaitCom returns 0 until it is created again.
void UninitializeStatusWrite();
// Takes the re-entrant lock and returns the value, or returns null without
// holding the lock when the variable does not exist.
StatusWriteValue* GetPointerToStatusWrite();
void ReleasePointerToStatusWrite();
bool GetStatusWrite(StatusWriteValue& value);
bool SetStatusWrite(const StatusWriteValue& value);

// The pacing step before a paced write: 1 when the caller may write, 0 when the
// variable does not exist. May hold the lock for a 150 ms pause.
int SetWaitCom(int waitMode);
// Any reply line ends the waiting period.
void FinishWaitCom();
// One more pacing step, then the variable is disposed of (end of the program).
void StatusWriteFinish();

// Time source of the pacing, in seconds (only differences matter), and the
// pause. Tests drive a fake clock through this; empty functions restore the
// steady clock and a real sleep.
void SetStatusWriteClock(std::function<double()> now,
                         std::function<void(std::chrono::milliseconds)> sleep);

inline constexpr std::chrono::milliseconds kPacingPause{150};
inline constexpr double kLostReplySeconds = 1.0;
inline constexpr int kCountOnlyGiveUp = 20;
