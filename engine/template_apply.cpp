// Command templates at work: "B" states, the template part of reply
// handling, the MST check and the start-up sending of ONE templates.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/behaviours/behaviours.h"
#include "engine/internal.h"

namespace engine {

namespace {

constexpr int kGreen = 0x8CFF00;
constexpr int kLightGrey = 0xF0F0F0;
// The letter of a ONE record whose reply has come.
constexpr char kConsumed = '-';

// Carries out one control's action. `value` is what this control gets, while `v` is the state
// itself, which the colour choice needs. A kind that no branch names, 0 for instance, dims or
// undims the control. Handler calls are only collected here, because the callers in this file hold
// tablesLock and run them after letting it go.
void Act(Binding& binding, int panel, int control, int kind, int value, bool head, int v,
         std::vector<engine::HandlerCall>& calls) {
    if (kind == kTplVa1) {
        tk::SetCtrlVal(panel, control, value);
        calls.push_back({panel, control});
    } else if (kind == kTplVa5) {
        tk::SetCtrlAttribute(panel, control, tk::Attr::Visible, static_cast<long long>(value));
    } else if (kind == kTplVa8) {
        // State 1 turns the head green and the tail grey; any other state, 5 as well as 0, does
        // the reverse.
        const bool green = head ? v == 1 : v != 1;
        tk::SetCtrlAttribute(panel, control, tk::Attr::OnColor,
                             static_cast<long long>(green ? kGreen : kLightGrey));
    } else if (kind > kDeferredKinds) {
        if (binding.owner) RunDeferredAction(*binding.owner, panel, kind - kDeferredKinds, control, 0);
    } else {
        tk::SetCtrlAttribute(panel, control, tk::Attr::Dimmed, static_cast<long long>(value));
    }
}

// The caller holds tablesLock. The second character picks the slot: "B31" and "B3,1" both set slot
// 3 to state 1. A state without a value digit changes nothing.
void SetOnOffLocked(Templates& record, Binding& binding, std::string_view state,
                    std::vector<engine::HandlerCall>& calls) {
    const char which = state.size() > 1 ? state[1] : '\0';
    if (which == 'X') {
        if (binding.owner) RunDeferredAction(*binding.owner, binding.panel.load(), kAskLedClosed, 0, 0);
        return;
    }
    // A state of one character has '\0' here, which gives a negative slot and ends at the range
    // check.
    const int slot = which - '0';
    if (slot < 0 || slot >= kTemplateSlots) return;
    if (const auto v = engine::StateValue(state))
        engine::ApplyRecord(record.slotRecords[slot], binding, *v, calls);
}

bool IsConversionFlag(char c) {
    return c == '-' || c == '+' || c == ' ' || c == '0' || c == '#';
}

// Lays the number out as printf's "%d" would: 7 with flag "0" and width 3 gives "007", and -5 with
// width 4 gives "-005". A "-" flag overrides "0", and a number wider than the width is never cut.
std::string PaddedNumber(int value, const std::string& flags, std::size_t width) {
    const bool negative = value < 0;
    // Widened before the sign is turned, since the lowest int has no positive counterpart in int.
    const std::string digits = std::to_string(negative ? -static_cast<long long>(value) : value);
    char sign = 0;
    if (negative)
        sign = '-';
    else if (flags.find('+') != std::string::npos)
        sign = '+';
    else if (flags.find(' ') != std::string::npos)
        sign = ' ';
    const std::size_t used = (sign ? 1 : 0) + digits.size();
    const std::size_t fill = width > used ? width - used : 0;
    const bool left = flags.find('-') != std::string::npos;
    const bool zeros = !left && flags.find('0') != std::string::npos;
    std::string out;
    // Blanks go before the sign but zeros after it, so the fill is added at one of three places.
    if (!left && !zeros) out.append(fill, ' ');
    if (sign) out.push_back(sign);
    if (zeros) out.append(fill, '0');
    out.append(digits);
    if (left) out.append(fill, ' ');
    return out;
}

// A start-up command with its "%" conversion filled with `value`. Only one
// integer conversion ("%d" or "%i", with flags and a width) takes the value;
// "%%" is a percent sign and anything else stays as it was written, so a
// stored template can never make the formatting read what is not there.
std::string FormatCommand(std::string_view field, int value) {
    std::string out;
    bool used = false;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            out += field[i];
            continue;
        }
        if (i + 1 < field.size() && field[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        std::string flags;
        // At most five flags and three width digits are read, which keeps the width to 999. In
        // "%1234d" the "4" stands where the "d" should be, so the text stays as written.
        while (j < field.size() && IsConversionFlag(field[j]) && flags.size() < 5)
            flags += field[j++];
        std::size_t width = 0;
        for (int d = 0; j < field.size() && field[j] >= '0' && field[j] <= '9' && d < 3; ++d)
            width = width * 10 + static_cast<std::size_t>(field[j++] - '0');
        if (!used && j < field.size() && (field[j] == 'd' || field[j] == 'i')) {
            out += PaddedNumber(value, flags, width);
            used = true;
            i = j;
            continue;
        }
        // Only the "%" is written and `i` stays put, so the next passes copy what follows: "%5s"
        // comes out unchanged, and so does a second "%d".
        out += '%';
    }
    return out;
}

// The lines of a ONE template: its head list, each "%" field once per channel.
void OneLines(Binding& binding, const TemplateRecord& r, std::vector<std::string>& lines) {
    std::string text;
    tk::GetCtrlVal(binding.panel.load(), r.ctrl, text);
    if (text.size() > kTemplateTextLength) text.resize(kTemplateTextLength);
    std::size_t cut = text.find(";ONE=");
    if (cut == std::string::npos) cut = text.find(";ON9=");
    if (cut == std::string::npos) cut = text.size();
    std::string_view head = std::string_view(text).substr(0, cut);
    // Skips the same three leading characters as the parsing of the head list does; the minimum
    // keeps substr from throwing on a shorter text.
    head = head.substr(std::min<std::size_t>(3, head.size()));
    // Bounded: a garbled identification must not build or send millions of lines.
    const int channels =
        std::min(binding.owner ? binding.owner->channelCount.load() : 0, kMaxChannels);
    while (!head.empty()) {
        const std::size_t semi = head.find(';');
        const std::string_view field = head.substr(0, semi);
        if (!field.empty()) {
            if (field.find('%') != std::string_view::npos) {
                // With three channels "A:%d" gives "A:0", "A:1" and "A:2"; without an owner the
                // count is 0 and such a field gives no line.
                for (int i = 0; i < channels; ++i) lines.push_back(FormatCommand(field, i));
            } else {
                lines.emplace_back(field);
            }
        }
        if (semi == std::string_view::npos) break;
        head = head.substr(semi + 1);
    }
}

}  // namespace

// The value is one digit, after the letter, one more character and an optional comma: "K51" and
// "K5,1" both give 1. Any other character there gives nothing, which callers must keep apart from
// state 0.
std::optional<int> StateValue(std::string_view state) {
    if (state.empty()) return std::nullopt;
    std::size_t pos = 2;
    if (pos < state.size() && state[pos] == ',') pos = 3;
    // A state too short to hold its value at that place ("K1") takes it from
    // its last character rather than from past its end.
    if (pos >= state.size()) pos = state.size() - 1;
    const char c = state[pos];
    if (c < '0' || c > '9') return std::nullopt;
    return c - '0';
}

void ApplyRecord(const TemplateRecord& r, Binding& binding, int v,
                 std::vector<HandlerCall>& calls) {
    const int panel = binding.panel.load();
    const bool perField = r.type == kTplVa9;
    for (const TemplateControl& h : r.head)
        Act(binding, panel, h.ctrl, perField ? h.kind : r.type, v, true, v, calls);
    // The tail gets the state with its lowest bit flipped: 1 becomes 0, and 0 becomes 1. The plain
    // state goes along as well, for the colour choice.
    for (const TemplateControl& t : r.tail)
        Act(binding, panel, t.ctrl, perField ? t.kind : r.type, v ^ 1, false, v, calls);
}

// The caller holds tablesLock. Every ALL record with the line's letter is applied first, whatever
// is returned later. Then the first matching ONE record answers, and only when there is none an
// OTM record. The result points into the record sets, so it holds only until they change.
const TemplateItems* TemplateItemsFor(Templates& record, Binding& binding, std::string_view line,
                                      std::vector<HandlerCall>& calls, int* rejected) {
    if (line.empty()) return nullptr;
    const char c = line[0];
    const std::optional<int> state = StateValue(line);
    for (const TemplateRecord& r : record.allRecords) {
        if (r.letter != c) continue;
        if (state) {
            ApplyRecord(r, binding, *state, calls);
        } else if (rejected) {
            // The letter matched but the line holds no state digit; each such record counts once.
            ++*rejected;
        }
    }
    bool allConsumed = !record.oneRecords.empty();
    for (TemplateRecord& r : record.oneRecords) {
        if (r.letter == c) {
            // Uses the record up: a second "K" reply goes to the next ONE record for "K", or on to
            // the OTM records.
            r.letter = kConsumed;
            return &r.items;
        }
        if (r.letter != kConsumed) allConsumed = false;
    }
    // The set is emptied on a later call than the one that used its last record, because that call
    // still returns a pointer to the record's items.
    if (allConsumed) record.oneRecords.clear();
    for (const TemplateRecord& r : record.otmRecords)
        if (r.letter == c) return &r.items;
    return nullptr;
}

// The first slot record with the control in its tail decides: each of its head controls must hold
// some text. A control in no tail passes.
bool MustOkLocked(const Templates& record, const Binding& binding, int control) {
    const auto is = [control](const TemplateControl& t) { return t.ctrl == control; };
    for (const TemplateRecord& r : record.slotRecords) {
        if (std::none_of(r.tail.begin(), r.tail.end(), is)) continue;
        for (const TemplateControl& h : r.head) {
            std::string text;
            tk::GetCtrlVal(binding.panel.load(), h.ctrl, text);
            if (text.empty()) return false;
        }
        return true;
    }
    return true;
}

void ApplyState(Templates& record, Binding& binding, std::string_view state) {
    std::vector<engine::HandlerCall> calls;
    {
        std::lock_guard lock(binding.tablesLock);
        SetOnOffLocked(record, binding, state, calls);
    }
    // Run after the lock is released, so a slow handler does not keep other users of the tables
    // waiting.
    engine::RunHandlerCalls(calls);
}

const TemplateItems* FindTemplateItems(Templates& record, Binding& binding, std::string_view line) {
    std::vector<engine::HandlerCall> calls;
    const TemplateItems* items;
    {
        std::lock_guard lock(binding.tablesLock);
        items = engine::TemplateItemsFor(record, binding, line, calls);
    }
    engine::RunHandlerCalls(calls);
    return items;
}

int MustOk(Templates& record, Binding& binding, int control) {
    std::lock_guard lock(binding.tablesLock);
    return engine::MustOkLocked(record, binding, control) ? 1 : 0;
}

void SendOneTemplates(Templates& record, Binding& binding) {
    std::vector<std::string> lines;
    std::vector<engine::HandlerCall> calls;
    {
        std::lock_guard lock(binding.tablesLock);
        for (const TemplateRecord& r : record.oneRecords) {
            if (r.type == kTplVa9) {
                // State 1 and then 0, so the controls end in state 0. The collected handlers run
                // only after both, and so find the final values.
                engine::ApplyRecord(r, binding, 1, calls);
                engine::ApplyRecord(r, binding, 0, calls);
            } else if (r.type == kTplOne) {
                OneLines(binding, r, lines);
            }
        }
    }
    engine::RunHandlerCalls(calls);
    // Without an owner there is nowhere to write, but the records have been applied and their
    // handlers run by now.
    if (!binding.owner) return;
    // Written from the copied list with the lock released, since paced writes may take time.
    for (const std::string& line : lines) engine::Write(*binding.owner, line, kSendPaced);
}

}  // namespace engine
