// Control values to command text and reply text to control values.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <variant>

#include "core/helpers.h"
#include "engine/internal.h"

namespace engine {

namespace {

using tk::ValueType;

ValueType TypeOf(int panel, int control) {
    return static_cast<ValueType>(tk::GetCtrlAttrInt(panel, control, tk::Attr::DataType));
}

bool IsIntegerType(ValueType t) {
    return t == ValueType::Int || t == ValueType::UShort || t == ValueType::UInt;
}

// Float to int the way a C cast truncates, without undefined results.
int TruncToInt(double v) {
    // NaN fails both range comparisons below, so it needs its own test before it can reach the
    // cast.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

// The device's power range is 12-bit; a "P" control with another maximum is
// scaled to it. A control without a maximum has nothing to scale by.
bool PowerScaleBy(int panel, int control, int& maximum) {
    maximum = GetAttributeInt(panel, control, tk::Attr::MaxValue);
    // Zero or a negative maximum is refused because callers divide by it; 4095 already matches the
    // device range.
    return maximum != 4095 && maximum > 0;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// Accepts leading blanks, a sign, digits with an optional point, and an exponent, then checks what
// follows. "12 mA", ".5" and "5." pass; "12mA" and "1.2.3" do not.
bool StartsWithDecimalNumber(std::string_view t) {
    std::size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t digits = 0;
    for (; i < t.size() && IsDigit(t[i]); ++i) ++digits;
    if (i < t.size() && t[i] == '.')
        for (++i; i < t.size() && IsDigit(t[i]); ++i) ++digits;
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
        // The exponent is consumed only when a digit follows. In "3e+" the position stays on the
        // 'e', and the letter test at the end rejects the text.
        if (j < t.size() && IsDigit(t[j])) {
            for (i = j; i < t.size() && IsDigit(t[i]); ++i) {
            }
        }
    }
    if (i == t.size()) return true;
    const char next = t[i];
    return !(IsDigit(next) || next == '.' || next == '_' || (next >= 'a' && next <= 'z') ||
             (next >= 'A' && next <= 'Z'));
}

std::string NameOf(int panel, int control) {
    return tk::GetCtrlConstantName(panel, control);
}

bool IsRealType(int panel, int control) {
    const ValueType t = TypeOf(panel, control);
    return t == ValueType::Float || t == ValueType::Double;
}

// Returns the status of the control read, or 0 where nothing is read. For 'D' and 'F' the text is
// written whatever that status is, so callers must check it.
int ControlValueText(int panel, int index, const CommandEntry& entry, std::string& text) {
    if (index < 0 || index >= kIndexes) return tk::kErrBadIndex;
    const auto i = static_cast<std::size_t>(index);
    const int c = entry.ctrl[i];
    const double s = entry.scale[i];
    // An explicit factor takes precedence over the built-in scaling for 'P' and 'I'.
    const bool factor = engine::HasFactor(s);
    int m = 0;
    switch (entry.kind[i]) {
        case 'D': {
            int v = 0;
            const int r = tk::GetCtrlVal(panel, c, v);
            if (factor) {
                v = TruncToInt(s * v);
            } else if (entry.letter == 'P' && PowerScaleBy(panel, c, m)) {
                // Truncates: 50 with a maximum of 100 gives 2047.5, sent as 2047. Narrowing to
                // float first can lift a quotient just below a whole number, so 2046.99999 becomes
                // 2047.
                v = TruncToInt(static_cast<float>(v * 4095.0 / m));
            } else if (entry.letter == 'I') {
                v = TruncToInt(static_cast<float>(v * 1023.0 / 100.0));
            }
            text = std::to_string(v);
            return r;
        }
        case 'F': {
            float x = 0;
            const int r = tk::GetCtrlVal(panel, c, x);
            if (factor) {
                x = static_cast<float>(s * x);
            } else if (entry.letter == 'P' && PowerScaleBy(panel, c, m)) {
                x = static_cast<float>(x * 4095.0 / m);
            } else if (entry.letter == 'I') {
                x = static_cast<float>(x * 1023.0 / 100.0);
            }
            // Rounds where 'D' truncates: the same 2047.5 becomes 2048 here.
            text = std::to_string(core::RoundFloatToInt(x));
            return r;
        }
        case 'S':
            return tk::GetCtrlVal(panel, c, text);
        case '0':
            text.clear();
            return 0;
        // An unknown kind leaves the caller's text as it was and still reports 0.
        default:
            return 0;
    }
}

// Reads the control as an int whatever the entry's kind. A bad index gives 0 and the read's status
// is dropped, so a 0 result does not prove that the control holds zero.
int ControlValueInt(int panel, int index, const CommandEntry& entry) {
    if (index < 0 || index >= kIndexes) return 0;
    const auto i = static_cast<std::size_t>(index);
    const int c = entry.ctrl[i];
    const double s = entry.scale[i];
    int v = 0;
    tk::GetCtrlVal(panel, c, v);
    if (engine::HasFactor(s)) return core::RoundFloatToInt(static_cast<float>(s * v));
    if (entry.letter == 'P') {
        int m = 0;
        if (!PowerScaleBy(panel, c, m)) return core::RoundFloatToInt(static_cast<float>(v));
        return core::RoundFloatToInt(static_cast<float>(v * 4095.0 / m));
    }
    // Truncates straight from double, unlike the rounded branches above: 50 gives 511.5 and
    // returns 511.
    if (entry.letter == 'I') return TruncToInt(v * 1023.0 / 100.0);
    return v;
}

// Returns the toolkit's status, kNotANumber when a numeric kind has no usable number, or -1 for an
// unknown kind. In the last two cases the control is not touched.
int SetControlFromField(int panel, const ReplyEntry& entry, const ReplyField& field,
                        std::optional<unsigned long long> unlessOperatedSince) {
    const auto set = [&](tk::Value value) {
        if (unlessOperatedSince)
            return tk::SetCtrlValUnlessOperated(panel, entry.ctrl, value, *unlessOperatedSince);
        // The visit unpacks the variant so that SetCtrlVal is called with the held type itself.
        return std::visit([&](const auto& v) { return tk::SetCtrlVal(panel, entry.ctrl, v); },
                          value);
    };
    switch (entry.kind) {
        case 'D':
            if (!field.number) return kNotANumber;
            // The fraction is dropped toward zero (12.9 gives 12, -12.9 gives -12) and values
            // beyond int are clamped. The entry's scale is not applied to this kind.
            return set(static_cast<long long>(TruncToInt(*field.number)));
        case 'F': {
            if (!field.number) return kNotANumber;
            float x = static_cast<float>(*field.number);
            // Scaling can overflow a float that was finite before, so the finite check has to come
            // after it.
            if (engine::HasFactor(entry.scale)) x = static_cast<float>(x * entry.scale);
            // Past the float's range the number would arrive as infinity.
            if (!std::isfinite(x)) return kNotANumber;
            return set(static_cast<double>(x));
        }
        case 'S': {
            const int r = set(std::string(field.text));
            // A text box appends what is set: each reply becomes a line.
            if (r == tk::kOk && (entry.flags & kTextBoxLines))
                tk::SetCtrlVal(panel, entry.ctrl, "\r\n");
            // Reports the status of the text; the line break's own status is not passed on.
            return r;
        }
        default:
            return -1;
    }
}

int SetControlFromText(int panel, const ReplyEntry& entry, std::string_view text,
                       std::optional<unsigned long long> unlessOperatedSince) {
    ReplyField field{text, std::nullopt};
    // Only numeric kinds are parsed; for 'S' the number stays empty and is never looked at.
    if (entry.kind == 'D' || entry.kind == 'F') field.number = ReadReplyNumber(text);
    return SetControlFromField(panel, entry, field, unlessOperatedSince);
}

// Reads through the accessor that fits the control's data type and rounds real values. For other
// types it returns the type's code without reading the attribute.
int GetAttributeInt(int panel, int control, tk::Attr attribute) {
    const ValueType t = TypeOf(panel, control);
    if (IsIntegerType(t)) return static_cast<int>(tk::GetCtrlAttrInt(panel, control, attribute));
    if (t == ValueType::Float)
        return core::RoundFloatToInt(
            static_cast<float>(tk::GetCtrlAttrDouble(panel, control, attribute)));
    if (t == ValueType::Double)
        return core::RoundToInt(tk::GetCtrlAttrDouble(panel, control, attribute));
    return static_cast<int>(t);
}

// Controls that are neither integer nor real are left unchanged, without any report.
void SetAttribute(int panel, int control, tk::Attr attribute, int value) {
    const ValueType t = TypeOf(panel, control);
    if (IsIntegerType(t))
        tk::SetCtrlAttribute(panel, control, attribute, static_cast<long long>(value));
    else if (t == ValueType::Float || t == ValueType::Double)
        tk::SetCtrlAttribute(panel, control, attribute, static_cast<double>(value));
}

// With a null buffer this only reports a length and returns 1; with a buffer it fills it,
// returning 0 if it is too small.
int GetAttributeText(int panel, int control, int attribute, char* buffer, int& length) {
    auto textInto = [&](const std::string& text, int needed) {
        // The strict comparison keeps room for the terminator: five characters need a length of at
        // least 6.
        if (buffer && needed < length) {
            std::snprintf(buffer, static_cast<std::size_t>(length), "%s", text.c_str());
            return 1;
        }
        length = needed;
        return buffer ? 0 : 1;
    };
    if (attribute != kAttrValue) {
        const auto attr = static_cast<tk::Attr>(attribute);
        // The size is a fixed 30, not measured, so a buffer needs a length of at least 31 even for
        // a short text, and a longer text is cut to fit.
        return textInto(buffer ? tk::GetCtrlAttrText(panel, control, attr) : std::string(), 30);
    }
    const ValueType t = TypeOf(panel, control);
    char number[64];
    if (IsIntegerType(t) || t == ValueType::Float || t == ValueType::Double) {
        if (!buffer) {
            length = 10;
            return 1;
        }
        if (IsIntegerType(t)) {
            int v = 0;
            tk::GetCtrlVal(panel, control, v);
            std::snprintf(number, sizeof number, "%d", v);
        } else {
            double v = 0;
            tk::GetCtrlVal(panel, control, v);
            std::snprintf(number, sizeof number, "%.2lf", v);
        }
        // With a zero size snprintf writes no terminator, and strlen below would read unset bytes;
        // a negative length would turn into a huge size.
        if (length <= 0) return 0;
        std::snprintf(buffer, static_cast<std::size_t>(length), "%s", number);
        // Numbers are cut to fit instead of refused, and length becomes what was stored: "12345"
        // with length 4 gives "123" and 3.
        length = static_cast<int>(std::strlen(buffer));
        return 1;
    }
    if (t == ValueType::Text) {
        std::string text;
        tk::GetCtrlVal(panel, control, text);
        return textInto(text, static_cast<int>(text.size()));
    }
    return 1;
}

}  // namespace engine
