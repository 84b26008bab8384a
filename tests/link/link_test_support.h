// Shared pieces of the link suites: a pseudo-terminal playing the device, a
// throw-away program folder for the configuration file, and a scripted port.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/config.h"
#include "link/serial_port.h"

namespace linktest {

using namespace std::chrono_literals;

// Waits for a condition that the code under test makes true by itself; the
// limit only keeps a broken build from hanging.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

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
    TempProgramFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qnl-link-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
        SetProgramFolderOverride(path_);
    }
    ~TempProgramFolder() {
        SetProgramFolderOverride("");
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempProgramFolder(const TempProgramFolder&) = delete;
    TempProgramFolder& operator=(const TempProgramFolder&) = delete;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The line as the scripted port sees it; shared between the test and the port.
struct FakeWire {
    std::mutex mutex;
    std::string input;                 // sent by the "device", not read yet
    std::vector<std::string> written;  // lines that went out whole
    std::deque<int> writeResults;      // scripted: <= 0 fails with that code, else succeeds
    int writeAttempts = 0;
    std::atomic<bool> destroyed{false};
};

class FakePort final : public serial::SerialPort {
  public:
    explicit FakePort(std::shared_ptr<FakeWire> wire) : wire_(std::move(wire)) {}
    ~FakePort() override { wire_->destroyed.store(true); }

    int InQueueLength() override {
        std::lock_guard lock(wire_->mutex);
        return static_cast<int>(wire_->input.size());
    }
    int OutQueueLength() override { return 0; }
    int ReadTerm(char* buffer, int maxCount, int terminator) override {
        std::lock_guard lock(wire_->mutex);
        int count = 0;
        std::size_t used = 0;
        while (used < wire_->input.size() && count < maxCount) {
            const char c = wire_->input[used++];
            if (c == static_cast<char>(terminator)) break;
            buffer[count++] = c;
        }
        wire_->input.erase(0, used);
        return count;
    }
    int WriteAll(const char* data, std::size_t size) override {
        std::lock_guard lock(wire_->mutex);
        ++wire_->writeAttempts;
        if (!wire_->writeResults.empty()) {
            const int scripted = wire_->writeResults.front();
            wire_->writeResults.pop_front();
            if (scripted <= 0) return scripted;
        }
        wire_->written.emplace_back(data, size);
        return static_cast<int>(size);
    }
    void FlushInput() override {
        std::lock_guard lock(wire_->mutex);
        wire_->input.clear();
    }
    void FlushOutput() override {}

  private:
    std::shared_ptr<FakeWire> wire_;
};

}  // namespace linktest
