/*
 * Turns one line of script text into a Request or a Refusal, and escapes values so that each makes
 * a single word of a line. ParseRequest checks length, encoding and control characters first, cuts
 * the line with Words, then picks a branch by the exact first word. The branches build their
 * results through Accept, Refuse and Syntax, so what leaves ParseRequest has either ok set or a
 * refusal code. Nothing is kept between calls, and whether a control exists or takes the value is
 * not decided here.
 */
#include "automation/request.h"

#include <array>

namespace automation {

namespace {

// A control's constant name, a file name or a set of letters: longer words are
// no word of this protocol.
constexpr std::size_t kLongestName = 255;

// ok stays false, so a caller that tests it never reads the default request beside the refusal.
Parsed Refuse(std::string code, std::string text) {
    Parsed p;
    p.refusal = {std::move(code), std::move(text)};
    return p;
}

Parsed Syntax(std::string text) {
    return Refuse("syntax", std::move(text));
}

Parsed Accept(Request r) {
    Parsed p;
    p.ok = true;
    p.request = std::move(r);
    return p;
}

// Words are separated by exactly one space: an empty word (two spaces, a space
// at either end) is kept, so that SET can take an empty value and everything
// else can refuse it.
std::vector<std::string_view> Words(std::string_view line) {
    // An empty line gives one empty word, so words[0] can be read without a check. "SET a " gives
    // "SET", "a" and "", the last being the empty value. The words are views into the line and
    // must not outlive it.
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (true) {
        const std::size_t space = line.find(' ', start);
        if (space == std::string_view::npos) {
            words.push_back(line.substr(start));
            return words;
        }
        words.push_back(line.substr(start, space - start));
        start = space + 1;
    }
}

// A control's constant name: printable ASCII without spaces ("d$D_C101$0$2$_R0").
bool IsName(std::string_view word) {
    if (word.empty() || word.size() > kLongestName) return false;
    // Bytes from 0x80 up are refused whether char is signed or not: signed they are negative and
    // fall below the space, unsigned they lie above '~'.
    for (const char c : word)
        if (c <= ' ' || c > '~') return false;
    return true;
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Gives 0 to 15 for a digit of either case ('b' and 'B' are 11), and -1 for anything else, which
// UnescapeValue tests before it uses the number.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the words after the verb as control names. A wrong number of them gives an empty Parsed,
// with neither ok nor a refusal code; the caller recognises that and words the refusal for its own
// verb. A malformed name is refused here.
Parsed Names(Verb verb, const std::vector<std::string_view>& words, std::size_t least,
             std::size_t most) {
    const std::size_t count = words.size() - 1;
    if (count < least || count > most) return {};
    Request r;
    r.verb = verb;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (!IsName(words[i]))
            return Syntax("A control name is printable ASCII without spaces.");
        r.names.emplace_back(words[i]);
    }
    return Accept(std::move(r));
}

// The most names one WATCH or UNWATCH takes; a panel has fewer controls.
constexpr std::size_t kMostNames = 256;

}  // namespace

// Decodes each sequence to its code point, because the lead byte alone does not show every
// overlong form or surrogate. Empty text is well-formed.
bool IsUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        unsigned int code = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;  // a continuation byte first, an overlong lead, or past U+10FFFF
        }
        // The last continuation byte sits at i + extra, so that index must exist: with E2 82 at
        // the end of the text, extra is 2 and only one byte follows, and the text is refused.
        if (i + static_cast<std::size_t>(extra) >= text.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((d & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes 3 * 64 + 41 =
            // 233, U+00E9.
            code = (code << 6) | (d & 0x3F);
        }
        // E0 80 80 decodes to 0 and is overlong, ED A0 80 to the surrogate 0xD800, F4 90 80 80 to
        // 0x110000. Two-byte forms need no test, since leads start at C2 and C2 80 is already
        // 0x80.
        if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

std::string EscapeValue(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        // The continue statements belong to the for loop, so an escaped character does not reach
        // the code below the switch.
        switch (ch) {
            case '\\': out += "\\\\"; continue;
            case ' ': out += "\\s"; continue;
            case '\t': out += "\\t"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            default: break;
        }
        // The unsigned copy keeps bytes from 0x80 up out of this branch, so UTF-8 text passes
        // unchanged. Byte 0x1B becomes "\x1B".
        if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
            continue;
        }
        out += ch;
    }
    return out;
}

// On false, out holds what was read before the bad escape, so callers must not use it then.
bool UnescapeValue(std::string_view word, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '\\') {
            out += word[i];
            continue;
        }
        if (++i >= word.size()) return false;
        switch (word[i]) {
            case '\\': out += '\\'; break;
            case 's': out += ' '; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 'x': {
                // i stands on the 'x' and both digits must exist: "\x4" has size 3 and i is 1, so
                // 3 >= 3 refuses it. "\x41" gives 4 * 16 + 1 = 65, 'A'.
                if (i + 2 >= word.size()) return false;
                const int high = HexDigit(word[i + 1]), low = HexDigit(word[i + 2]);
                if (high < 0 || low < 0) return false;
                out += static_cast<char>(high * 16 + low);
                i += 2;
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

Parsed ParseRequest(std::string_view line) {
    // One byte over the limit passes only if it is the CR dropped next: 4096 bytes and a CR are
    // accepted, 4097 bytes without one are not.
    if (line.size() > kLongestRequest + 1 ||
        (line.size() == kLongestRequest + 1 && line.back() != '\r'))
        return Refuse("toolong", "A request line holds at most 4096 bytes.");
    // Only one CR goes; a second is refused below as a control character.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!IsUtf8(line)) return Refuse("encoding", "The line is not UTF-8 text.");
    for (const char c : line)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
            return Refuse("encoding", "The line holds a control character.");

    const std::vector<std::string_view> words = Words(line);
    const std::string_view verb = words[0];
    const std::size_t count = words.size() - 1;
    // For the verbs that stand alone; even a single space after the verb counts as a word and is
    // refused.
    auto plain = [&](Verb v) -> Parsed {
        if (count != 0) return Syntax(std::string(verb) + " takes nothing after it.");
        Request r;
        r.verb = v;
        return Accept(std::move(r));
    };

    if (verb == "STATUS?") return plain(Verb::Status);
    if (verb == "CONTROLS?") return plain(Verb::Controls);
    if (verb == "DARK") return plain(Verb::Dark);
    if (verb == "QUIT") return plain(Verb::Quit);
    if (verb == "GET" || verb == "PRESS") {
        Parsed p = Names(verb == "GET" ? Verb::Get : Verb::Press, words, 1, 1);
        // An empty code means the count was wrong; a refusal that Names has already worded is
        // passed on as it is.
        if (!p.ok && p.refusal.code.empty())
            return Syntax(std::string(verb) + " takes one control name.");
        return p;
    }
    if (verb == "WATCH" || verb == "UNWATCH") {
        Parsed p = Names(verb == "WATCH" ? Verb::Watch : Verb::Unwatch, words,
                         verb == "WATCH" ? 1 : 0, kMostNames);
        if (!p.ok && p.refusal.code.empty())
            return Syntax(std::string(verb) + " takes " +
                          (verb == "WATCH" ? "one control name or more." : "control names."));
        return p;
    }
    if (verb == "SET") {
        // A third word must be exactly WAIT. A value with a space in it therefore has to be sent
        // as "\s", otherwise it splits into words and is refused.
        const bool wait = count == 3 && words[3] == "WAIT";
        if (count != 2 && !wait) return Syntax("SET takes a control name, a value and WAIT or not.");
        if (!IsName(words[1])) return Syntax("SET takes a control name first.");
        Request r;
        r.verb = Verb::Set;
        r.names.emplace_back(words[1]);
        r.wait = wait;
        if (!UnescapeValue(words[2], r.value))
            return Syntax("The value holds a backslash that is no escape (\\\\ \\s \\t \\n \\r \\xHH).");
        return Accept(std::move(r));
    }
    if (verb == "LINES") {
        // 52 is the number of letters IsLetter accepts, both cases of 26.
        if (count != 1 || words[1].empty() || words[1].size() > 52)
            return Syntax("LINES takes the letters the reply lines start with, or OFF.");
        Request r;
        r.verb = Verb::Lines;
        // Tested before the letters are, so OFF is never taken as the letters O and F; "OF"
        // follows those two.
        if (words[1] == "OFF") return Accept(std::move(r));
        for (const char c : words[1])
            if (!IsLetter(c)) return Syntax("LINES takes letters only, or OFF.");
        r.value = std::string(words[1]);
        return Accept(std::move(r));
    }
    if (verb == "LOG") {
        if (count == 1 && words[1] == "STOP") {
            Request r;
            r.verb = Verb::LogStop;
            return Accept(std::move(r));
        }
        if (count >= 1 && count <= 2 && words[1] == "START") {
            Request r;
            r.verb = Verb::LogStart;
            if (count == 2) {
                if (!UnescapeValue(words[2], r.value))
                    return Syntax("The file name holds a backslash that is no escape.");
                // An empty value means that no name was given, and the server then makes one up; a
                // name sent as an empty word must be refused here to keep the two apart.
                if (r.value.empty()) return Refuse("file", "The file name is empty.");
            }
            return Accept(std::move(r));
        }
        return Syntax("LOG takes START [file name] or STOP.");
    }
    return Syntax("That is no request (STATUS?, CONTROLS?, GET, SET, PRESS, WATCH, UNWATCH, "
                  "LINES, LOG, DARK, QUIT).");
}

}  // namespace automation
