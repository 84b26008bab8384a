// Text pieces of the device protocol: fixed-width data fields, command
// arguments, numbers, and the escaped form used in the recordings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {

// A data field is five characters followed by a one-character separator, so
// field k of a reply sits at characters 6k + 1 to 6k + 5.
inline constexpr int kFieldWidth = 5;
inline constexpr long kFieldMax = 99999;

// "%5ld" of each value (clamped to 0..99999, since the program reads the
// fields as unsigned numbers), joined by ",".
std::string fixedFields(const std::vector<long>& values);

// One received command line taken apart: the letter, whether a ":" follows it,
// and the text after the ":" split at ",".
struct Command {
    char letter = 0;
    bool colon = false;
    std::string_view body;
    std::vector<std::string_view> args;
};
// The line must not be empty. A trailing CR (the "D\r\n" poll) is not part of
// the command.
Command parseCommand(std::string_view line);

// Splits at ","; the empty text has no fields, "a," has two.
std::vector<std::string_view> splitArgs(std::string_view text);

// A whole decimal number with an optional sign and surrounding spaces; none
// for anything else, including an empty text.
std::optional<long> toLong(std::string_view text);
std::optional<double> toDouble(std::string_view text);

// Printable ASCII as it is; backslash, CR, LF, tab and every other byte
// escaped ("\\", "\r", "\n", "\t", "\xHH"), so one line stays one line.
std::string escapeForRecord(std::string_view bytes);

std::string_view trim(std::string_view text);

}  // namespace devsim
