#include "link/serial_port.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace serial {

namespace {

using Clock = std::chrono::steady_clock;

// How often a port that has no wake pipe looks whether it is to stop.
constexpr int kNoWakeLookMs = 250;

std::string ErrorText(int errorCode) {
    return std::strerror(errorCode);
}

}  // namespace

PosixSerialPort::PosixSerialPort(int fd) : fd_(fd) {
    int ends[2];
    if (::pipe(ends) != 0) return;  // WaitInput then looks every kNoWakeLookMs
    for (const int end : ends) {
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
    }
    wakeRead_ = ends[0];
    wakeWrite_ = ends[1];
}

PosixSerialPort::~PosixSerialPort() {
    // The terminal may outlive this open (a pseudo-terminal whose other side
    // stays): left exclusive, nobody but root could open it again.
    if (fd_ >= 0) ::ioctl(fd_, TIOCNXCL);
    for (const int d : {fd_, wakeRead_, wakeWrite_})
        if (d >= 0) ::close(d);
}

int PosixSerialPort::WaitInput(std::chrono::milliseconds limit) {
    const int queued = InQueueLength();
    if (queued != 0) return queued;
    // Bytes, a hang-up and a wake all end the wait; a quiet line costs no
    // wake-ups until the limit, and none at all without one.
    pollfd p[2] = {{fd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    // Without its wake pipe a stop could not end an endless wait.
    const int timeout = limit != kNoLimit ? static_cast<int>(limit.count())
                        : wakeRead_ >= 0  ? -1
                                          : kNoWakeLookMs;
    const int r = ::poll(p, wakeRead_ >= 0 ? 2 : 1, timeout);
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

int PosixSerialPort::WaitReady(short events, Clock::time_point deadline, bool wakeable) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return 0;
        pollfd p[2] = {{fd_, events, 0}, {wakeRead_, POLLIN, 0}};
        const nfds_t count = wakeable && wakeRead_ >= 0 ? 2 : 1;
        const int r = ::poll(p, count, static_cast<int>(left.count()));
        if (r > 0) {
            // A hung-up line also reports itself readable, and its reads then
            // return nothing at once: waiting again would spin.
            if ((p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return -EIO;
            // The wake stays in the pipe for the reader's next WaitInput.
            return (p[0].revents & events) != 0 ? 1 : 0;
        }
        if (r == 0) return 0;
        if (errno != EINTR) return -errno;
    }
}

bool PosixSerialPort::TakePending(int maxCount, char terminator) {
    while (pendingStart_ < pending_.size()) {
        const char c = pending_[pendingStart_++];
        if (c == terminator) return true;
        line_.push_back(c);
        if (static_cast<int>(line_.size()) >= maxCount) return true;
    }
    pending_.clear();
    pendingStart_ = 0;
    return false;
}

int PosixSerialPort::ReadTerm(char* buffer, int maxCount, int terminator) {
    if (maxCount <= 0) return 0;
    const auto deadline = Clock::now() + kReadTimeout;
    for (;;) {
        {
            // Bytes are fetched from the driver under the same lock that counts
            // them, so the queue length never misses bytes in transit.
            std::lock_guard lock(pendingMutex_);
            if (TakePending(maxCount, static_cast<char>(terminator))) {
                const int count = static_cast<int>(line_.size());
                line_.copy(buffer, line_.size());
                line_.clear();
                return count;
            }
            char chunk[256];
            const ssize_t got = ::read(fd_, chunk, sizeof chunk);
            if (got > 0) {
                pending_.assign(chunk, chunk + got);
                continue;
            }
            if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                line_.clear();
                return -errno;
            }
        }
        const int ready = WaitReady(POLLIN, deadline, true);
        if (ready < 0) line_.clear();
        if (ready <= 0) return ready;
    }
}

int PosixSerialPort::WriteAll(const char* data, std::size_t size, Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -errno;
        const int ready = WaitReady(POLLOUT, deadline);
        if (ready < 0) return ready;
        if (ready == 0) return -ETIMEDOUT;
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
    // The lock first: a refused open must leave the holder's line untouched.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        errorCode = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return nullptr;
    }
    // Root passes exclusive mode; the lock above still stops another instance.
    ::ioctl(fd, TIOCEXCL);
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

std::string PortHolder(const std::string& path) {
    struct stat device {};
    if (::stat(path.c_str(), &device) != 0) return {};
    // /proc/locks names a lock's file as "<major>:<minor>:<inode>" of the
    // file system that holds it, the numbers in hexadecimal, the inode decimal.
    char key[64];
    std::snprintf(key, sizeof key, "%02x:%02x:%lu", ::major(device.st_dev), ::minor(device.st_dev),
                  static_cast<unsigned long>(device.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        if (line.find("FLOCK") == std::string::npos || line.find("->") != std::string::npos)
            continue;
        std::istringstream fields(line);
        std::string id, kind, mode, access, pid, file;
        fields >> id >> kind >> mode >> access >> pid >> file;
        if (file != key || pid.empty() || pid == "-1") continue;
        std::string name;
        std::getline(std::ifstream("/proc/" + pid + "/comm"), name);
        return "process " + pid + (name.empty() ? "" : " (" + name + ")");
    }
    return {};
}

bool IsPermissionFailure(int errorCode) {
    return errorCode == EACCES || errorCode == EPERM;
}

std::string DeviceGroup(const std::string& path) {
    struct stat device {};
    if (::stat(path.c_str(), &device) != 0) return {};
    // Joining root's group is no advice to give.
    if (device.st_gid == 0) return {};
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(device.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return found->gr_name;
}

std::string OpenFailureReason(const std::string& path, int errorCode) {
    if (IsPermissionFailure(errorCode)) {
        // Distributions differ (dialout, uucp, plugdev, a udev rule's own):
        // the device itself says which group may open it.
        const std::string group = DeviceGroup(path);
        if (group.empty())
            return "no permission for " + path +
                   ": ask whoever administers this computer for access to it";
        return "no permission for " + path + ": it belongs to the group '" + group +
               "'; join it with \"sudo usermod -aG " + group +
               " $USER\", then log out and log in again";
    }
    switch (errorCode) {
        case ENOENT:
            return path + " does not exist";
        case ENOTTY:
            return path + " is not a serial device";
        case EBUSY: {
            const std::string holder = PortHolder(path);
            return path + " is in use by " + (holder.empty() ? "another program" : holder);
        }
        default:
            return "cannot open " + path + ": " + ErrorText(errorCode);
    }
}

}  // namespace serial
