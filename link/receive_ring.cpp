/*
 * Moves length-prefixed lines from one writing thread to one reading thread through a circular
 * byte array. RingStore writes a length byte and the text, then publishes writePos; RingTake
 * checks the record against both positions, copies it out and publishes readPos, which gives the
 * space back. Equal positions mean empty. RingPeekAt rereads a slot without moving anything.
 * Malformed records go to ReportRingProblem, which shares its error sink with ReportLinkProblem.
 */
#include "link/receive_ring.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>

#include "core/config.h"
#include "core/helpers.h"
#include "link/link.h"

namespace serial {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// Takes off one ring length at most, so it holds for positions 0 to 7999: 3999 stays, 4000 becomes
// 0.
int Wrap(int pos) {
    return pos >= kRingSize ? pos - kRingSize : pos;
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::mutex sinkMutex;
std::function<void(const std::string&)> errorSink;

void ReportError(const std::string& text) {
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard lock(sinkMutex);
        // The copy is called outside the lock, so a sink may itself report or replace the sink
        // without deadlock.
        sink = errorSink;
    }
    if (sink) sink(text);
}

// The log module's time stamp: "14:05:09.25 14/12/2020".
std::string TimeStamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t secs = system_clock::to_time_t(now);
    // Milliseconds within the second, cut to two digits: 257 gives 25.
    const auto hundredths = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000 / 10;
    std::tm local{};
    localtime_r(&secs, &local);
    char text[40];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%02d %02d/%02d/%04d", local.tm_hour,
                  local.tm_min, local.tm_sec, static_cast<int>(hundredths), local.tm_mday,
                  local.tm_mon + 1, local.tm_year + 1900);
    return text;
}

void CopyOut(const ReceiveRing& record, int from, int count, char* destination) {
    for (int i = 0; i < count; ++i) destination[i] = record.ring[Wrap(from + i)].load(kRelaxed);
}

}  // namespace

// Unlike ring problems, these are passed on whether or not capture is enabled.
void ReportLinkProblem(const std::string& text) {
    ReportError(text);
}

// An empty function silences reports. A call already under way on another thread may still finish
// in the old sink.
void SetErrorSink(std::function<void(const std::string&)> sink) {
    std::lock_guard lock(sinkMutex);
    errorSink = std::move(sink);
}

void InitReceiveRing(ReceiveRing& record) {
    record.readPos.store(0);
    record.writePos.store(0);
    // ReportRingProblem stops its dump at the first zero byte, so cleared bytes mark where the
    // ring was never written.
    for (auto& byte : record.ring) byte.store(0, kRelaxed);
    record.captureName.clear();
    const std::string enabled = core::ReadIniString("DEBUG", "WRITE_CYCLE", "0");
    record.captureEnabled = static_cast<int>(std::strtol(enabled.c_str(), nullptr, 10));
}

int RingStore(ReceiveRing& record, const char* bytes, unsigned length) {
    // A length of 256 becomes 0 and is refused; 300 stores the first 44 bytes.
    const int n = static_cast<int>(length & 0xFFu);
    // A zero length byte would read back as a record with no text: refuse it.
    if (n == 0 || bytes == nullptr) return -1;
    const int w = Wrap(record.writePos.load(kRelaxed));
    // Pairs with the release in RingTake: the space counted as free has already been copied out.
    const int r = Wrap(record.readPos.load(std::memory_order_acquire));
    // The write position may never catch up with unread data, else a full ring
    // would look empty.
    if (r != w && n + 1 >= (r - w + kRingSize) % kRingSize) return -1;
    record.ring[w].store(static_cast<char>(n), kRelaxed);
    for (int i = 0; i < n; ++i) record.ring[Wrap(w + 1 + i)].store(bytes[i], kRelaxed);
    // Published last, so a reader that sees the new position also sees the length byte and the
    // text.
    record.writePos.store(Wrap(w + 1 + n), std::memory_order_release);
    RingWakeWaiters(record);
    return w;
}

void RingWakeWaiters(ReceiveRing& record) {
    // Taking the lock once orders this wake after a waiter's look at the positions.
    { std::lock_guard lock(record.waitMutex); }
    record.stored.notify_all();
}

bool RingWaitForRecord(ReceiveRing& record, const std::function<bool()>& stop) {
    auto holdsRecord = [&record] {
        return Wrap(record.readPos.load(kRelaxed)) !=
               Wrap(record.writePos.load(std::memory_order_acquire));
    };
    std::unique_lock lock(record.waitMutex);
    record.stored.wait(lock, [&] { return holdsRecord() || (stop && stop()); });
    // Asked again because `stop` may have ended the wait; a record that is there still counts.
    return holdsRecord();
}

int RingTake(ReceiveRing& record, char* destination, int destinationSize) {
    const int r = Wrap(record.readPos.load(kRelaxed));
    const int w = Wrap(record.writePos.load(std::memory_order_acquire));
    if (r == w) return 0;
    // Lengths above 127 would come out negative through a signed char.
    const int n = static_cast<unsigned char>(record.ring[r].load(kRelaxed));
    if (destination == nullptr || n > destinationSize) return -n;

    // Kind 0 is a real problem, so -1 stands for none.
    int problem = -1;
    int next = 0;
    if (r + 1 + n <= kRingSize) {
        // With r above w the written data runs to the end of the ring, so a record that does not
        // wrap cannot pass it.
        if (r < w && r + 1 + n > w) {
            problem = kProblemPastWritten;
        } else {
            CopyOut(record, r + 1, n, destination);
            next = Wrap(r + 1 + n);
        }
    } else {
        // With r = 3990 and n = 20, nine bytes lie at 3991 to 3999 and eleven at 0 to 10, so the
        // next record starts at 11.
        const int first = kRingSize - 1 - r;
        const int rest = n - first;
        if (w > r) {
            problem = kProblemWrapFirstPart;
        } else if (rest > w) {
            problem = kProblemWrapRest;
        } else {
            CopyOut(record, r + 1, n, destination);
            next = rest;
        }
    }
    // The length is tested first, since a zero-length record copies nothing and destination[0]
    // would be stale.
    if (problem < 0 && (n == 0 || !IsLetter(destination[0]))) problem = kProblemNotALetter;

    if (problem >= 0) {
        // Comes before readPos moves, so the capture shows the positions at which the problem was
        // found.
        ReportRingProblem(record, problem);
        // A record whose positions do not add up leaves nothing after it to
        // trust, so everything unread goes. A whole record that merely does
        // not start with a letter is a line of noise from the wire: it goes
        // alone, and the replies stored behind it are still read.
        const int resume = problem == kProblemNotALetter
                               ? next
                               : Wrap(record.writePos.load(std::memory_order_acquire));
        record.readPos.store(resume, std::memory_order_release);
        destination[0] = '\0';
        return 0;
    }
    destination[n] = '\0';
    record.readPos.store(next, std::memory_order_release);
    return n;
}

int RingPeekAt(ReceiveRing& record, char* destination, int slot, int length) {
    if (slot == kRingSize) slot = 0;
    if (destination == nullptr || slot < 0 || slot >= kRingSize) return 0;
    const int n = static_cast<unsigned char>(record.ring[slot].load(std::memory_order_acquire));
    // Checked before copying, so the caller's `length` bounds the copy; the destination needs
    // length + 1 bytes.
    if (n != length) return -1;
    // Acquire loads keep the copy ahead of the second look at the length byte,
    // which tells whether the writer reused the slot meanwhile.
    for (int i = 0; i < n; ++i)
        destination[i] = record.ring[Wrap(slot + 1 + i)].load(std::memory_order_acquire);
    destination[n] = '\0';
    // On this 0 the destination may hold a mix of old and new bytes and must not be used.
    if (static_cast<unsigned char>(record.ring[slot].load(kRelaxed)) != n) return 0;
    return n;
}

void ReportRingProblem(ReceiveRing& record, int kind) {
    // With capture off, neither the file nor the error sink gets anything.
    if (record.captureEnabled == 0) return;
    // The name is kept, so later problems append to the same file until InitReceiveRing clears it.
    if (record.captureName.empty()) {
        char name[64];
        std::snprintf(name, sizeof name, "%lf.csv", core::NowSince1900());
        record.captureName = core::DataFolder() + "/" + name;
    }
    char problem[96];
    std::snprintf(problem, sizeof problem, "500,%d-Read=%d;Write=%d\r\n", kind,
                  record.readPos.load(kRelaxed), record.writePos.load(kRelaxed));

    // Starts at position 0, not at readPos, and includes the length bytes as raw characters.
    std::string ringText;
    for (const auto& byte : record.ring) {
        const char c = byte.load(kRelaxed);
        if (c == '\0') break;
        ringText.push_back(c);
    }

    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(record.captureName).parent_path(),
                                        ignored);
    // If the file cannot be opened the capture is skipped, but the sink is still told.
    if (std::FILE* f = std::fopen(record.captureName.c_str(), "ab")) {
        const std::string text =
            TimeStamp() + ",*****Begin Run****\r\n" + problem + "\r\n" + ringText + "\r\n";
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    ReportError(problem);
}

}  // namespace serial
