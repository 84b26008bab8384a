// A serial port stand-in for the transport: it keeps every line written and
// hands the reader whatever the test put on the wire as the device's replies.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/serial_port.h"

namespace testsupport {

// The line as the device sees it; shared between the test and the port, which
// the transport owns and may destroy first.
struct FakeWire {
    std::mutex mutex;
    std::string input;                 // sent by the "device", not read yet
    std::vector<std::string> written;  // lines that went out whole, LF and all
    std::deque<int> writeResults;      // scripted: <= 0 fails with that code, else succeeds
    int writeAttempts = 0;
    std::atomic<bool> destroyed{false};

    // The lines written so far, each without its LF.
    std::vector<std::string> Lines() {
        std::lock_guard lock(mutex);
        std::vector<std::string> lines;
        for (std::string line : written) {
            if (!line.empty() && line.back() == '\n') line.pop_back();
            lines.push_back(std::move(line));
        }
        return lines;
    }
    void Clear() {
        std::lock_guard lock(mutex);
        written.clear();
    }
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
    using serial::SerialPort::WriteAll;
    int WriteAll(const char* data, std::size_t size,
                 std::chrono::steady_clock::time_point) override {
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

}  // namespace testsupport
