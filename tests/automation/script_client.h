// A script's end of the control socket, as tests drive it: lines out, lines
// in, with a limit on every wait so a broken build cannot hang the suite.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <string>

namespace automationtest {

using namespace std::chrono_literals;

class Script {
  public:
    explicit Script(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Script() {
        if (fd_ >= 0) ::close(fd_);
    }
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    bool Send(const std::string& text) {
        std::size_t sent = 0;
        while (sent < text.size()) {
            const ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // The next line, events included; "" (and `ended`) when the socket closed
    // or nothing came within the limit.
    std::string Line(std::chrono::milliseconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (true) {
            const std::size_t lf = buffer_.find('\n');
            if (lf != std::string::npos) {
                std::string line = buffer_.substr(0, lf);
                buffer_.erase(0, lf + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !Fill(static_cast<int>(left.count()))) return "";
        }
    }
    // The next line that is no event; the events passed keep their order in events().
    std::string Reply(std::chrono::milliseconds limit = 5s) {
        while (true) {
            std::string line = Line(limit);
            if (line.rfind("EVENT ", 0) != 0) return line;
            events_.push_back(std::move(line));
        }
    }
    std::string Ask(const std::string& request, std::chrono::milliseconds limit = 5s) {
        if (!Send(request + "\n")) return "";
        return Reply(limit);
    }
    // The next event, from those already passed or those to come.
    std::string Event(std::chrono::milliseconds limit = 5s) {
        if (!events_.empty()) {
            std::string e = events_.front();
            events_.pop_front();
            return e;
        }
        return Line(limit);
    }
    // True once the other end closed; everything read until then is in `rest`.
    bool Closed(std::string& rest, std::chrono::milliseconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!ended_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            Fill(static_cast<int>(left.count()));
        }
        rest = buffer_;
        return ended_;
    }

  private:
    bool Fill(int ms) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return false;
        char chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            ended_ = true;
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    bool ended_ = false;
    std::string buffer_;
    std::deque<std::string> events_;
};

}  // namespace automationtest
