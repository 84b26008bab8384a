#include "tools/devsim/pty.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace devsim {
namespace {

std::string failure(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::string readLink(const std::string& path) {
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size() - 1);
    if (n < 0) return {};
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// Raw 8N1 at 57600 without flow control: no echo, no line editing, no CR/LF
// translation, bytes passed as they come.
void makeRaw(termios& tio) {
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF | IXANY);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
#ifdef CRTSCTS
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B57600);
    ::cfsetospeed(&tio, B57600);
}

}  // namespace

std::string PtyLink::open() {
    close();
    // Never replace something that is not a link: the path is given on the
    // command line and could name a real file.
    struct stat st {};
    if (::lstat(linkPath_.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
        return linkPath_ + ": exists and is not a symbolic link";

    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) return failure("posix_openpt");
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        const std::string error = failure("grantpt/unlockpt");
        close();
        return error;
    }
    const char* name = ::ptsname(master_);
    if (name == nullptr) {
        const std::string error = failure("ptsname");
        close();
        return error;
    }
    slaveName_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave_ < 0) {
        const std::string error = failure(slaveName_);
        close();
        return error;
    }
    termios tio{};
    if (::tcgetattr(slave_, &tio) == 0) {
        makeRaw(tio);
        ::tcsetattr(slave_, TCSANOW, &tio);
    }
    const int flags = ::fcntl(master_, F_GETFL);
    ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);

    // Point the link at the new terminal in one step, so a reader never finds
    // it missing or half made.
    const std::string temporary = linkPath_ + ".devsim-" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(slaveName_.c_str(), temporary.c_str()) != 0) {
        const std::string error = failure(temporary);
        close();
        return error;
    }
    if (::rename(temporary.c_str(), linkPath_.c_str()) != 0) {
        const std::string error = failure(linkPath_);
        ::unlink(temporary.c_str());
        close();
        return error;
    }
    return {};
}

void PtyLink::close() {
    if (!slaveName_.empty() && readLink(linkPath_) == slaveName_) ::unlink(linkPath_.c_str());
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    slave_ = -1;
    master_ = -1;
    slaveName_.clear();
}

}  // namespace devsim
