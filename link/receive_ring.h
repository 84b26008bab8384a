// Receive ring buffer: reply lines travel from the port's reader thread to the
// engine's output thread through one fixed 4000-byte ring of length-prefixed
// records, without a lock. One thread writes, one thread reads in order; the
// XY scan's listener may also read a record again at its slot.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace serial {

inline constexpr int kRingSize = 4000;

// What a read found wrong; the unread records are then discarded.
enum RingProblem {
    kProblemWrapFirstPart = 0,  // a wrapping record, but the written data does not wrap
    kProblemWrapRest = 1,       // a wrapping record whose rest reaches past the written data
    kProblemPastWritten = 2,    // a non-wrapping record that reaches past the written data
    kProblemNotALetter = 3,     // a line that does not start with a letter
};

struct ReceiveRing {
    // Positions 0..3999. The writer publishes writePos after the bytes it covers
    // (release), the reader publishes readPos after it has copied them out.
    std::atomic<int> readPos{0};
    std::atomic<int> writePos{0};
    int captureEnabled = 0;
    std::string captureName;  // made at the first capture of the run
    // Byte-sized atomics: the listener and the capture may look at bytes the
    // writer is replacing; relaxed access keeps that defined at no cost.
    std::array<std::atomic<char>, kRingSize> ring{};
    // The reading thread sleeps here until a record is stored; only the wake-up
    // takes the lock, never the records.
    std::mutex waitMutex;
    std::condition_variable stored;
};

// Empties the ring, forgets the capture file and reads DEBUG/WRITE_CYCLE. Call
// it before the reader thread starts.
void InitReceiveRing(ReceiveRing& record);

// Stores one record of `length` bytes (low 8 bits; 0 is refused). Returns the
// slot of its length byte, or -1 when it does not fit.
int RingStore(ReceiveRing& record, const char* bytes, unsigned length);
// Takes the next record into `destination`, which holds destinationSize + 1
// bytes. Returns its length; 0 when empty or after a problem (a record that does
// not start with a letter is dropped alone, after any other problem the unread
// records are discarded); minus its length, leaving it in the ring, when it is
// longer than destinationSize or no destination is given.
int RingTake(ReceiveRing& record, char* destination, int destinationSize);
// Waits, with no time-out, until the ring holds an unread record or `stop`
// returns true; true when a record is there. RingStore and RingWakeWaiters end
// the wait, so a quiet line costs the waiter no wake-ups.
bool RingWaitForRecord(ReceiveRing& record, const std::function<bool()>& stop);
// Ends the waits of RingWaitForRecord so that they look at `stop` again.
void RingWakeWaiters(ReceiveRing& record);
// Copies the record at `slot` again without moving the positions: its length;
// -1 when the slot no longer holds a record of `length` bytes; 0 when the slot is
// out of range or the record was replaced while it was being copied.
int RingPeekAt(ReceiveRing& record, char* destination, int slot, int length);
// Appends a raw capture of the ring to data/<date-time>.csv beside the program
// and reports the problem to the error list, when capture is enabled.
void ReportRingProblem(ReceiveRing& record, int kind);

}  // namespace serial
