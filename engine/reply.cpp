#include "engine/reply.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/engine.h"

namespace engine {

static_assert(kMostFixedFields <= 64, "one bit per field in Reply::numeric_");

namespace {

std::size_t SkipBlanks(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    return i;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A character that makes digits before it a fraction, an exponent or part of a word.
bool GoesOnANumber(char c) {
    return c == '.' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string_view FixedField(std::string_view line, std::size_t index) {
    const std::size_t from = kFixedFieldWidth * index + 1;
    if (index >= line.size() || from >= line.size()) return {};
    return line.substr(from, kFixedFieldWidth - 1);
}

std::optional<double> ReadReplyNumber(std::string_view text) {
    if (!StartsWithDecimalNumber(text)) return std::nullopt;
    std::size_t i = SkipBlanks(text);
    // The conversion takes a minus sign but no plus.
    if (text[i] == '+') ++i;
    const char* const first = text.data() + i;
    const char* const last = text.data() + text.size();
    double value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec == std::errc::result_out_of_range) {
        // Too small gives 0 as the C library reads it, too large infinity.
        value = std::strtod(std::string(first, last).c_str(), nullptr);
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<double> ReadFieldNumber(std::string_view field) {
    std::size_t i = SkipBlanks(field);
    if (i < field.size() && field[i] == '-') return std::nullopt;
    // Whole numbers, what devices send, are read without the general
    // conversion: digits that end the field or are followed by a character
    // that cannot go on a number (a comma, a blank). A field is five
    // characters, so the value is exact.
    if (field.size() <= kFixedFieldWidth - 1) {
        if (i < field.size() && field[i] == '+') ++i;
        std::size_t j = i;
        int value = 0;
        for (; j < field.size() && IsDigit(field[j]); ++j) value = value * 10 + (field[j] - '0');
        if (j > i && (j == field.size() || !GoesOnANumber(field[j]))) return value;
    }
    return ReadReplyNumber(field);
}

Reply::Reply(std::string_view line) : line_(line) {
    count_ = line.size() > 1 ? (line.size() - 1 + kFixedFieldWidth - 1) / kFixedFieldWidth : 0;
}

ReplyField Reply::field(std::size_t index) const {
    ReplyField f{FixedField(line_, index), std::nullopt};
    if (index >= count_) return f;
    if (index >= kMostFixedFields) {
        // Only a caller's own line is longer than a ring record.
        f.number = ReadFieldNumber(f.text);
        return f;
    }
    const std::uint64_t bit = std::uint64_t{1} << index;
    if (!(read_ & bit)) {
        if (const auto n = ReadFieldNumber(f.text)) {
            numbers_[index] = *n;
            numeric_ |= bit;
        }
        read_ |= bit;
    }
    if (numeric_ & bit) f.number = numbers_[index];
    return f;
}

}  // namespace engine
