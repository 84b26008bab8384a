#include "tools/devsim/text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace devsim {

std::string fixedFields(const std::vector<long>& values) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        char field[16];
        // Clamping keeps each field at five characters, so later fields stay in place: 12 and
        // 100000 become "   12,99999", and -3 becomes "    0".
        std::snprintf(field, sizeof field, "%5ld", std::clamp(values[i], 0L, kFieldMax));
        if (i > 0) out += ',';
        out += field;
    }
    return out;
}

// Empty pieces are kept so that positions hold: "1,,3" gives three fields, the middle one empty.
std::vector<std::string_view> splitArgs(std::string_view text) {
    std::vector<std::string_view> out;
    if (text.empty()) return out;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
}

Command parseCommand(std::string_view line) {
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Command c;
    // A line of nothing but CRs ends up here and returns letter 0.
    if (line.empty()) return c;
    c.letter = line[0];
    if (line.size() > 1 && line[1] == ':') {
        c.colon = true;
        c.body = line.substr(2);
    } else {
        c.body = line.substr(1);
    }
    c.args = splitArgs(c.body);
    return c;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

std::optional<long> toLong(std::string_view text) {
    text = trim(text);
    // from_chars accepts a minus sign but no plus.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Rejects trailing characters such as "12x" as well as numbers too large for a long.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> toDouble(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    // strtod needs a terminating NUL, which a view does not promise.
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

std::string escapeForRecord(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        // char may be signed; without the cast a byte like 0xE9 would turn negative and print as
        // more than two hex digits.
        const auto b = static_cast<unsigned char>(ch);
        switch (b) {
            case '\\':
                // Doubled so that a backslash followed by r in the data differs from an escaped
                // CR.
                out += "\\\\";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (b >= 0x20 && b < 0x7F) {
                    out += ch;
                } else {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", b);
                    out += hex;
                }
        }
    }
    return out;
}

}  // namespace devsim
