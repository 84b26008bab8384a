// The script protocol's requests as the program reads them (docs/protocol.md):
// one line of text in, one request or one refusal out. Pure: no state, no
// toolkit, so the fuzz target drives it as the server does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace automation {

// The longest request line, its LF not counted.
inline constexpr std::size_t kLongestRequest = 4096;

enum class Verb {
    Status,    // STATUS?
    Controls,  // CONTROLS?
    Get,       // GET name
    Set,       // SET name value [WAIT]
    Press,     // PRESS name
    Watch,     // WATCH name...
    Unwatch,   // UNWATCH [name...]
    Lines,     // LINES letters | LINES OFF (no letters)
    LogStart,  // LOG START [file]
    LogStop,   // LOG STOP
    Dark,      // DARK
    Quit,      // QUIT
};

struct Request {
    Verb verb = Verb::Status;
    // GET, SET, PRESS: one; WATCH, UNWATCH: the names given.
    std::vector<std::string> names;
    // SET: the value, unescaped; LINES: the letters ("" for OFF); LOG START: the file name.
    std::string value;
    bool wait = false;  // SET ... WAIT
};

// A refusal: the code word of the protocol and a sentence for people.
struct Refusal {
    std::string code;
    std::string text;
};

struct Parsed {
    bool ok = false;
    Request request;
    Refusal refusal;
};

// Reads one line without its LF (a CR at its end is dropped). Refuses a line
// over kLongestRequest bytes ("toolong"), one that is not UTF-8 or holds a
// control character other than TAB ("encoding"), and anything that is not one
// of the protocol's requests with its words ("syntax").
Parsed ParseRequest(std::string_view line);

// A value as one word of the protocol: "\\", "\s", "\t", "\n", "\r" and "\xHH"
// stand for the backslash, space and control characters.
std::string EscapeValue(std::string_view value);
// The other way; false for a backslash followed by anything else.
bool UnescapeValue(std::string_view word, std::string& out);

// Whether the text is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(std::string_view text);

}  // namespace automation
