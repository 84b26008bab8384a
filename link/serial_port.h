// The serial facility: a raw 57600 8N1 line with no flow control, as the light
// sources expect. POSIX termios underneath; a Win32 version would sit behind the
// same interface. Pseudo-terminals work too, which the simulator and the tests use.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace serial {

// How long ReadTerm waits for the rest of a line before it hands control back
// to its caller (the line is kept), and how long one whole line may take to
// go out, all attempts and the wait for the write lock together: a device that
// stops reading must not hold every writer, the user-interface thread among
// them, for long.
inline constexpr std::chrono::milliseconds kReadTimeout{1000};
inline constexpr std::chrono::milliseconds kWriteLimit{300};
// A wait for input that nothing but bytes, a hang-up or a wake ends.
inline constexpr std::chrono::milliseconds kNoLimit{-1};

// An open port. Reading happens on one thread (the port's reader); writes, queue
// queries and flushes may come from any thread at the same time as the reads.
class SerialPort {
  public:
    virtual ~SerialPort() = default;

    // Bytes received and not yet read; negative -errno when the port failed,
    // -EIO once the line has hung up (device unplugged, terminal closed): a
    // hung-up port never recovers and has to be opened anew.
    virtual int InQueueLength() = 0;
    // Bytes written and not yet sent; negative -errno when the port failed.
    virtual int OutQueueLength() = 0;
    // Reads until `terminator` (consumed, not stored or counted) or until
    // `maxCount` bytes are stored, whichever comes first. A line that pauses
    // longer than the read time-out (or is woken) is kept, not handed on: 0 is
    // returned and the next call goes on with it, so a device that pauses
    // mid-line never splits its reply. Returns the count stored, or -errno when
    // nothing could be read (-EIO on a line that hung up).
    virtual int ReadTerm(char* buffer, int maxCount, int terminator) = 0;
    // Writes every byte by `deadline`. Returns `size`, or -errno when the line
    // failed or stalled (-ETIMEDOUT): bytes of a line that could not all go
    // out are a failed write, never a success.
    virtual int WriteAll(const char* data, std::size_t size,
                         std::chrono::steady_clock::time_point deadline) = 0;
    int WriteAll(const char* data, std::size_t size) {
        return WriteAll(data, size, std::chrono::steady_clock::now() + kWriteLimit);
    }
    virtual void FlushInput() = 0;
    virtual void FlushOutput() = 0;

    // Waits until bytes are queued, the line fails, Wake() is called or `limit`
    // has passed (kNoLimit: only the others end it), and returns InQueueLength()
    // then. A port that cannot wait for its descriptor looks again after the
    // reader's 5 ms idle pause.
    virtual int WaitInput(std::chrono::milliseconds limit) {
        const int queued = InQueueLength();
        if (queued != 0) return queued;
        constexpr std::chrono::milliseconds kIdlePause{5};
        std::this_thread::sleep_for(limit < kIdlePause && limit != kNoLimit ? limit : kIdlePause);
        return InQueueLength();
    }
    // Ends a WaitInput under way on another thread, or the next one.
    virtual void Wake() {}
    // The operating system's descriptor, for writes from a signal handler; -1
    // when there is none.
    virtual int NativeHandle() const { return -1; }
};

class PosixSerialPort final : public SerialPort {
  public:
    // Takes ownership of an open, configured descriptor.
    explicit PosixSerialPort(int fd);
    ~PosixSerialPort() override;
    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    int InQueueLength() override;
    int OutQueueLength() override;
    int ReadTerm(char* buffer, int maxCount, int terminator) override;
    using SerialPort::WriteAll;
    int WriteAll(const char* data, std::size_t size,
                 std::chrono::steady_clock::time_point deadline) override;
    void FlushInput() override;
    void FlushOutput() override;
    int WaitInput(std::chrono::milliseconds limit) override;
    void Wake() override;
    int NativeHandle() const override { return fd_; }

    int fd() const { return fd_; }

  private:
    // Waits for the descriptor to become ready: 1 ready, 0 time-out or woken
    // (with `wakeable`), -errno when the line failed or hung up.
    int WaitReady(short events, std::chrono::steady_clock::time_point deadline,
                  bool wakeable = false);
    // Moves fetched bytes into line_ up to the terminator or `maxCount`; true
    // when the line is complete. Called with pendingMutex_ held.
    bool TakePending(int maxCount, char terminator);
    // -EIO when the line has hung up, else 0; does not wait.
    int HangUpState();

    int fd_;
    // A pipe that Wake() writes to, so that a reader waiting in poll() wakes.
    int wakeRead_ = -1, wakeWrite_ = -1;
    // Bytes fetched from the driver past a terminator; they still count as queued.
    std::mutex pendingMutex_;
    std::vector<char> pending_;
    std::size_t pendingStart_ = 0;
    // The line under way; only the reading thread touches it.
    std::string line_;
};

// Opens `path` raw at 57600 baud, 8 data bits, no parity, 1 stop bit, no
// hardware or software flow control, modem lines ignored and left as they are
// on close. The port is this program's alone while open: an advisory lock on
// the device that another instance sees, and exclusive mode against other
// programs (cleared again on close, since a terminal may outlive the open).
// Returns the port, or null with `errorCode` set to the errno of the failure
// (ENOTTY for a path that is not a terminal device, EBUSY for one in use).
std::unique_ptr<SerialPort> OpenSerialPort(const std::string& path, int& errorCode);

// A sentence the operator can act on when opening `path` failed with `errorCode`;
// for a port in use it names the process holding it when that can be found.
std::string OpenFailureReason(const std::string& path, int errorCode);
// "process <pid> (<name>)" of the process holding the lock on `path`; "" when
// none or unknown.
std::string PortHolder(const std::string& path);
// The name of the group that owns the device at `path`; "" when unknown or root's.
std::string DeviceGroup(const std::string& path);
// True for the failures that only the operator can fix by changing permissions.
bool IsPermissionFailure(int errorCode);

}  // namespace serial
