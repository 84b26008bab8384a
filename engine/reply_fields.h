// Where a reply line holds the value for an OUT entry: fixed fields, comma
// fields, a selector digit, an offset, or a text after a reply prefix.
#pragma once

#include <string_view>

namespace engine {

namespace fields {

// The fixed-field layout of an OUT entry's mode (the data line's, engine/reply.h).
inline constexpr int kFixedFields = 0;
// The comma-field layout of an OUT entry's mode.
inline constexpr int kCommaFields = -100;
// Longest value taken from the comma fields after a prefix.
inline constexpr std::size_t kPrefixedFieldLength = 19;

// The value text of an entry with `mode` and `index`; false when the entry
// takes nothing from this line. The text is a view into `line`.
bool Extract(std::string_view line, int mode, int index, std::string_view& value);
// The same for an extended reply name: false unless the line holds `prefix`
// starting at position 1 (and nowhere before).
bool ExtractPrefixed(std::string_view line, std::string_view prefix, int flags, int index,
                     std::string_view& value);

}  // namespace fields

}  // namespace engine
