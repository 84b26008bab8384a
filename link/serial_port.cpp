#include "link/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace serial {

namespace {

using Clock = std::chrono::steady_clock;

std::string ErrorText(int errorCode) {
    return std::strerror(errorCode);
}

}  // namespace

PosixSerialPort::PosixSerialPort(int fd) : fd_(fd) {
    int ends[2];
    if (::pipe(ends) != 0) return;  // WaitInput then waits its full limit
    for (const int end : ends) {
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
    }
    wakeRead_ = ends[0];
    wakeWrite_ = ends[1];
}

PosixSerialPort::~PosixSerialPort() {
    for (const int d : {fd_, wakeRead_, wakeWrite_})
        if (d >= 0) ::close(d);
}

int PosixSerialPort::WaitInput(std::chrono::milliseconds limit) {
    const int queued = InQueueLength();
    if (queued != 0) return queued;
    // Bytes, a hang-up and a wake all end the wait; a quiet line costs no
    // wake-ups until the limit.
    pollfd p[2] = {{fd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    const int r = ::poll(p, wakeRead_ >= 0 ? 2 : 1, static_cast<int>(limit.count()));
    if (r < 0 && errno != EINTR) return -errno;
    if (r > 0 && (p[1].revents & POLLIN) != 0) {
        char drained[64];
        while (::read(wakeRead_, drained, sizeof drained) > 0) {
        }
    }
    return InQueueLength();
}

void PosixSerialPort::Wake() {
    if (wakeWrite_ < 0) return;
    // Nothing to do when it fails: a full pipe already holds a wake.
    const ssize_t written = ::write(wakeWrite_, "w", 1);
    (void)written;
}

int PosixSerialPort::InQueueLength() {
    std::lock_guard lock(pendingMutex_);
    int waiting = 0;
    // A hung-up terminal fails this with EIO.
    if (::ioctl(fd_, FIONREAD, &waiting) != 0) return -errno;
    waiting += static_cast<int>(pending_.size() - pendingStart_);
    // A pseudo-terminal whose other side just closed can still answer 0 here
    // for a moment; only poll tells it apart from a quiet line then.
    if (waiting == 0) return HangUpState();
    return waiting;
}

int PosixSerialPort::HangUpState() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return -EIO;
    return 0;
}

int PosixSerialPort::OutQueueLength() {
    int waiting = 0;
    if (::ioctl(fd_, TIOCOUTQ, &waiting) != 0) return -errno;
    return waiting;
}

int PosixSerialPort::WaitReady(short events, Clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return 0;
        pollfd p{fd_, events, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r > 0) {
            // A hung-up line also reports itself readable, and its reads then
            // return nothing at once: waiting again would spin.
            if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return -EIO;
            return (p.revents & events) != 0 ? 1 : 0;
        }
        if (r == 0) return 0;
        if (errno != EINTR) return -errno;
    }
}

int PosixSerialPort::ReadTerm(char* buffer, int maxCount, int terminator) {
    if (maxCount <= 0) return 0;
    const auto deadline = Clock::now() + kReadTimeout;
    const char term = static_cast<char>(terminator);
    int count = 0;
    for (;;) {
        {
            // Bytes are fetched from the driver under the same lock that counts
            // them, so the queue length never misses bytes in transit.
            std::lock_guard lock(pendingMutex_);
            while (pendingStart_ < pending_.size()) {
                const char c = pending_[pendingStart_++];
                if (c == term) return count;
                buffer[count++] = c;
                if (count == maxCount) return count;
            }
            pending_.clear();
            pendingStart_ = 0;
            char chunk[256];
            const ssize_t got = ::read(fd_, chunk, sizeof chunk);
            if (got > 0) {
                pending_.assign(chunk, chunk + got);
                continue;
            }
            if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                const int err = errno;
                return count > 0 ? count : -err;
            }
        }
        const int ready = WaitReady(POLLIN, deadline);
        if (ready < 0) return count > 0 ? count : ready;
        if (ready == 0) return count;
    }
}

int PosixSerialPort::WriteAll(const char* data, std::size_t size) {
    const auto deadline = Clock::now() + kWriteTimeout;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            const int err = errno;
            return done > 0 ? static_cast<int>(done) : -err;
        }
        const int ready = WaitReady(POLLOUT, deadline);
        if (ready <= 0) {
            if (done > 0) return static_cast<int>(done);
            return ready < 0 ? ready : -ETIMEDOUT;
        }
    }
    return static_cast<int>(done);
}

void PosixSerialPort::FlushInput() {
    std::lock_guard lock(pendingMutex_);
    ::tcflush(fd_, TCIFLUSH);
    pending_.clear();
    pendingStart_ = 0;
}

void PosixSerialPort::FlushOutput() {
    ::tcflush(fd_, TCOFLUSH);
}

std::unique_ptr<SerialPort> OpenSerialPort(const std::string& path, int& errorCode) {
    errorCode = 0;
    // Non-blocking so that a port whose modem lines are down cannot hang the
    // open; reads and writes wait with poll() instead.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        errorCode = errno;
        return nullptr;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        errorCode = errno;
        ::close(fd);
        return nullptr;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B57600);
    ::cfsetospeed(&tio, B57600);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        errorCode = errno;
        ::close(fd);
        return nullptr;
    }
    ::tcflush(fd, TCIOFLUSH);
    return std::make_unique<PosixSerialPort>(fd);
}

bool IsPermissionFailure(int errorCode) {
    return errorCode == EACCES || errorCode == EPERM;
}

std::string OpenFailureReason(const std::string& path, int errorCode) {
    if (IsPermissionFailure(errorCode))
        return "no permission for " + path +
               ": add your user to the 'dialout' group and log in again";
    switch (errorCode) {
        case ENOENT:
            return path + " does not exist";
        case ENOTTY:
            return path + " is not a serial device";
        case EBUSY:
            return path + " is in use by another program";
        default:
            return "cannot open " + path + ": " + ErrorText(errorCode);
    }
}

}  // namespace serial
