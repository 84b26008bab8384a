/*
 * Turns operator text into a number within a field's limits, and a number back into the text a
 * field shows. Reading trims the blanks, then scans once, building a plain copy for
 * std::from_chars and only noting what is wrong; the refusals are decided after the scan in a
 * fixed order, so the most basic problem is the one reported. The range is tested last, and its
 * messages print the limit through NumberFieldText. No state is kept between calls.
 */
#include "core/number_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace core {

namespace {

// Compared by hand because std::isdigit is undefined for the negative char values that UTF-8 bytes
// can have.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Length of the blank at the start of `text`: ASCII space or tab, or the
// UTF-8 no-break spaces (U+00A0, U+202F) that pasted numbers carry.
std::size_t BlankAt(std::string_view text) {
    if (text.empty()) return 0;
    if (text[0] == ' ' || text[0] == '\t') return 1;
    // On a shorter text substr returns what there is, so the comparison fails without reading past
    // the end.
    if (text.substr(0, 2) == "\xC2\xA0") return 2;
    if (text.substr(0, 3) == "\xE2\x80\xAF") return 3;
    return 0;
}

std::size_t BlankBefore(std::string_view text) {
    if (text.empty()) return 0;
    const char last = text.back();
    if (last == ' ' || last == '\t') return 1;
    // The size test must come first: sizes are unsigned, so size() - 2 on a one-byte text would
    // wrap round and make substr throw.
    if (text.size() >= 2 && text.substr(text.size() - 2) == "\xC2\xA0") return 2;
    if (text.size() >= 3 && text.substr(text.size() - 3) == "\xE2\x80\xAF") return 3;
    return 0;
}

std::string_view Trimmed(std::string_view text) {
    for (std::size_t n = BlankAt(text); n > 0; n = BlankAt(text)) text.remove_prefix(n);
    for (std::size_t n = BlankBefore(text); n > 0; n = BlankBefore(text)) text.remove_suffix(n);
    return text;
}

NumberReading Refused(std::string why) {
    NumberReading r;
    r.why = std::move(why);
    return r;
}

}  // namespace

NumberReading ReadOperatorNumber(std::string_view text, const NumberField& field) {
    if (text.size() > kLongestNumberText) return Refused("Too long to be a number.");
    const std::string_view t = Trimmed(text);
    if (t.empty()) return Refused("Empty: type a number.");

    // sign, whole digits, mark, fraction digits; the mark stands for the point.
    std::string plain;
    std::size_t i = 0;
    if (t[i] == '+' || t[i] == '-') {
        // A plus sign is dropped because std::from_chars accepts only a minus.
        if (t[i] == '-') plain += '-';
        ++i;
    }
    int marks = 0, digits = 0, fraction = 0, extraFraction = 0;
    bool blankInside = false, other = false, exponent = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (IsDigit(c)) {
            ++digits;
            if (marks == 0) {
                plain += c;
                continue;
            }
            ++fraction;
            // Digits past the field's decimals are kept only as zeros.
            if (field.decimals >= 0 && fraction > field.decimals) {
                // With one decimal, "4.56" counts its 6 here and is refused below, while "4.50"
                // leaves plain as "4.5".
                if (c != '0') ++extraFraction;
                continue;
            }
            plain += c;
        } else if (c == '.' || c == ',') {
            // Both marks are written as a point, the only one from_chars reads; a second mark is
            // counted but not copied.
            if (++marks == 1) plain += '.';
        } else if (BlankAt(t.substr(i)) > 0) {
            blankInside = true;
        } else if ((c == 'e' || c == 'E') && digits > 0) {
            exponent = true;
        } else {
            other = true;
        }
    }
    if (other || digits == 0) {
        return Refused("Not a number: type digits, with \".\" or \",\" as the decimal mark.");
    }
    // Tested before the fraction count, since digits after the "e" were counted as fraction digits
    // too: "4.5e1" in a one-decimal field would otherwise be blamed on its decimals.
    if (exponent) return Refused("Type the number in full: a power of ten (\"e\") is not taken.");
    if (marks > 1 || blankInside) {
        return Refused("One decimal mark at most (\".\" or \",\"), and no thousands separator.");
    }
    if (extraFraction > 0) {
        if (field.decimals == 0) return Refused("This field takes whole numbers only.");
        return Refused("This field takes " + std::to_string(field.decimals) + " digit" +
                       (field.decimals == 1 ? "" : "s") + " after the decimal mark.");
    }

    double value = 0.0;
    const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (ec != std::errc() || end != plain.data() + plain.size() || !std::isfinite(value))
        return Refused("Not a number this field can hold.");
    if (value == 0.0) value = 0.0;  // "-0" is 0
    if (value < field.min)
        return Refused("Below the lowest value, " + NumberFieldText(field.min, field.decimals) +
                       ".");
    if (value > field.max)
        return Refused("Above the highest value, " + NumberFieldText(field.max, field.decimals) +
                       ".");
    NumberReading r;
    r.ok = true;
    r.value = value;
    return r;
}

std::string NumberFieldText(double value, int decimals) {
    if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    // Enough for the longest case: the largest negative double with 17 decimals takes 1 + 309 + 1
    // + 17 = 328 characters.
    char buffer[400];
    const auto [end, ec] =
        decimals < 0
            ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
            : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                            decimals > 17 ? 17 : decimals);
    if (ec != std::errc()) return {};
    std::string text(buffer, end);
    // "-0.0" for a value that rounds to nothing says more than the value has.
    if (!text.empty() && text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);
    return text;
}

}  // namespace core
