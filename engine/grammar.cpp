#include "engine/grammar.h"

#include <algorithm>
#include <climits>

namespace grammar {

int NumberAt(std::string_view name, std::size_t pos) {
    std::size_t i = pos;
    while (i < name.size() && (name[i] == ' ' || name[i] == '\t')) ++i;
    bool negative = false;
    if (i < name.size() && (name[i] == '-' || name[i] == '+')) negative = name[i++] == '-';
    long long v = 0;
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
        v = v * 10 + (name[i] - '0');
        if (v > INT_MAX) v = INT_MAX;
    }
    return static_cast<int>(negative ? -v : v);
}

bool IsInName(std::string_view name) {
    return At(name, "_IN", 3);
}

bool IsAlName(std::string_view name, bool& pollsAtStart) {
    std::size_t pos = name.find("_AL0");
    pollsAtStart = false;
    if (pos == std::string_view::npos) {
        pos = name.find("_AL1");
        pollsAtStart = true;
    }
    return pos == 3;
}

bool IsOutName(std::string_view name) {
    return Contains(name, "_OUT") || Contains(name, "_OUO") || Contains(name, "_OU1") ||
           CharAt(name, 1) == '$';
}

Build AddInName(BindingTables& t, std::string_view name, int control, InHandler& handler) {
    const bool indexed = name.size() >= 9;
    const int index = indexed ? NumberAt(name, 8) : 0;
    if (index < 0 || index >= kIndexes) return Build::Ignored;
    const char letter = name[0];
    int position = -1;
    // Indexed names gather under one entry per letter; a name without an index
    // always opens an entry of its own.
    if (indexed) position = FindIn(t, letter);
    if (position < 0) {
        if (t.inCount >= kInEntries) return Build::TableFull;
        position = t.inCount;
    }
    CommandEntry& e = t.inTable[static_cast<std::size_t>(position)];
    const auto i = static_cast<std::size_t>(index);
    const char mode = CharAt(name, 6);
    e.letter = letter;
    e.kind[i] = CharAt(name, 2);
    e.ctrl[i] = control;
    e.waitMode = (mode == 'R' || mode == 'W') ? 1 : 0;
    e.scale[i] = 1.0;
    t.inCount = std::max(t.inCount, position + 1);
    switch (mode) {
        case 'L':
            e.flags |= kBothHalves;
            handler = InHandler::AllIN;
            break;
        case 'N':
            e.flags |= kOnDemand;
            handler = InHandler::SetSendNoChange;
            break;
        case 'Q':
        case 'W':
            e.flags |= kOnDemand;
            handler = InHandler::SetSend;
            break;
        default:
            handler = InHandler::AllIN;
    }
    return Build::Added;
}

CommandEntry* AddAlName(BindingTables& t, std::string_view name, int control) {
    bool pollsAtStart = false;
    IsAlName(name, pollsAtStart);
    if (t.alCount >= kAlEntries) return nullptr;
    CommandEntry& e = t.alTable[static_cast<std::size_t>(t.alCount)];
    e.letter = name[0];
    e.ctrl[0] = control;
    e.kind[0] = CharAt(name, 2);
    e.waitMode = 0;
    e.scale[0] = 0.0;
    e.enableCtrl[0] = pollsAtStart ? -1 : 0;
    ++t.alCount;
    return &e;
}

void ParseExtendedReplyName(BindingTables& t, ReplyEntry& entry, std::string_view name) {
    entry.flags |= kExtendedName;
    const std::size_t start = CharAt(name, 4) == 'O' ? 8 : 4;
    std::string_view rest = name.substr(std::min(name.size(), start));
    while (!rest.empty()) {
        const std::size_t cut = rest.find('_');
        const std::string_view segment = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        if (segment.empty()) continue;
        const char second = CharAt(segment, 1);
        const int digit = (second >= '0' && second <= '9') ? second - '0' : 0;
        switch (segment[0]) {
            case 'C': {
                if (t.prefixCount >= kReplyPrefixes) break;
                ReplyPrefix& p = t.replyPrefixes[static_cast<std::size_t>(t.prefixCount)];
                p.fill('\0');
                const std::string_view text = segment.substr(1, kReplyPrefixLength);
                for (std::size_t i = 0; i < text.size(); ++i) p[i] = text[i] == '$' ? ',' : text[i];
                entry.prefix = t.prefixCount++;
                break;
            }
            case 'M':
                entry.index = digit;
                entry.flags |= kPrefixCommaField;
                break;
            case 'R':
                entry.index = digit;
                entry.flags |= kPrefixOffset;
                break;
            default:
                break;
        }
    }
}

Build AddOutName(BindingTables& t, std::string_view name, int control, bool textBox) {
    if (t.outCount >= kOutEntries) return Build::TableFull;
    ReplyEntry& e = t.outTable[static_cast<std::size_t>(t.outCount)];
    e = ReplyEntry{};
    e.letter = name[0];
    e.kind = CharAt(name, 2);
    e.ctrl = control;
    if (textBox) e.flags |= kTextBoxLines;
    if (CharAt(name, 1) == '$') {
        ParseExtendedReplyName(t, e, name);
    } else {
        e.index = name.size() >= 9 ? NumberAt(name, 8) : -1;
        e.mode = Contains(name, "_OUO") ? 1 : 0;
        if (Contains(name, "_OU1")) e.mode = 2;
    }
    ++t.outCount;
    return Build::Added;
}

int PrefixIndex(std::string_view name) {
    return name.size() >= 11 ? NumberAt(name, 10) : 0;
}

int FindIn(const BindingTables& t, char letter) {
    const int n = std::min(t.inCount, kInEntries);
    for (int i = 0; i < n; ++i)
        if (t.inTable[static_cast<std::size_t>(i)].letter == letter) return i;
    return -1;
}

int FindAl(const BindingTables& t, char letter) {
    const int n = std::min(t.alCount, kAlEntries);
    for (int i = 0; i < n; ++i)
        if (t.alTable[static_cast<std::size_t>(i)].letter == letter) return i;
    return -1;
}

int FindOut(const BindingTables& t, char letter) {
    const int n = std::min(t.outCount, kOutEntries);
    for (int i = 0; i < n; ++i)
        if (t.outTable[static_cast<std::size_t>(i)].letter == letter) return i;
    return -1;
}

}  // namespace grammar
