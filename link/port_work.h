// The transport: the one open serial port, its reader thread and the framing.
// Commands go out ending in LF; replies come in ending in CR, are cut into
// pieces of at most 254 bytes, lose bit 7 and land in the receive ring.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "link/buf_work.h"
#include "link/serial_port.h"

struct PortWorkRecord;
// Called on the user-interface thread with (slot << 16) + length of a stored line.
using PortListener = void (*)(int);
using PortInitFn = int (*)(PortWorkRecord&, int);
using PortWriteFn = int (*)(PortWorkRecord&, std::string_view, int);
using PortCloseFn = int (*)(PortWorkRecord&);

inline constexpr int kMaxLinePiece = 254;

struct PortWorkRecord {
    PortWorkRecord() = default;
    ~PortWorkRecord();  // ends a reader that is still running
    PortWorkRecord(const PortWorkRecord&) = delete;
    PortWorkRecord& operator=(const PortWorkRecord&) = delete;

    // Number of the open port (1 for COM1), -1 when none. The reader ends once it
    // finds nothing queued and this no longer holds its port.
    std::atomic<int> portNumber{-1};
    std::atomic<int> listenerThreadId{0};  // > 0: announcements are on
    std::atomic<PortListener> listenerFunc{nullptr};
    PortInitFn Init = nullptr;
    PortWriteFn Write = nullptr;
    PortCloseFn Close = nullptr;

    // Where received lines are stored.
    BufWorkRecord* ring = &BufWork;
    // Runs an announcement on the user-interface thread; set before a port opens.
    std::function<void(std::function<void()>)> postToUi;
    // Told on the user-interface thread, with the port number, once a port that
    // hung up (device unplugged) has been closed. Guarded by lifecycleMutex.
    std::function<void(int)> onHangUp;

    // Internals of the operations below.
    std::mutex lifecycleMutex;  // serialises open and close
    std::mutex writeMutex;      // one whole line at a time on the wire
    std::mutex portMutex;       // guards `port`; writers keep their own reference
    std::shared_ptr<serial::SerialPort> port;
    std::thread reader;
    std::atomic<bool> readerStop{false};
    std::atomic<bool> readerDone{true};
    std::string openProblem;  // guarded by lifecycleMutex
};

extern PortWorkRecord PortWork;

// Fills the table, leaves the port closed with no listener, hands announcements
// to the toolkit's deferred calls and creates the write status.
void PortWork_INIT_POINTERS(PortWorkRecord& record = PortWork);

// Opens COM `portNumber` (its device path from the PORTS map) and starts its
// reader; an open port is closed first, without draining. 1 on success, 0 on
// failure (the port is then closed).
int PortWork_Init(PortWorkRecord& record, int portNumber);
// As PortWork_Init with the device path given.
int PortWork_OpenPath(PortWorkRecord& record, int portNumber, const std::string& path);
// As PortWork_Init with a port that is already open (tests hand in their own).
int PortWork_Attach(PortWorkRecord& record, int portNumber,
                    std::unique_ptr<serial::SerialPort> port);

// Sends one line, adding the LF when it does not end in one. waitMode 0 sends at
// once, any other value passes the reply pacing first. Returns the byte count
// written; 1 when no port is open; -1 when the pacing could not run; the first
// attempt's negative code when all four attempts failed.
int PortWork_Write(PortWorkRecord& record, std::string_view line, int waitMode);
// Lets the reader drain what is queued, ends it and closes the port. Returns 1.
int PortWork_Close(PortWorkRecord& record);

void PortWork_InitCallBackThread(PortWorkRecord& record, int threadId, PortListener listener);
void PortWork_StopCallBackThread(PortWorkRecord& record);

// Who is told when the open port hangs up; empty: nobody. The port is closed
// either way.
void PortWork_SetHangUpHandler(PortWorkRecord& record, std::function<void(int)> handler);
// Closes COM `portNumber`, which hung up, if `port` is still the open one, and
// tells the hang-up handler. The reader posts this to the user-interface thread.
void PortWork_HangUp(PortWorkRecord& record, int portNumber,
                     const std::shared_ptr<serial::SerialPort>& port);
// True while a reader thread exists that has not been joined.
bool PortWork_ReaderRunning(PortWorkRecord& record);

// Bytes waiting in the open port's input or output queue; -1 when no port is open.
int PortWork_InQueueLength(PortWorkRecord& record);
int PortWork_OutQueueLength(PortWorkRecord& record);

// Why the last open failed, when the operator has to act on it (no permission on
// the device); "" otherwise. The reason is handed out once.
std::string PortWork_TakeOpenProblem(PortWorkRecord& record);

// The reader thread of one open port. When the line hangs up, it marks the
// port closed, posts PortWork_HangUp to the user-interface thread and ends.
void ThreadReadFromPort(PortWorkRecord& record, int port,
                        std::shared_ptr<serial::SerialPort> serial);

// Clears bit 7 of `n` bytes and puts a terminating zero after them.
void DelBit8(char* bytes, int n);
