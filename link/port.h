// The transport: the one open serial port, its reader thread and the framing.
// Commands go out ending in LF; replies come in ending in CR, are cut into
// pieces of at most 254 bytes, lose bit 7 and land in the receive ring.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "link/receive_ring.h"
#include "link/serial_port.h"
#include "link/write_pacing.h"

namespace serial {

struct Port;
// Called on the user-interface thread with the data it was started with and
// (slot << 16) + length of a stored line.
using LineListener = void (*)(void* data, int);

inline constexpr int kMaxLinePiece = 254;
// What ends every line the program writes.
inline constexpr char kLineEnd = '\n';

// One whole line at a time on the wire, with a bounded wait to get in. (A
// condition variable rather than a timed mutex: the thread sanitizer cannot see
// the latter's timed lock and reports its unlock.)
class LineGate {
  public:
    // True once the caller has the line to itself; false when `deadline` passed first.
    bool Enter(std::chrono::steady_clock::time_point deadline);
    void Leave();

  private:
    std::mutex mutex_;
    std::condition_variable free_;
    bool busy_ = false;
};

struct Port {
    Port() = default;
    ~Port();  // ends a reader that is still running
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    // Number of the open port (1 for COM1), -1 when none. The reader ends once it
    // finds nothing queued and this no longer holds its port.
    std::atomic<int> portNumber{-1};
    std::atomic<int> listenerThreadId{0};  // > 0: announcements are on
    std::atomic<LineListener> listenerFunc{nullptr};
    std::atomic<void*> listenerData{nullptr};

    // Where received lines are stored; given by whoever owns both (none: lines are dropped).
    ReceiveRing* ring = nullptr;
    // Runs an announcement on the user-interface thread; set before a port opens,
    // by the composition root (the link knows no user interface). Empty: the
    // announcement and the hang-up's closing are dropped.
    std::function<void(std::function<void()>)> postToUi;
    // Told on the user-interface thread, with the port number, once a port that
    // hung up (device unplugged) has been closed. Guarded by lifecycleMutex; set
    // by the composition root, and left as it is by InitPort.
    std::function<void(int)> onHangUp;

    // Internals of the operations below.
    std::mutex lifecycleMutex;  // serialises open and close
    LineGate writeGate;
    std::mutex portMutex;  // guards `port`; writers keep their own reference
    std::shared_ptr<serial::SerialPort> port;
    std::thread reader;
    std::atomic<bool> readerStop{false};
    std::atomic<bool> readerDone{true};
    std::string openProblem;  // guarded by lifecycleMutex
    // The open port's descriptor, -1 when none: read by a fatal-signal handler,
    // which may take no lock.
    std::atomic<int> descriptor{-1};
    // This port's write status: its paced writes wait for its own device's replies.
    WritePacing pacing;
};

// Leaves the port closed with no listener and creates the write status.
void InitPort(Port& record);

// Opens COM `portNumber` (its device path from the PORTS map) and starts its
// reader; an open port is closed first, without draining. 1 on success, 0 on
// failure (the port is then closed).
int OpenPort(Port& record, int portNumber);
// As OpenPort with the device path given.
int OpenPortAt(Port& record, int portNumber, const std::string& path);
// As OpenPort with a port that is already open (tests hand in their own).
int AttachPort(Port& record, int portNumber, std::unique_ptr<serial::SerialPort> port);

// Sends one line, adding the LF when it does not end in one, at once or after
// the reply pacing (`pacing`). Returns the byte count written; 1 when no port
// is open; -1 when the pacing could not run; the first attempt's negative code
// when the line did not go out whole within kWriteLimit (up to four attempts;
// -ETIMEDOUT when another writer held the gate all that time).
int WriteLine(Port& record, std::string_view line, Pacing pacing);
// Lets the reader drain what is queued, ends it and closes the port. Returns 1.
int ClosePort(Port& record);
// Writes the closing lines ("O:0", then "I:") straight to the open port's
// descriptor, without locks, pacing or waits: safe in a signal handler, for a
// program that is about to die. Nothing when no port is open.
void WriteClosingLinesNow(const Port& record);

void StartLineListener(Port& record, int threadId, LineListener listener, void* data);
void StopLineListener(Port& record);

// Who is told when the open port hangs up; empty: nobody. The port is closed
// either way.
void SetHangUpHandler(Port& record, std::function<void(int)> handler);
// Closes COM `portNumber`, which hung up, if `port` is still the open one, and
// tells the hang-up handler. The reader posts this to the user-interface thread.
void HandleHangUp(Port& record, int portNumber, const std::shared_ptr<serial::SerialPort>& port);
// True while a reader thread exists that has not been joined.
bool ReaderRunning(Port& record);

// Bytes waiting in the open port's input or output queue; -1 when no port is open.
int PortInQueueLength(Port& record);
int PortOutQueueLength(Port& record);

// Why the last open failed, when the operator has to act on it (no permission on
// the device); "" otherwise. The reason is handed out once.
std::string TakeOpenProblem(Port& record);

// The reader thread of one open port. When the line hangs up, it marks the
// port closed, posts HandleHangUp to the user-interface thread and ends.
void RunReader(Port& record, int port, std::shared_ptr<serial::SerialPort> serial);

// Clears bit 7 of `n` bytes and puts a terminating zero after them.
void StripHighBit(char* bytes, int n);

}  // namespace serial
