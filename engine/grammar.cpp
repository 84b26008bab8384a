/*
 * Turns control names into table entries for sending, polling and reply matching. The predicates
 * sort a name by its marker; the Add functions then read fixed positions: letter at 0, kind at 2,
 * send mode at 6, index from 8. Entries build up in the caller's tables from name to name, so the
 * order of names can matter.
 */
#include "engine/grammar.h"

#include <algorithm>
#include <climits>

namespace engine {

namespace grammar {

// Gives 0 when no digit follows or `pos` lies past the end, so a missing number reads as index 0.
int NumberAt(std::string_view name, std::size_t pos) {
    std::size_t i = pos;
    while (i < name.size() && (name[i] == ' ' || name[i] == '\t')) ++i;
    bool negative = false;
    if (i < name.size() && (name[i] == '-' || name[i] == '+')) negative = name[i++] == '-';
    long long v = 0;
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
        v = v * 10 + (name[i] - '0');
        // Clamping at each digit keeps the next multiplication within long long, however long the
        // digit run.
        if (v > INT_MAX) v = INT_MAX;
    }
    return static_cast<int>(negative ? -v : v);
}

bool IsInName(std::string_view name) {
    return At(name, "_IN", 3);
}

// `pollsAtStart` means something only when the result is true: it is also set when neither marker
// is found.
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

// "P_F_INW_1" fills slot 1 of the 'P' entry, paced and on demand, with SetSend as handler.
// `handler` is left untouched unless the result is Added.
Build AddInName(BindingTables& t, std::string_view name, int control, InHandler& handler) {
    const bool indexed = name.size() >= 9;
    const int index = indexed ? NumberAt(name, 8) : 0;
    // Checked before a slot is taken, so a bad index leaves the table unchanged.
    if (index < 0 || index >= kIndexes) return Build::Ignored;
    const char letter = name[0];
    // Indexed names gather under one entry per letter; a name without an index
    // always opens an entry of its own.
    CommandEntry* found = indexed ? FindIn(t, letter) : nullptr;
    if (!found) found = t.inTable.emplace_back();
    if (!found) return Build::TableFull;
    CommandEntry& e = *found;
    const char mode = CharAt(name, 6);
    e.letter = letter;
    e.kind[index] = CharAt(name, 2);
    // Readers of an entry stop at the first zero control, so indexes must run from 0 without gaps.
    e.ctrl[index] = control;
    // Shared by the whole entry: the last name added decides the pacing, while flags accumulate.
    e.waitMode = (mode == 'R' || mode == 'W') ? kSendPaced : kSendAtOnce;
    e.scale[index] = 1.0;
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
    // Called only for the poll switch; the caller must already know that this is an AL name.
    IsAlName(name, pollsAtStart);
    CommandEntry* e = t.alTable.emplace_back();
    if (!e) return nullptr;
    e->letter = name[0];
    e->ctrl[0] = control;
    e->kind[0] = CharAt(name, 2);
    e->waitMode = kSendAtOnce;
    e->scale[0] = 0.0;
    e->enableCtrl[0] = pollsAtStart ? kPollAlways : kPollNever;
    return e;
}

// "D$F_OUT_CAB_M2" is read from position 8: "CAB" stores the prefix "AB", "M2" sets index 2 as a
// comma field.
void ParseExtendedReplyName(BindingTables& t, ReplyEntry& entry, std::string_view name) {
    entry.flags |= kExtendedName;
    const std::size_t start = CharAt(name, 4) == 'O' ? 8 : 4;
    // The clamp keeps substr from throwing on a short name.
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
                ReplyPrefix* p = t.replyPrefixes.emplace_back();
                if (!p) break;
                const std::string_view text = segment.substr(1, kReplyPrefixLength);
                for (std::size_t i = 0; i < text.size(); ++i)
                    (*p)[i] = text[i] == '$' ? ',' : text[i];
                // Kept as an index, which ApplyPrefixedEntry checks against the table's size
                // before use.
                entry.prefix = static_cast<int>(t.replyPrefixes.index_of(*p));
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

// Each name gets its own entry, even for a repeated letter, so one reply can update several
// controls.
Build AddOutName(BindingTables& t, std::string_view name, int control, bool textBox) {
    ReplyEntry* added = t.outTable.emplace_back();
    if (!added) return Build::TableFull;
    ReplyEntry& e = *added;
    e.letter = name[0];
    e.kind = CharAt(name, 2);
    e.ctrl = control;
    if (textBox) e.flags |= kTextBoxLines;
    if (CharAt(name, 1) == '$') {
        ParseExtendedReplyName(t, e, name);
    } else {
        // -1 marks a name without an index, which Update does not look up as a numbered field.
        e.index = name.size() >= 9 ? NumberAt(name, 8) : -1;
        e.mode = Contains(name, "_OUO") ? 1 : 0;
        if (Contains(name, "_OU1")) e.mode = 2;
    }
    return Build::Added;
}

int PrefixIndex(std::string_view name) {
    return name.size() >= 11 ? NumberAt(name, 10) : 0;
}

namespace {

// Returns a pointer into the table itself, or null; among entries sharing a letter the earliest
// wins.
template <class List>
auto* FirstWithLetter(List& list, char letter) {
    auto at = std::find_if(list.begin(), list.end(),
                           [letter](const auto& e) { return e.letter == letter; });
    return at == list.end() ? nullptr : at;
}

}  // namespace

CommandEntry* FindIn(BindingTables& t, char letter) {
    return FirstWithLetter(t.inTable, letter);
}

CommandEntry* FindAl(BindingTables& t, char letter) {
    return FirstWithLetter(t.alTable, letter);
}

ReplyEntry* FindOut(BindingTables& t, char letter) {
    return FirstWithLetter(t.outTable, letter);
}

}  // namespace grammar

}  // namespace engine
