// Drives the receive ring with arbitrary sequences of writes and reads and
// checks it against a plain queue of the lines it accepted.
//
// Input bytes, taken in pairs (op, arg):
//   op < 0x80: write a line of `arg` bytes (low 8 bits, 0 must be refused); bit 0
//              of op puts a digit first, and the read that meets it drops that
//              line alone
//   op >= 0x80: read into a destination of `arg` bytes, or without one when op is 0xFF
//   after every step the last stored record is read again at its slot.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "link/receive_ring.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

std::string MakeLine(int length, bool digitFirst, int serial) {
    std::string line(static_cast<std::size_t>(length), 'a');
    for (int i = 0; i < length; ++i) line[i] = static_cast<char>('a' + (serial + i) % 26);
    if (length > 0) line[0] = digitFirst ? '7' : 'Q';
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static serial::ReceiveRing ring;
    ring.readPos = 0;
    ring.writePos = 0;
    ring.captureEnabled = 0;

    std::deque<std::string> unread;  // what the ring must hand out, in order
    int used = 0;                    // bytes of unread records
    int lastSlot = -1;
    std::string lastLine;
    std::vector<char> destination(257);

    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const int op = data[i];
        const int arg = data[i + 1];
        if (op < 0x80) {
            const std::string line = MakeLine(arg, op & 1, static_cast<int>(i));
            const int slot = serial::RingStore(ring, line.data(), static_cast<unsigned>(arg));
            const bool fits = arg > 0 && (used == 0 || arg + 1 < serial::kRingSize - used);
            Check((slot >= 0) == fits);
            if (slot >= 0) {
                Check(slot < serial::kRingSize);
                unread.push_back(line);
                used += arg + 1;
                lastSlot = slot;
                lastLine = line;
            }
        } else {
            char* dest = op == 0xFF ? nullptr : destination.data();
            const int n = serial::RingTake(ring, dest, arg);
            if (unread.empty()) {
                Check(n == 0);
            } else {
                const std::string& next = unread.front();
                const int length = static_cast<int>(next.size());
                if (dest == nullptr || length > arg) {
                    Check(n == -length);
                } else if (next[0] == '7') {
                    Check(n == 0 && dest[0] == '\0');
                    used -= length + 1;
                    unread.pop_front();
                } else {
                    Check(n == length && std::string(dest, static_cast<std::size_t>(n)) == next &&
                          dest[n] == '\0');
                    used -= length + 1;
                    unread.pop_front();
                }
            }
            Check(unread.empty() == (ring.readPos.load() == ring.writePos.load()));
        }
        if (lastSlot >= 0 && !unread.empty() && unread.back() == lastLine) {
            const int length = static_cast<int>(lastLine.size());
            Check(serial::RingPeekAt(ring, destination.data(), lastSlot, length) == length);
            Check(std::string(destination.data(), static_cast<std::size_t>(length)) == lastLine);
        }
    }
    return 0;
}
