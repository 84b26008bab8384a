// One writer thread and one reader thread on the ring, as the port's reader and
// the engine's output thread use it: every line must arrive once, whole, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "link/receive_ring.h"

namespace {

// Lengths sweep 1..254 so that records start and end at every kind of place.
std::string LineNumber(int i) {
    const std::size_t length = 1 + static_cast<std::size_t>(i * 37) % 254;
    std::string text = "L" + std::to_string(i) + ":";
    text.resize(std::max(length, text.size()), static_cast<char>('a' + i % 26));
    return text;
}

TEST(RingStressTest, EveryLineArrivesOnceInOrder) {
    constexpr int kLines = 30000;
    serial::ReceiveRing ring;
    std::vector<std::string> received;
    received.reserve(kLines);

    std::atomic<bool> writerDone{false};
    std::thread writer([&] {
        for (int i = 0; i < kLines; ++i) {
            const std::string line = LineNumber(i);
            while (serial::RingStore(ring, line.data(), static_cast<unsigned>(line.size())) < 0)
                std::this_thread::yield();  // full: wait for the reader
        }
        writerDone = true;
    });
    std::thread reader([&] {
        char destination[255];
        while (static_cast<int>(received.size()) < kLines) {
            const int n = serial::RingTake(ring, destination, 254);
            if (n > 0)
                received.emplace_back(destination, static_cast<std::size_t>(n));
            else if (n == 0 && writerDone && ring.readPos.load() == ring.writePos.load())
                break;  // lines went missing: fail below instead of waiting forever
            else if (n == 0)
                std::this_thread::yield();
            else
                break;  // a record longer than the destination: cannot happen here
        }
    });
    writer.join();
    reader.join();

    ASSERT_EQ(received.size(), static_cast<std::size_t>(kLines));
    for (int i = 0; i < kLines; ++i) ASSERT_EQ(received[i], LineNumber(i)) << "line " << i;
    EXPECT_EQ(ring.readPos.load(), ring.writePos.load());
}

}  // namespace
