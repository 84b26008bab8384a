/*
 * Turns directive lines into Directive values and plays the resulting faults on outgoing replies.
 * parseDirective() checks a line and fills a Directive, and Faults::apply() stores the ones that
 * are settings and hands the others back to the caller with false. shape() and takeSplitSeconds()
 * then read those settings for each reply. Both also write them: a Once toggle falls back to Off
 * when it is used, so each should be called once per reply line.
 */
#include "tools/devsim/faults.h"

#include <algorithm>
#include <cctype>

#include "tools/devsim/text.h"

namespace devsim {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // tolower() is undefined for negative values other than EOF, so the char goes through unsigned
    // char first.
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

// Splits off the first word; `rest` keeps the remainder after one separating
// blank run.
std::string_view firstWord(std::string_view text, std::string_view& rest) {
    // The word and the rest are views into the caller's text, so they live only as long as it
    // does. "long once 400" gives "long" and leaves "once 400"; a single word leaves an empty
    // rest.
    text = trim(text);
    const std::size_t end = text.find_first_of(" \t");
    if (end == std::string_view::npos) {
        rest = {};
        return text;
    }
    rest = trim(text.substr(end));
    return text.substr(0, end);
}

// An empty word counts as "on", which is why a bare "silence" switches silence on. On a false
// return `out` keeps its earlier value.
bool toggleWord(std::string_view word, Toggle& out, bool onceAllowed) {
    const std::string w = lower(word);
    if (w.empty() || w == "on") {
        out = Toggle::On;
    } else if (w == "off") {
        out = Toggle::Off;
    } else if (w == "once" && onceAllowed) {
        out = Toggle::Once;
    } else {
        return false;
    }
    return true;
}

// The escaped form of the recordings read back ("\r", "\n", "\t", "\\",
// "\xHH"); false for an escape that is none of these.
bool unescape(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A backslash as the last character has nothing to escape and is refused.
        if (++i == text.size()) return false;
        switch (text[i]) {
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case '\\':
                out += '\\';
                break;
            case 'x': {
                // Here i stands on the 'x', and both digits must lie inside the text. For "\x0D"
                // alone, i is 1 and the size 4, so i + 2 = 3 just fits.
                if (i + 2 >= text.size()) return false;
                const auto hex = [](char c) -> int {
                    if (c >= '0' && c <= '9') return c - '0';
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
                };
                const int high = hex(text[i + 1]), low = hex(text[i + 2]);
                if (high < 0 || low < 0) return false;
                // "\x8D" gives 8 * 16 + 13 = 141, the byte 0x8D.
                out += static_cast<char>(high * 16 + low);
                // Skips the two digits; the loop's own ++i then moves on to the next character.
                i += 2;
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

// Both bounds are allowed. On failure `out` is left alone and the error text comes back; an empty
// text means success.
std::string numberIn(std::string_view text, long low, long high, long& out) {
    const auto v = toLong(text);
    if (!v || *v < low || *v > high)
        return "expected a number from " + std::to_string(low) + " to " + std::to_string(high);
    out = *v;
    return {};
}

}  // namespace

// Works on a local Directive and copies it to `out` only at the end, so a branch may leave `d`
// half filled when it finds a problem.
std::string parseDirective(std::string_view line, Directive& out) {
    out = Directive{};
    std::string_view rest;
    const std::string word = lower(firstWord(line, rest));
    // A blank line or a comment counts as success, with the kind still None. The "after" branch
    // relies on this to refuse an empty inner directive.
    if (word.empty() || word[0] == '#') return {};
    Directive d;
    std::string problem;
    using K = Directive::Kind;
    if (word == "silence") {
        d.kind = K::Silence;
        if (!toggleWord(rest, d.toggle, false)) problem = "use: silence [on|off]";
    } else if (word == "delay") {
        d.kind = K::Delay;
        problem = numberIn(rest, 0, 60000, d.number);
    } else if (word == "garbage") {
        d.kind = K::Garbage;
        const std::string w = lower(rest);
        if (w.empty() || w == "on" || w == "off") {
            toggleWord(w, d.toggle, false);
        } else {
            // Anything but on, off or nothing must be a count: "garbage 5" becomes Once with
            // number 5, which apply() leaves to the caller. The word "once" itself is refused
            // here, as it is no number.
            d.toggle = Toggle::Once;
            problem = numberIn(rest, 1, 100, d.number);
        }
    } else if (word == "bit7" || word == "nocr") {
        d.kind = word == "bit7" ? K::Bit7 : K::NoCr;
        if (!toggleWord(rest, d.toggle, true)) problem = "use: " + word + " [on|off|once]";
    } else if (word == "long") {
        d.kind = K::Long;
        // Set before the optional length is read, so "long once" keeps 300 while "long once 400"
        // replaces it. The toggle cannot be skipped when a length is given: "long 400" ends in the
        // usage text.
        d.number = kDefaultLongLength;
        std::string_view tail;
        const std::string_view first = firstWord(rest, tail);
        if (toggleWord(first, d.toggle, true)) {
            if (!tail.empty()) problem = numberIn(tail, 255, kMaxLongLength, d.number);
        } else {
            problem = "use: long [on|off|once] [length]";
        }
    } else if (word == "hangup") {
        d.kind = K::Hangup;
        // The length in milliseconds when none is given.
        d.number = 1000;
        if (!rest.empty()) problem = numberIn(rest, 0, 60000, d.number);
    } else if (word == "deaf") {
        d.kind = K::Deaf;
        if (!toggleWord(rest, d.toggle, false)) problem = "use: deaf [on|off]";
    } else if (word == "split") {
        d.kind = K::Split;
        std::string_view tail;
        const std::string_view first = firstWord(rest, tail);
        // "off" must stand alone. With more words after it, it is read as the milliseconds below
        // and fails there.
        if (lower(first) == "off" && tail.empty()) {
            d.toggle = Toggle::Off;
        } else {
            problem = numberIn(first, 1, 60000, d.number);
            // Without a second word the toggle keeps its default On, so "split 20" pauses in every
            // reply line and "split 20 once" in one.
            if (problem.empty() && !tail.empty() && !toggleWord(tail, d.toggle, true))
                problem = "use: split <ms> [on|off|once] or split off";
        }
    } else if (word == "send") {
        d.kind = K::Send;
        // The rest has already been trimmed, so blanks at either end of the reply text are not
        // sent.
        d.text = std::string(rest);
        if (d.text.empty() || d.text.size() > 1000 ||
            d.text.find_first_of("\r\n") != std::string::npos)
            problem = "use: send <reply text> (1 to 1000 characters)";
    } else if (word == "raw") {
        d.kind = K::Raw;
        // The limit counts decoded bytes, not typed characters. Blanks at the ends are trimmed
        // before decoding, so one that must be sent there is written as "\x20".
        if (!unescape(rest, d.text) || d.text.empty() || d.text.size() > 1000)
            problem = "use: raw <bytes, escaped as in the recordings> (1 to 1000 bytes)";
    } else if (word == "ledbutton" || word == "group") {
        d.kind = word == "group" ? K::Group : K::LedButton;
        const std::string w = lower(rest);
        // The word is required here, so toggleWord(), which takes an empty one as "on", is not
        // used.
        if (w != "on" && w != "off")
            problem = "use: " + word + " on|off";
        else
            d.toggle = w == "on" ? Toggle::On : Toggle::Off;
    } else if (word == "knob") {
        d.kind = K::Knob;
        std::string_view tail;
        const std::string_view channel = firstWord(rest, tail);
        problem = numberIn(channel, 0, 15, d.number);
        const auto percent = toDouble(tail);
        // A bad channel is reported ahead of a bad percentage, since the first problem is kept.
        if (problem.empty() && (!percent || *percent < 0.0 || *percent > 100.0))
            problem = "use: knob <channel> <percent 0..100>";
        // The fallback only avoids reading an empty optional; in that case a problem is set and
        // `d` is dropped.
        d.value = percent.value_or(0.0);
    } else if (word == "trigger" || word == "reset") {
        d.kind = word == "trigger" ? K::Trigger : K::Reset;
        if (!rest.empty()) problem = "use: " + word;
    } else if (word == "temperature") {
        d.kind = K::Temperature;
        const auto c = toDouble(rest);
        if (!c || *c < -40.0 || *c > 100.0) problem = "use: temperature <-40..100>";
        d.value = c.value_or(25.0);
    } else if (word == "after") {
        d.kind = K::After;
        std::string_view tail;
        problem = numberIn(firstWord(rest, tail), 0, 3600000, d.number);
        // One level only, refused before the inner text is parsed: a chain of
        // them would otherwise be parsed again at every level, each message
        // holding the next one's.
        std::string_view innerRest;
        if (problem.empty() && lower(firstWord(tail, innerRest)) == "after")
            problem = "use: after <ms> <directive>";
        Directive inner;
        if (problem.empty()) {
            // The inner directive is parsed now so that a mistake shows up at once and not when
            // the delay has passed. The parsed result is thrown away, and only its text is kept in
            // d.text.
            problem = parseDirective(tail, inner);
            if (problem.empty() && inner.kind == K::None) problem = "use: after <ms> <directive>";
        }
        d.text = std::string(tail);
    } else {
        problem = "unknown directive";
    }
    // The line is put in front of the message, and an inner error already has its own: "after 100
    // foo" yields "after 100 foo: foo: unknown directive".
    if (!problem.empty()) return std::string(trim(line)) + ": " + problem;
    out = d;
    return {};
}

// Stores only; nothing is sent from here. A directive replaces the earlier setting of its kind, so
// the last one wins.
bool Faults::apply(const Directive& d) {
    using K = Directive::Kind;
    switch (d.kind) {
        case K::Silence:
            settings_.silence = d.toggle != Toggle::Off;
            return true;
        case K::Delay:
            settings_.delayMs = d.number;
            return true;
        case K::Garbage:
            if (d.toggle == Toggle::Once) return false;  // a burst, sent by the caller
            settings_.garbageBefore = d.toggle == Toggle::On;
            return true;
        case K::Bit7:
            settings_.bit7 = d.toggle;
            return true;
        case K::NoCr:
            settings_.noCr = d.toggle;
            return true;
        case K::Long:
            settings_.longLines = d.toggle;
            settings_.longLength = d.number;
            return true;
        case K::Deaf:
            settings_.deaf = d.toggle != Toggle::Off;
            return true;
        case K::Split:
            settings_.split = d.toggle;
            settings_.splitMs = d.number;
            return true;
        case K::Reset:
            // Drops all faults at once, deafness included. The random generator is not restarted,
            // so later garbage lines go on with its sequence.
            settings_ = FaultSettings{};
            return true;
        default:
            return false;
    }
}

double Faults::takeSplitSeconds() {
    if (settings_.split == Toggle::Off) return 0.0;
    // Only the toggle is cleared; splitMs stays, so the pause below is still the right one. With
    // 250 ms the result is 0.25.
    if (settings_.split == Toggle::Once) settings_.split = Toggle::Off;
    return static_cast<double>(settings_.splitMs) / 1000.0;
}

std::string Faults::garbageLine() {
    static constexpr std::string_view kLead = "!#$%&*+-./<=>?@^_`|~";
    std::string line(1,
                     kLead[static_cast<std::size_t>(rng_.below(static_cast<int>(kLead.size())))]);
    // With below(n) giving 0 to n - 1, this is 5 to 30 characters after the lead. Each is 0x21
    // plus 0 to 93, which ends at 0x7E: printable ASCII without the blank, so no stray CR can cut
    // the line.
    const int length = 5 + rng_.below(26);
    for (int i = 0; i < length; ++i) line += static_cast<char>(0x21 + rng_.below(0x7E - 0x21 + 1));
    return line + '\r';
}

// The steps build on each other: padding comes first so that bit 7 covers it too, and the CR is
// added last so that neither touches it. The garbage line is a separate entry that these faults
// leave alone.
std::vector<std::string> Faults::shape(std::string_view line) {
    std::vector<std::string> out;
    // Returns before any Once toggle is used, so a one-time fault set during silence waits for the
    // first reply after it.
    if (settings_.silence) return out;
    if (settings_.garbageBefore) out.push_back(garbageLine());
    std::string body(line);
    if (settings_.longLines != Toggle::Off) {
        // Pads but never cuts: a 10-character reply with length 300 gets 290 '#', and a longer one
        // stays as it is. The comparison also keeps the unsigned subtraction from wrapping. The CR
        // is not counted in the length.
        if (static_cast<long>(body.size()) < settings_.longLength)
            body.append(static_cast<std::size_t>(settings_.longLength) - body.size(), '#');
        if (settings_.longLines == Toggle::Once) settings_.longLines = Toggle::Off;
    }
    if (settings_.bit7 != Toggle::Off) {
        // Only the text: a CR with bit 7 set would no longer end the line.
        for (char& ch : body) ch = static_cast<char>(static_cast<unsigned char>(ch) | 0x80);
        if (settings_.bit7 == Toggle::Once) settings_.bit7 = Toggle::Off;
    }
    if (settings_.noCr == Toggle::Off) {
        body += '\r';
    } else if (settings_.noCr == Toggle::Once) {
        // Only this reply goes without its CR; the next one has it again.
        settings_.noCr = Toggle::Off;
    }
    out.push_back(std::move(body));
    return out;
}

}  // namespace devsim
