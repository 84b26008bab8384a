// The constant-name grammar: what a control's name says about the command it
// feeds, the reply that updates it and its special behaviour. Pure functions
// over names and tables; the binding walk supplies the toolkit facts.
#pragma once

#include <string_view>

#include "engine/binding.h"

namespace engine {

namespace grammar {

inline bool Contains(std::string_view name, std::string_view text) {
    return name.find(text) != std::string_view::npos;
}
inline bool BeginsWith(std::string_view name, std::string_view text) {
    return name.substr(0, text.size()) == text;
}
// The first occurrence of `text` starts at `pos`.
inline bool At(std::string_view name, std::string_view text, std::size_t pos) {
    return name.find(text) == pos;
}
inline char CharAt(std::string_view name, std::size_t pos) {
    return pos < name.size() ? name[pos] : '\0';
}

// The decimal number that starts at `pos` (leading blanks and a sign allowed,
// as the panels' numbers were always read); 0 when there is none.
int NumberAt(std::string_view name, std::size_t pos);

// Which handler an IN name gets.
enum class InHandler { AllIN, SetSend, SetSendNoChange };

enum class Build { Added, Ignored, TableFull };

bool IsInName(std::string_view name);
// "_AL0" (or, without one, "_AL1") at position 3; `pollsAtStart` is true for "_AL1".
bool IsAlName(std::string_view name, bool& pollsAtStart);
bool IsOutName(std::string_view name);

// Pass-1 entry building. `handler` receives the IN name's handler.
Build AddInName(BindingTables& t, std::string_view name, int control, InHandler& handler);
// The new AL entry, or null when the table is full; its period is the caller's.
CommandEntry* AddAlName(BindingTables& t, std::string_view name, int control);
Build AddOutName(BindingTables& t, std::string_view name, int control, bool textBox);
// The segments of an extended reply name ("$" at position 1) into `entry`.
void ParseExtendedReplyName(BindingTables& t, ReplyEntry& entry, std::string_view name);

// Index of a "1_" or "5_" prefix name: from position 10 when the text after the
// prefix has 9 characters or more, else 0.
int PrefixIndex(std::string_view name);
// First IN / AL / OUT entry with the letter, or null.
CommandEntry* FindIn(BindingTables& t, char letter);
CommandEntry* FindAl(BindingTables& t, char letter);
ReplyEntry* FindOut(BindingTables& t, char letter);

}  // namespace grammar

}  // namespace engine
