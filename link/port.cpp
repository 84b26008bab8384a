#include "link/port.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include "link/port_map.h"
#include "link/write_pacing.h"

namespace serial {

namespace {

using namespace std::chrono_literals;

constexpr auto kIdlePoll = 5ms;
// A device that never stops talking must not keep the program from closing.
constexpr auto kDrainLimit = 2s;
constexpr int kWriteAttempts = 4;

std::shared_ptr<serial::SerialPort> CurrentPort(Port& record) {
    std::lock_guard lock(record.portMutex);
    return record.port;
}

// Ends the reader and releases the port; with `drain` the reader first gets
// the chance to read what is queued. Called with lifecycleMutex held.
void StopReader(Port& record, bool drain) {
    record.portNumber.store(-1);
    record.descriptor.store(-1);
    if (record.reader.joinable()) {
        const std::shared_ptr<serial::SerialPort> port = CurrentPort(record);
        if (port) port->Wake();
        const auto limit = std::chrono::steady_clock::now() + kDrainLimit;
        while (drain && !record.readerDone.load() && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(kIdlePoll);
            // The reader may have taken the wake in the same wait that bytes
            // ended, and then be waiting for the rest of a line: wake it again.
            if (port) port->Wake();
        }
        record.readerStop.store(true);
        if (port) port->Wake();
        record.reader.join();
    }
    std::lock_guard lock(record.portMutex);
    record.port.reset();
}

// The reader of `port` found its line hung up. Writers see the port closed at
// once; the rest of the closing waits for the user-interface thread. A port
// that is being closed or replaced already needs nothing more.
void ReportHangUp(Port& record, int port, const std::shared_ptr<serial::SerialPort>& serial) {
    int expected = port;
    if (!record.portNumber.compare_exchange_strong(expected, -1)) return;
    if (record.postToUi)
        record.postToUi([&record, port, serial] { HandleHangUp(record, port, serial); });
}

int StartLocked(Port& record, int portNumber, std::unique_ptr<serial::SerialPort> port) {
    port->FlushInput();
    port->FlushOutput();
    // Lines still unread from the port before (a late reply to its last poll) are not this
    // port's: read first, they would show a port with nothing attached as connected. No
    // writer runs now, and the exchange that reads the ring is stopped while ports change.
    if (record.ring) record.ring->readPos.store(record.ring->writePos.load());
    std::shared_ptr<serial::SerialPort> shared = std::move(port);
    {
        std::lock_guard lock(record.portMutex);
        record.port = shared;
    }
    record.openProblem.clear();
    record.readerStop.store(false);
    record.readerDone.store(false);
    record.portNumber.store(portNumber);
    record.descriptor.store(shared->NativeHandle());
    record.reader = std::thread([&record, portNumber, shared] {
        // Named, so a look at the running program's threads tells them apart.
        ::pthread_setname_np(::pthread_self(), "qnl-reader");
        RunReader(record, portNumber, shared);
    });
    return 1;
}

int OpenPathLocked(Port& record, int portNumber, const std::string& path) {
    record.openProblem.clear();
    int error = 0;
    std::unique_ptr<serial::SerialPort> port = serial::OpenSerialPort(path, error);
    if (!port) {
        // An absent device is for the status to show; these only the operator can settle.
        if (serial::IsPermissionFailure(error) || error == EBUSY)
            record.openProblem = serial::OpenFailureReason(path, error);
        return 0;
    }
    return StartLocked(record, portNumber, std::move(port));
}

}  // namespace

bool LineGate::Enter(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (!free_.wait_until(lock, deadline, [this] { return !busy_; })) return false;
    busy_ = true;
    return true;
}

void LineGate::Leave() {
    {
        std::lock_guard lock(mutex_);
        busy_ = false;
    }
    free_.notify_one();
}

Port::~Port() {
    std::lock_guard lock(lifecycleMutex);
    StopReader(*this, false);
}

void InitPort(Port& record) {
    {
        std::lock_guard lock(record.lifecycleMutex);
        StopReader(record, false);
        record.openProblem.clear();
    }
    ForgetUnsavedPorts();
    record.listenerThreadId.store(0);
    record.listenerFunc.store(nullptr);
    record.listenerData.store(nullptr);
    CreateWriteStatus(record.pacing);
}

int OpenPort(Port& record, int portNumber) {
    std::lock_guard lock(record.lifecycleMutex);
    StopReader(record, false);
    record.openProblem.clear();
    if (portNumber <= 0) return 0;
    std::string path = MappedPath(portNumber);
    if (path.empty()) {
        // First use on this machine: number the devices present, then look again.
        ListMappedPorts();
        path = MappedPath(portNumber);
    }
    if (path.empty()) return 0;
    return OpenPathLocked(record, portNumber, path);
}

int OpenPortAt(Port& record, int portNumber, const std::string& path) {
    std::lock_guard lock(record.lifecycleMutex);
    StopReader(record, false);
    if (portNumber <= 0) return 0;
    return OpenPathLocked(record, portNumber, path);
}

int AttachPort(Port& record, int portNumber, std::unique_ptr<serial::SerialPort> port) {
    std::lock_guard lock(record.lifecycleMutex);
    StopReader(record, false);
    record.openProblem.clear();
    if (portNumber <= 0 || !port) return 0;
    return StartLocked(record, portNumber, std::move(port));
}

int WriteLine(Port& record, std::string_view line, Pacing pacing) {
    // Each call builds its own copy, so concurrent callers never share a buffer.
    std::string out(line);
    if (out.empty() || out.back() != kLineEnd) out.push_back(kLineEnd);

    if (pacing != Pacing::AtOnce && PaceWrite(record.pacing, pacing) == 0) return -1;
    if (record.portNumber.load() <= 0) return 1;
    const std::shared_ptr<serial::SerialPort> port = CurrentPort(record);
    if (!port) return 1;

    // One bound for the whole line, the wait for the lock included: behind a
    // stalled device every writer gives up within it instead of queueing.
    const auto deadline = std::chrono::steady_clock::now() + kWriteLimit;
    if (!record.writeGate.Enter(deadline)) return -ETIMEDOUT;
    struct LeaveOnExit {
        LineGate& gate;
        ~LeaveOnExit() { gate.Leave(); }
    } leave{record.writeGate};
    int first = 0;
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        const int result = port->WriteAll(out.data(), out.size(), deadline);
        if (result > 0) return result;
        if (attempt == 0) first = result;
        // A stall used the bound up; bytes of it may be on the wire, and sending
        // the line again would double them.
        if (result == -ETIMEDOUT || std::chrono::steady_clock::now() >= deadline) break;
    }
    return first;
}

int ClosePort(Port& record) {
    std::lock_guard lock(record.lifecycleMutex);
    StopReader(record, true);
    return 1;
}

void WriteClosingLinesNow(const Port& record) {
    static constexpr char kLedsOff[] = {'O', ':', '0', kLineEnd};
    static constexpr char kPowersOff[] = {'I', ':', kLineEnd};
    const int fd = record.descriptor.load();
    if (fd < 0) return;
    // Nothing to do about a failure: the program is on its way out.
    for (const auto& [bytes, size] :
         {std::pair{kLedsOff, sizeof kLedsOff}, std::pair{kPowersOff, sizeof kPowersOff}}) {
        const ssize_t written = ::write(fd, bytes, size);
        (void)written;
    }
}

void StartLineListener(Port& record, int threadId, LineListener listener, void* data) {
    // The function first: the reader looks at the id before it takes the function.
    record.listenerData.store(data);
    record.listenerFunc.store(listener);
    record.listenerThreadId.store(threadId);
}

void StopLineListener(Port& record) {
    record.listenerThreadId.store(0);
    record.listenerFunc.store(nullptr);
    record.listenerData.store(nullptr);
}

void SetHangUpHandler(Port& record, std::function<void(int)> handler) {
    std::lock_guard lock(record.lifecycleMutex);
    record.onHangUp = std::move(handler);
}

void HandleHangUp(Port& record, int portNumber, const std::shared_ptr<serial::SerialPort>& port) {
    std::function<void(int)> handler;
    {
        std::lock_guard lock(record.lifecycleMutex);
        // The operator may have closed the port or opened another one since the
        // reader noticed; that choice stands.
        if (!port || CurrentPort(record) != port) return;
        StopReader(record, false);
        handler = record.onHangUp;
    }
    if (handler) handler(portNumber);
}

bool ReaderRunning(Port& record) {
    std::lock_guard lock(record.lifecycleMutex);
    return record.reader.joinable();
}

int PortInQueueLength(Port& record) {
    const auto port = CurrentPort(record);
    if (!port || record.portNumber.load() <= 0) return -1;
    const int waiting = port->InQueueLength();
    return waiting < 0 ? -1 : waiting;
}

int PortOutQueueLength(Port& record) {
    const auto port = CurrentPort(record);
    if (!port || record.portNumber.load() <= 0) return -1;
    const int waiting = port->OutQueueLength();
    return waiting < 0 ? -1 : waiting;
}

std::string TakeOpenProblem(Port& record) {
    std::lock_guard lock(record.lifecycleMutex);
    return std::exchange(record.openProblem, std::string());
}

void StripHighBit(char* bytes, int n) {
    for (int i = 0; i < n; ++i) bytes[i] = static_cast<char>(bytes[i] & 0x7F);
    bytes[n] = '\0';
}

void RunReader(Port& record, int port, std::shared_ptr<serial::SerialPort> serial) {
    struct DoneOnExit {
        std::atomic<bool>& done;
        ~DoneOnExit() { done.store(true); }
    } doneOnExit{record.readerDone};
    if (port <= 0 || !serial) return;

    char line[kMaxLinePiece + 1];
    while (!record.readerStop.load()) {
        // Bytes, a hang-up or a stop request (Wake) end the wait; a quiet line
        // costs nothing.
        const int queued = serial->WaitInput(serial::kNoLimit);
        if (queued < 0) {
            // Every read of a hung-up line fails at once, for ever: end here
            // rather than spin, and leave the closing to the user-interface
            // thread, since a thread cannot join itself.
            ReportHangUp(record, port, serial);
            return;
        }
        if (queued == 0) {
            // Bytes that came in meanwhile are still read before a close.
            if (record.portNumber.load() != port && serial->InQueueLength() <= 0) return;
            continue;
        }
        const int n = serial->ReadTerm(line, kMaxLinePiece, '\r');
        if (n < 0) {
            // A failure that is no hang-up is retried after the idle pause.
            if (serial->InQueueLength() >= 0) std::this_thread::sleep_for(kIdlePoll);
            continue;
        }
        if (n == 0) continue;
        ReplyArrived(record.pacing);
        StripHighBit(line, n);
        if (!record.ring) continue;
        const int slot = RingStore(*record.ring, line, static_cast<unsigned>(n));
        if (slot < 0) continue;
        if (record.listenerThreadId.load() > 0) {
            void* data = record.listenerData.load();
            const LineListener listener = record.listenerFunc.load();
            const int packed = slot * 65536 + n;
            if (listener && record.postToUi)
                record.postToUi([listener, data, packed] { listener(data, packed); });
        }
    }
}

}  // namespace serial
