// Numbers the operator types or pastes, and the text a number field shows:
// the same on every desktop, whatever mark its language writes.
#pragma once

#include <string>
#include <string_view>

namespace core {

// The limits of one number field.
struct NumberField {
    double min = -1e300;  // inclusive
    double max = 1e300;   // inclusive
    // Digits the field shows after the decimal mark: 0 takes whole numbers
    // only; a negative count takes any number of digits.
    int decimals = -1;
};

struct NumberReading {
    bool ok = false;
    double value = 0.0;
    // Why the text was refused, as one sentence for the operator.
    std::string why;
};

// The longest text read as a number: beyond it the text is refused as a
// whole, before any digit is looked at.
constexpr std::size_t kLongestNumberText = 64;

// Reads one number for `field`. Blanks (spaces, tabs, no-break spaces) around
// the number are dropped; then an optional sign, digits and at most one
// decimal mark, which may be "." or "," (whichever the desktop writes, a pasted
// number from a file or another desktop means the same). Nothing is ever a
// thousands separator: a second mark ("1,234.5", "1.234.567") or a blank
// inside refuses the text rather than guessing which mark was meant.
//
// A power of ten ("4.5e1") is refused, not read as 45: every field shows plain
// fixed-point numbers, and a letter in what should be one is far more often a
// slip than an exponent the operator meant. "nan", "inf" and "∞" are no number.
//
// The reading is never changed to fit: a value outside [min, max] is refused,
// not clamped, and digits past the field's decimals are refused unless they
// are zeros ("4.50" is 4.5 in a one-decimal field, "4.56" is refused rather
// than rounded). "-0" is 0.
NumberReading ReadOperatorNumber(std::string_view text, const NumberField& field);

// The text a number field shows: a point as the decimal mark, no grouping,
// `decimals` digits after the point (a negative count: the shortest text that
// reads back as the same value). A value that shows as zero has no sign.
std::string NumberFieldText(double value, int decimals);

}  // namespace core
