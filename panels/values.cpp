// Value conversions between the control types.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "panels/internal.h"

namespace tk::detail {

// Tries text, then integer, and takes what is left as a double. Precision matters for doubles
// alone: a negative one prints up to 15 significant digits, so 0.1 gives "0.1", while 2 turns
// 3.14159 into "3.14".
std::string ValueToText(const Value& v, int precision) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* i = std::get_if<long long>(&v)) return std::to_string(*i);
    const double d = std::get<double>(v);
    char buf[64];
    if (precision >= 0)
        std::snprintf(buf, sizeof buf, "%.*f", std::min(precision, 15), d);
    else
        std::snprintf(buf, sizeof buf, "%.15g", d);
    return buf;
}

// Doubles are rounded but text is cut at its first non-digit: 12.7 gives 13, "12.7" gives 12, and
// "abc" gives 0.
long long ValueToInt(const Value& v) {
    if (const auto* i = std::get_if<long long>(&v)) return *i;
    if (const auto* d = std::get_if<double>(&v)) {
        if (!std::isfinite(*d)) return 0;
        const double r = std::round(*d);
        // Casting a double beyond the range of long long is undefined, so values are caught just
        // inside 2^63 (about 9.22e18) before the cast.
        if (r >= 9.2e18) return std::numeric_limits<long long>::max();
        if (r <= -9.2e18) return std::numeric_limits<long long>::min();
        return static_cast<long long>(r);
    }
    return std::strtoll(std::get<std::string>(v).c_str(), nullptr, 10);
}

double ValueToDouble(const Value& v) {
    if (const auto* i = std::get_if<long long>(&v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    return std::strtod(std::get<std::string>(v).c_str(), nullptr);
}

namespace {

long long ClampInt(long long v, long long lo, long long hi) { return std::clamp(v, lo, hi); }

bool IsOnOff(Kind k) {
    return k == Kind::CheckBox || k == Kind::ToggleButton || k == Kind::BinarySwitch ||
           k == Kind::Led;
}

}  // namespace

Value Coerce(const ControlState& c, const Value& v) {
    // On/off kinds ignore the type and range: -3 becomes 1, while 0.4 rounds to 0 first and stays
    // 0.
    if (IsOnOff(c.kind)) return ValueToInt(v) != 0 ? 1LL : 0LL;
    switch (c.type) {
        case ValueType::Text:
            return ValueToText(v, c.precision);
        case ValueType::Float:
        case ValueType::Double: {
            double d = ValueToDouble(v);
            // Needs min <= max, as std::clamp does. Narrowing to float comes last, so the stored
            // value is one a float can hold.
            if (c.hasRange) d = std::clamp(d, c.min, c.max);
            if (c.type == ValueType::Float) d = static_cast<double>(static_cast<float>(d));
            return d;
        }
        case ValueType::UShort: {
            // The type's limits apply before the control's: 70000 becomes 65535, then 100 under a
            // range of 0 to 100.
            long long i = ClampInt(ValueToInt(v), 0, 0xFFFF);
            if (c.hasRange)
                i = ClampInt(i, static_cast<long long>(c.min), static_cast<long long>(c.max));
            return i;
        }
        case ValueType::UInt: {
            long long i = ClampInt(ValueToInt(v), 0, 0xFFFFFFFFLL);
            if (c.hasRange)
                i = ClampInt(i, static_cast<long long>(c.min), static_cast<long long>(c.max));
            return i;
        }
        case ValueType::Int:
        case ValueType::None: {
            long long i = ClampInt(ValueToInt(v), std::numeric_limits<int>::min(),
                                   std::numeric_limits<int>::max());
            // Rounding the bounds inwards keeps the result inside a fractional range: 0.5 to 9.5
            // admits 1 to 9.
            if (c.hasRange)
                i = ClampInt(i, static_cast<long long>(std::ceil(c.min)),
                             static_cast<long long>(std::floor(c.max)));
            return i;
        }
    }
    return v;
}

}  // namespace tk::detail
