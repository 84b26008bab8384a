// Pieces the engine's files share.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine.h"

namespace engine {

// Calls a hook when one is installed.
template <typename F, typename... A>
void Hook(const F& f, A&&... args) {
    if (f) f(std::forward<A>(args)...);
}

// The control's constant name.
std::string NameOf(int panel, int control);
// A factor is a scale other than 1.0 and 0.0.
inline bool HasFactor(double s) {
    return s != 1.0 && s != 0.0;
}
bool IsRealType(int panel, int control);

// A control handler to be called with a commit event once the binding's lock
// is released (template actions of kind 1).
struct HandlerCall {
    int panel = 0;
    int control = 0;
};
// On the user-interface thread the calls run at once; elsewhere they are
// posted to it, since handlers run on that thread.
void RunHandlerCalls(std::vector<HandlerCall>& calls);

// Sends one line through the context's transport.
int Write(Context& context, std::string_view line, serial::Pacing pacing);
// Pauses the calling exchange thread; false when the exchange was stopped meanwhile.
bool Pause(Context& context, std::chrono::milliseconds duration);
void WakeAll(Context& context);
// Ends the input thread's wait: something is to be sent or its state changed.
void WakeInput(Context& context);

// Applies a template record with the value `v` (head controls get v, tail
// controls v XOR 1); kind-1 handlers are appended to `calls`.
void ApplyRecord(const TemplateRecord& record, Binding& binding, int v,
                 std::vector<HandlerCall>& calls);
// The value of a state text ("B2,1", "B21", "K8,0"): the digit at the value's
// place, or nothing when the character there is no digit (a garbled line must
// not count as "on").
std::optional<int> StateValue(std::string_view state);
// FindTemplateItems without taking the lock (the caller holds it). ALL records
// that a state without a value would have played are counted in `rejected`.
const TemplateItems* TemplateItemsFor(Templates& record, Binding& binding, std::string_view line,
                                      std::vector<HandlerCall>& calls, int* rejected = nullptr);
bool MustOkLocked(const Templates& record, const Binding& binding, int control);

// The letter a name queues: its first character, or its third when the first is a digit.
char QueuedLetter(std::string_view name);

// Takes the answer to one on-demand line of `letter`; true while newer lines of
// it are still unanswered, so the answer is to an older command.
bool AnswersAnOlderLine(Binding& binding, char letter);

// The knob products' "H" poll and power displays, added to `t`; and the same
// for a fresh walk of the product panel once the product is known.
void AddKnobEntries(BindingTables& t, int panel, int product, int channels);
void KeepProductEntries(Context& context, BindingTables& t, int panel);

// ApplyReplyEntry with the control's result in `result` (kNotANumber among them).
int ApplyPrefixedEntry(Binding& binding, const ReplyEntry& entry, std::string_view line,
                       int& result);

// The command text of an IN entry's line (letter, ":" and the values).
std::string BuildInLine(int panel, const CommandEntry& entry);
// The "_ONE" line of a control, or "" when its text has no pair.
std::string BuildOneLine(Binding& binding, int control, std::string_view name);

}  // namespace engine
