// Shared pieces of the link suites: a pseudo-terminal playing the device and a
// throw-away program folder for the configuration file.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "core/config.h"
#include "link/serial_port.h"
#include "tests/support/program_folder.h"
#include "tests/support/wait.h"

namespace linktest {

using namespace std::chrono_literals;

using testsupport::WaitFor;

// The device end of a pseudo-terminal; the program opens slavePath.
class PtyPair {
  public:
    PtyPair() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        slavePath_ = ::ptsname(master_);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPair() {
        if (master_ >= 0) ::close(master_);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return !slavePath_.empty(); }

    // The device goes away: closing the master side hangs the terminal up.
    void HangUp() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }
    const std::string& slavePath() const { return slavePath_; }

    // What the device sends.
    void Send(std::string_view bytes) {
        std::size_t done = 0;
        WaitFor([&] {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) done += static_cast<std::size_t>(n);
            return done == bytes.size();
        });
    }

    // What the device received, once `count` bytes are there (or the limit passed).
    std::string Receive(std::size_t count) {
        WaitFor([&] {
            Pull();
            return received_.size() >= count;
        });
        return received_;
    }

    // Everything received so far.
    std::string ReceivedNow() {
        Pull();
        return received_;
    }

  private:
    void Pull() {
        char chunk[512];
        for (;;) {
            const ssize_t n = ::read(master_, chunk, sizeof chunk);
            if (n <= 0) return;
            received_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    int master_ = -1;
    std::string slavePath_;
    std::string received_;
};

// A program folder of its own, so the configuration file starts empty.
class TempProgramFolder {
  public:
    TempProgramFolder()
        : folder_(testsupport::TestFolderName("qnl-link-"),
                  testsupport::ProgramFolder::Definitions::None),
          path_(folder_.path().string()) {}

    const std::string& path() const { return path_; }

  private:
    testsupport::ProgramFolder folder_;
    std::string path_;
};

}  // namespace linktest
