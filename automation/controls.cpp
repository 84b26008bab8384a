/*
 * Turns snapshots of panel controls into protocol text, and requests to set or press a control
 * into decisions. Nothing here changes a control: a decision carries either a refusal, with its
 * code and text, or an act with the value or index it needs, left to the caller to carry out.
 * Listing, lookup and both decisions share one test of what scripts may reach, so they agree on
 * which controls exist. The check of file names stands apart and looks at text alone.
 */
#include "automation/controls.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/number_text.h"

namespace automation {

namespace {

using tk::Kind;
using tk::ValueType;

bool IsToggle(Kind k) {
    return k == Kind::CheckBox || k == Kind::ToggleButton || k == Kind::BinarySwitch;
}

bool IsList(Kind k) {
    return k == Kind::Ring || k == Kind::ListBox || k == Kind::RadioGroup;
}

bool IsWholeType(ValueType t) {
    return t == ValueType::Int || t == ValueType::UShort || t == ValueType::UInt;
}

// A float control holds the float nearest the number: it is shown with the
// digits a float has, not with the double's tail ("0.1", not "0.100000001").
double Shown(const tk::ControlState& c, double d) {
    if (c.type != ValueType::Float || c.precision >= 0 || !std::isfinite(d)) return d;
    char text[64];
    // A float's 0.1 arrives as 0.10000000149; seven significant digits make it "0.1", and reading
    // that back gives the double nearest 0.1. Both calls follow the same locale, so the decimal
    // sign written is the one read.
    std::snprintf(text, sizeof text, "%.7g", d);
    return std::strtod(text, nullptr);
}

std::string NumberText(const tk::ControlState& c, const tk::Value& v) {
    if (const auto* i = std::get_if<long long>(&v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) {
        // Infinities are told as "nan" too. The test must come before the rounding below, since
        // llround has no defined result for such values.
        if (!std::isfinite(*d)) return "nan";
        if (IsWholeType(c.type)) return std::to_string(std::llround(*d));
        return core::NumberFieldText(Shown(c, *d), c.precision);
    }
    return std::get<std::string>(v);
}

// The range the window's number box takes: the control's own, else its type's.
core::NumberField FieldOf(const tk::ControlState& c) {
    // A control without a range whose type is none of the whole ones keeps the limits a fresh
    // NumberField has. Both DescribeControl and DecideSet take their limits from here, so the
    // range told to a script is the one its number is read against.
    core::NumberField f;
    if (c.hasRange) {
        f.min = c.min;
        f.max = c.max;
    } else if (c.type == ValueType::UShort) {
        f.min = 0;
        f.max = 65535;
    } else if (c.type == ValueType::UInt) {
        f.min = 0;
        f.max = 4294967295.0;
    } else if (c.type == ValueType::Int) {
        f.min = std::numeric_limits<int>::min();
        f.max = std::numeric_limits<int>::max();
    }
    f.decimals = IsWholeType(c.type) ? 0 : c.precision;
    return f;
}

Decision Refused(std::string code, std::string text) {
    Decision d;
    d.refusal = {std::move(code), std::move(text)};
    return d;
}

// What a request may do at all to this control, before its value is looked at.
std::optional<Decision> Unreachable(const tk::ControlState& c) {
    // Asked before the dimmed test, so a hidden control that is also dimmed answers "unknown" and
    // its name is not given away.
    if (!Reachable(c)) return Refused("unknown", "No such control on the panels.");
    if (c.dimmed) return Refused("dimmed", c.name + " is dimmed.");
    return std::nullopt;
}

// Whether the text is one of the item's values: the same text, or the same number.
bool ItemMatches(const tk::ControlState& c, const tk::Value& item, const std::string& text) {
    if (const auto* s = std::get_if<std::string>(&item)) return *s == text;
    // The shown text is compared first because a float item seldom equals the typed number
    // exactly: 0.1 is held as 0.10000000149, which differs from the double 0.1, yet both are
    // written "0.1". The numeric comparison below then catches other spellings, such as "5.0" for
    // the item 5.
    if (NumberText(c, item) == text) return true;
    const core::NumberReading r = core::ReadOperatorNumber(text, {});
    if (!r.ok || text.find(',') != std::string::npos) return false;
    if (const auto* i = std::get_if<long long>(&item)) return static_cast<double>(*i) == r.value;
    return std::get<double>(item) == r.value;
}

}  // namespace

// Dimmed controls pass, so they are listed with dimmed=1 although setting or pressing them is
// refused. A kind that is not named in the switch counts as reachable.
bool Reachable(const tk::ControlState& c) {
    if (!c.visible || c.name.empty()) return false;
    switch (c.kind) {
        case Kind::Decoration:
        case Kind::Graph:
        case Kind::ActiveX:
        case Kind::Splitter:
        case Kind::Picture:
            return false;
        default:
            return true;
    }
}

// The order of the panels decides between equal names: the first reachable match wins. An empty
// name finds nothing, because nameless controls are not reachable.
ControlRef FindControl(const std::vector<int>& panels, std::string_view name) {
    for (const int panel : panels) {
        if (panel <= 0) continue;
        for (const int id : tk::ControlIds(panel)) {
            const auto c = tk::SnapshotControl(panel, id, false);
            if (c && c->name == name && Reachable(*c)) return {panel, id};
        }
    }
    return {};
}

std::string ValueText(const tk::ControlState& c) {
    switch (c.kind) {
        case Kind::CommandButton:
            return "0";
        case Kind::Ring:
        case Kind::ListBox:
        case Kind::RadioGroup:
            // A list with nothing selected, or an index past its items, gives an empty value
            // instead of reading outside the vector.
            if (c.index < 0 || c.index >= static_cast<int>(c.items.size())) return "";
            return NumberText(c, c.items[static_cast<std::size_t>(c.index)].value);
        case Kind::TextBox:
            if (const auto* s = std::get_if<std::string>(&c.value))
                return s->substr(std::min(c.textHead, s->size()));
            return "";
        default:
            return NumberText(c, c.value);
    }
}

// The min and max keys stay in the line with nothing after them for kinds without a range, so a
// script finds the same keys for every control.
std::string DescribeControl(const tk::ControlState& c) {
    const bool ranged = c.kind == Kind::Numeric || c.kind == Kind::Slide;
    const core::NumberField f = FieldOf(c);
    std::string line = "CONTROL name=" + EscapeValue(c.name) + " kind=" + tk::KindName(c.kind);
    line += " min=";
    if (ranged) line += core::NumberFieldText(f.min, IsWholeType(c.type) ? 0 : -1);
    line += " max=";
    if (ranged) line += core::NumberFieldText(f.max, IsWholeType(c.type) ? 0 : -1);
    line += " value=" + EscapeValue(ValueText(c));
    line += c.dimmed ? " dimmed=1" : " dimmed=0";
    return line;
}

std::string DescribeControls(const std::vector<int>& panels) {
    std::string lines;
    int count = 0;
    for (const int panel : panels) {
        if (panel <= 0) continue;
        for (const int id : tk::ControlIds(panel)) {
            const auto c = tk::SnapshotControl(panel, id, true);
            if (!c || !Reachable(*c)) continue;
            lines += DescribeControl(*c);
            lines += '\n';
            ++count;
        }
    }
    // The count is known only after the walk, yet it leads the reply, so the lines are gathered
    // first. Two controls give "OK 2", their two lines and "END"; no panels give "OK 0" and "END".
    return "OK " + std::to_string(count) + "\n" + lines + "END\n";
}

Decision DecideSet(const tk::ControlState& c, const std::string& text) {
    if (auto refused = Unreachable(c)) return *refused;
    Decision d;
    switch (c.kind) {
        case Kind::Numeric:
        case Kind::Slide: {
            // Scripts write numbers one way only; the window's reader would also take a comma.
            if (text.find(',') != std::string::npos)
                return Refused("range", "Numbers are written with a point.");
            const core::NumberReading r = core::ReadOperatorNumber(text, FieldOf(c));
            if (!r.ok) return Refused("range", r.why);
            d.act = Decision::Act::SetValue;
            // The value's type follows the control's: a whole-number control gets a long long, the
            // others a double.
            if (IsWholeType(c.type))
                d.value = static_cast<long long>(std::llround(r.value));
            else
                d.value = r.value;
            return d;
        }
        case Kind::CheckBox:
        case Kind::ToggleButton:
        case Kind::BinarySwitch:
            if (text != "0" && text != "1")
                return Refused("range", c.name + " takes 0 or 1.");
            d.act = Decision::Act::SetValue;
            d.value = text == "1" ? 1LL : 0LL;
            return d;
        case Kind::Ring:
        case Kind::ListBox:
        case Kind::RadioGroup:
            // The answer is a position, not a value, and the first match wins: with items 10, 20,
            // 20 the text "20" selects index 1, and the third item cannot be chosen this way.
            for (std::size_t i = 0; i < c.items.size(); ++i) {
                if (!ItemMatches(c, c.items[i].value, text)) continue;
                d.act = Decision::Act::SetIndex;
                d.index = static_cast<int>(i);
                return d;
            }
            return Refused("range", "That is none of " + c.name + "'s items.");
        case Kind::String:
        case Kind::TextBox:
            d.act = Decision::Act::SetValue;
            d.value = text;
            return d;
        case Kind::CommandButton:
            return Refused("readonly", c.name + " is a button: PRESS it.");
        default:
            return Refused("readonly", c.name + " shows a value; it cannot be set.");
    }
}

Decision DecidePress(const tk::ControlState& c) {
    if (auto refused = Unreachable(c)) return *refused;
    Decision d;
    if (c.kind == Kind::CommandButton) {
        d.act = Decision::Act::Press;
        return d;
    }
    if (IsToggle(c.kind)) {
        // The new state is the opposite of the one in the snapshot, so the snapshot should be
        // fresh. Either numeric form is understood and anything but zero counts as on; a value
        // that is no number counts as off, and pressing turns it on.
        long long now = 0;
        if (const auto* i = std::get_if<long long>(&c.value)) now = *i;
        if (const auto* f = std::get_if<double>(&c.value)) now = *f != 0 ? 1 : 0;
        d.act = Decision::Act::SetValue;
        d.value = now != 0 ? 0LL : 1LL;
        return d;
    }
    if (IsList(c.kind)) return Refused("readonly", c.name + " takes SET with one of its items.");
    return Refused("readonly", c.name + " is no button or toggle: SET it.");
}

bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    // Two dots in a row are refused anywhere, so "a..b" fails as well, while "a.b" passes.
    if (name.find("..") != std::string_view::npos) return false;
    for (const char ch : name) {
        // Without the cast, bytes of 0x80 and above would be negative where char is signed, fall
        // below 0x20 and make names with accented letters fail. Whether such bytes form valid text
        // is left to the UTF-8 test at the end.
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '/' || ch == '\\' || c < 0x20 || c == 0x7F) return false;
    }
    return IsUtf8(name);
}

}  // namespace automation
