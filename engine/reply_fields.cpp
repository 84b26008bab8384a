/*
 * Finds the part of a reply line that one table entry wants and hands it back as a view, without
 * copying or converting it. The entry's mode, or its prefix flags, picks the layout. The layout
 * gives a start position, and a start beyond the line becomes an empty text. A true result says
 * only that the entry applies to this line; its value may still be empty.
 */
#include "engine/reply_fields.h"

#include "engine/binding.h"
#include "engine/reply.h"

namespace engine {

namespace fields {
namespace {

// The start stays signed and wide until it is checked: a negative one cast straight to size_t
// would be huge and make substr throw.
std::string_view From(std::string_view line, long long start) {
    if (start < 0 || start >= static_cast<long long>(line.size())) return {};
    return line.substr(static_cast<std::size_t>(start));
}

std::string_view Slice(std::string_view line, long long start, long long length) {
    return From(line, start).substr(0, length < 0 ? 0 : static_cast<std::size_t>(length));
}

// Field `index` of the comma-separated text starting at `start`.
std::string_view CommaField(std::string_view line, std::size_t start, int index) {
    std::string_view rest = start <= line.size() ? line.substr(start) : std::string_view();
    for (int k = 0; k < index; ++k) {
        const std::size_t comma = rest.find(',');
        if (comma == std::string_view::npos) return {};
        rest = rest.substr(comma + 1);
    }
    return rest.substr(0, rest.find(','));
}

}  // namespace

bool Extract(std::string_view line, int mode, int index, std::string_view& value) {
    if (index < 0) {
        // A selector never matches "-1"; an offset of -1 is read as the start.
        if (mode == 1) return false;
        if (mode > 2) return false;
        value = line;
        return true;
    }
    const long long i = index;
    if (mode == kFixedFields) {
        value = FixedField(line, static_cast<std::size_t>(index));
        return true;
    }
    if (mode == kCommaFields) {
        value = CommaField(line, 1, index);
        return true;
    }
    // Must come after the comma test, or that mode would count as a width. Mode -6 with index 2
    // starts at 13 and takes 5 characters, as the fixed layout does.
    if (mode < 0) {
        const long long w = -static_cast<long long>(mode);
        value = Slice(line, w * i + 1, w - 1);
        return true;
    }
    if (mode == 1) {
        // With index 3, both "K3,12" and "K312" give "12".
        if (index > 9 || line.size() < 2 || line[1] != static_cast<char>('0' + index)) return false;
        value = From(line, line.size() > 2 && line[2] == ',' ? 3 : 2);
        return true;
    }
    if (mode == 2) {
        value = From(line, i);
        return true;
    }
    return false;
}

bool ExtractPrefixed(std::string_view line, std::string_view prefix, int flags, int index,
                     std::string_view& value) {
    if (prefix.empty() || line.find(prefix) != 1) return false;
    const std::size_t p = prefix.size();
    if (flags & kPrefixOffset) {
        // Counted from the end of the prefix, so index -1 gives its last character.
        value = From(line, 1 + static_cast<long long>(p) + index);
    } else if (flags & kPrefixCommaField) {
        value = index < 0 ? std::string_view() : CommaField(line, 1 + p, index);
        value = value.substr(0, kPrefixedFieldLength);
    } else {
        value = line.substr(1);
    }
    return true;
}

}  // namespace fields

}  // namespace engine
