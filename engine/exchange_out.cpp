// The output exchange thread: one reply line per turn, the identification
// check, and the dispatch of every line to the controls that asked for it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/helpers.h"
#include "engine/behaviours/behaviours.h"
#include "engine/internal.h"
#include "engine/reply_fields.h"
#include "link/port.h"

namespace engine {

namespace {

using namespace std::chrono_literals;

constexpr int kGreen = 0x00FF00;
constexpr int kRed = 0xFF0000;
// The longest record the ring holds: its length is one byte.
constexpr int kLineBuffer = 255;
// The knob products report their powers with "H" replies: one reports two in
// percent, the other one in steps of 0..1023.
constexpr int kKnobTwoPowers = 5;
constexpr int kKnobOnePower = 6;
constexpr int kKnobPowers = 2;
constexpr int kKnobPollMs = 1000;

bool Stopped(const Context& context) {
    return context.exchangeStopped.load();
}

// A traffic display that shows the line once matching is over, when the line's
// rejected fields are known.
struct TrafficTarget {
    int panel = 0;
    int ctrl = 0;
    bool keepView = false;
};

// What a line brings along beyond its text, worked out before any binding's lock is taken,
// and what matching it found.
struct LineFacts {
    // A product-number reply ("V1" and digits): its number and its name from the
    // configuration file, which is read afresh and must not be read under a lock.
    bool product = false;
    int productNumber = 0;
    std::string productName;
    // Numeric fields that held no finite number, and states whose value was no digit.
    int rejected = 0;
    core::FixedList<TrafficTarget, 2 * kOutEntries> traffic;
};

LineFacts FactsOf(std::string_view line) {
    LineFacts facts;
    if (line.size() < 2 || line[0] != 'V' || line[1] != '1') return facts;
    const std::string_view number = line.substr(2);
    if (!core::IsAllDigits(number)) return facts;
    facts.product = true;
    facts.productNumber = core::TextToInt(number);
    facts.productName = core::ReadIniValue("PRODUCT_NAME", std::string(number), "0");
    return facts;
}

// Writes the entry's value from the line (step 3 of the generic matching).
void Update(Context& context, Binding& b, const ReplyEntry& e, const Reply& reply, LineFacts& facts,
            std::optional<unsigned long long> unlessOperatedSince = {}) {
    const int panel = b.panel.load();
    const std::string_view line = reply.line();
    int result = tk::kOk;
    if (e.flags & kExtendedName) {
        ApplyPrefixedEntry(b, e, line, result);
    } else if (e.mode == fields::kFixedFields && e.index >= 0) {
        // The number the log and the graph get too.
        result = SetControlFromField(panel, e, reply.field(static_cast<std::size_t>(e.index)),
                                     unlessOperatedSince);
    } else {
        std::string_view value;
        if (!fields::Extract(line, e.mode, e.index, value)) return;
        if (e.mode == 1 && facts.product && e.index == 1) {
            context.productCode.store(facts.productNumber);
            value = facts.productName;
        }
        result = SetControlFromText(panel, e, value, unlessOperatedSince);
    }
    if (result == kNotANumber) ++facts.rejected;
}

void ShowTraffic(Context& context, const LineFacts& facts, std::string_view line) {
    if (facts.traffic.empty()) return;
    const double seconds = tk::CurrentDateTime() - context.connectTime.load();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "\n%f  ,    ", seconds);
    std::string text = stamp;
    text += line;
    if (facts.rejected > 0) {
        char note[96];
        std::snprintf(note, sizeof note, "    <- %d field(s) not a number, %lld so far",
                      facts.rejected, context.rejectedFields.load());
        text += note;
    }
    for (const TrafficTarget& t : facts.traffic) {
        long long firstLine = 0;
        if (t.keepView) firstLine = tk::GetCtrlAttrInt(t.panel, t.ctrl, tk::Attr::FirstVisibleLine);
        // One append, so nothing another thread shows can come between stamp and line.
        tk::SetCtrlVal(t.panel, t.ctrl, text);
        if (t.keepView)
            tk::SetCtrlAttribute(t.panel, t.ctrl, tk::Attr::FirstVisibleLine, firstLine);
    }
}

// True while an operator's change of the control has not gone out yet: a reply
// now answers an older command, and would set the control back over the newer value.
bool AwaitsSend(Binding& b, int control) {
    if (!b.owner) return false;
    for (const CommandEntry& e : b.inTable) {
        for (std::size_t k = 0; k < kIndexes && e.ctrl[k] != 0; ++k) {
            if (e.ctrl[k] != control) continue;
            if (!(e.flags & kOnDemand)) return b.pending.load();
            std::lock_guard lock(b.owner->sendLock);
            return b.pendingLetters.contains(e.letter);
        }
    }
    return false;
}

void MatchBinding(Context& context, Binding& b, const Reply& reply, bool firstPass,
                  LineFacts& facts, std::vector<engine::HandlerCall>& calls) {
    std::lock_guard lock(b.tablesLock);
    const std::string_view line = reply.line();
    const char c = line[0];
    const int panel = b.panel.load();
    if (c == 'B') {
        const char which = line.size() > 1 ? line[1] : '\0';
        if (which == 'X') {
            RunDeferredAction(context, panel, kAskLedClosed, 0, 0);
        } else if (which >= '0' && which < '0' + kTemplateSlots) {
            const TemplateRecord& r = b.templates.slotRecords[which - '0'];
            // A state whose value is no digit switches nothing: one garbled
            // character must not turn a light on.
            if (const auto v = engine::StateValue(line)) {
                engine::ApplyRecord(r, b, *v, calls);
            } else if (!r.head.empty() || !r.tail.empty()) {
                ++facts.rejected;
            }
        }
    }
    const TemplateItems* held = nullptr;
    for (const ReplyEntry& e : b.outTable) {
        if (Stopped(context)) break;
        if (e.letter == '3') facts.traffic.push_back({panel, e.ctrl, e.flags != 0});
        if (c == 'S' && firstPass) return;
        if (e.letter == c) Update(context, b, e, reply, facts);
        if (held) continue;
        held = engine::TemplateItemsFor(b.templates, b, line, calls, &facts.rejected);
        if (!held || b.inTable.empty()) continue;
        if (AnswersAnOlderLine(b, c)) continue;
        for (const TemplateItem& item : *held) {
            // Read before the look at the send queue: an operator's change after this
            // moment wins even when its send is not queued yet.
            const unsigned long long edits = tk::OperatorEdits(panel, item.ctrl);
            if (AwaitsSend(b, item.ctrl)) continue;
            ReplyEntry as;
            as.letter = c;
            as.kind = b.inTable.front().kind[0];
            as.index = item.index;
            as.mode = item.mode;
            as.ctrl = item.ctrl;
            Update(context, b, as, reply, facts, edits);
        }
    }
}

// A names line ("S405,470,") labels the power controls. A reply without a comma
// is a value (the sensor gain, the console flag) and names nothing.
void Labels(Context& context, std::string_view line) {
    std::string_view rest = line.substr(1);
    if (rest.find(',') == std::string_view::npos) return;
    core::FixedList<std::string_view, kIndexes> names;
    while (!rest.empty() && !names.full()) {
        const std::size_t comma = rest.find(',');
        names.push_back(rest.substr(0, comma));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    Binding& b = context.mainBinding;
    std::lock_guard lock(b.tablesLock);
    const int panel = b.panel.load();
    for (const CommandEntry& e : b.inTable) {
        if (Stopped(context)) break;
        if (e.letter != 'P') continue;
        for (std::size_t k = 0; k < names.size() && e.ctrl[k] != 0; ++k)
            tk::SetCtrlAttribute(panel, e.ctrl[k], tk::Attr::LabelText, std::string(names[k]));
    }
}

void AddProductEntries(Context& context, int product) {
    Binding& b = context.mainBinding;
    std::lock_guard lock(b.tablesLock);
    AddKnobEntries(b.tables(), b.panel.load(), product, context.channelCount.load());
}

void VersionReply(Context& context, std::string_view line) {
    if (line.size() < 2) return;
    const std::string_view value = line.substr(2);
    if (line[1] == '3' && context.versionFlag.load() == -1 && core::IsAllDigits(value))
        context.versionFlag.store(1);
    if (line[1] == '1' && context.productCode.load() == -1 && core::IsAllDigits(value)) {
        const int product = core::TextToInt(value);
        context.productCode.store(product);
        if (context.versionFlag.load() == 1 && context.otherBinding.panel.load() == 0 &&
            (product == kKnobTwoPowers || product == kKnobOnePower))
            AddProductEntries(context, product);
    }
}

}  // namespace

void AddKnobEntries(BindingTables& t, int panel, int product, int channels) {
    if (CommandEntry* h = t.alTable.emplace_back()) {
        h->letter = 'H';
        h->kind[0] = 'D';
        h->periodMs = kKnobPollMs;
        h->enableCtrl[0] = kPollAlways;
    }
    // Room for both entries, and the last OUT slot stays free.
    if (t.outTable.size() + kKnobPowers > kOutEntries - 1) return;
    const int m = product == kKnobTwoPowers ? kKnobPowers : 1;
    for (int i = 0; i < m && channels <= 1; ++i) {
        ReplyEntry& e = *t.outTable.emplace_back();
        e.letter = 'H';
        e.kind = 'F';
        e.mode = fields::kCommaFields;
        e.index = i;
        const std::string name = channels == 1 ? "P_F_INW" : "P_F_INW_" + std::to_string(i);
        e.ctrl = FindPanelControl(panel, name);
        e.scale = product == kKnobTwoPowers ? 1.0 : 100.0 / 1023.0;
    }
}

void KeepProductEntries(Context& context, BindingTables& t, int panel) {
    const int product = context.productCode.load();
    if (context.versionFlag.load() == 1 && context.otherBinding.panel.load() == 0 &&
        (product == kKnobTwoPowers || product == kKnobOnePower))
        AddKnobEntries(t, panel, product, context.channelCount.load());
}

int ApplyPrefixedEntry(Binding& binding, const ReplyEntry& entry, std::string_view line,
                       int& result) {
    std::lock_guard lock(binding.tablesLock);
    if (entry.prefix < 0 || entry.prefix >= static_cast<int>(binding.replyPrefixes.size()))
        return 0;
    const ReplyPrefix& p = binding.replyPrefixes[entry.prefix];
    std::string_view value;
    if (!fields::ExtractPrefixed(line, std::string_view(p.data()), entry.flags, entry.index, value))
        return 0;
    result = SetControlFromText(binding.panel.load(), entry, value);
    return 1;
}

void DispatchLine(Context& context, std::string_view line) {
    DispatchReply(context, Reply(line));
}

void DispatchReply(Context& context, const Reply& reply) {
    const std::string_view line = reply.line();
    if (line.empty()) return;
    const char c = line[0];
    if (c == 'V') VersionReply(context, line);
    if (c == 'Z') {
        engine::Hook(context.neighbours.shell.reportError, std::string(line.substr(1)));
        return;
    }
    if (c == 'S' && context.otherBinding.panel.load() == 0) {
        Labels(context, line);
        return;
    }
    std::vector<engine::HandlerCall> calls;  // allocates only when a template operates a control
    LineFacts facts = FactsOf(line);
    MatchBinding(context, context.mainBinding, reply, true, facts, calls);
    if (context.otherBinding.panel.load() != 0)
        MatchBinding(context, context.otherBinding, reply, false, facts, calls);
    if (facts.rejected > 0) context.rejectedFields.fetch_add(facts.rejected);
    ShowTraffic(context, facts, line);
    engine::RunHandlerCalls(calls);
}

void TakeReply(Context& context, std::string_view line) {
    // Read once: the log, the graph and the controls get the same fields and numbers.
    const Reply reply(line);
    engine::Hook(context.neighbours.replies.logLine, reply);
    engine::Hook(context.neighbours.replies.graphLine, reply);
    DispatchReply(context, reply);
}

int ApplyReplyEntry(Binding& binding, const ReplyEntry& entry, std::string_view line) {
    int result = tk::kOk;
    return ApplyPrefixedEntry(binding, entry, line, result);
}

void CheckIdentification(Context& context, const char* line, int length) {
    const std::string_view l(line, static_cast<std::size_t>(std::max(length, 0)));
    const char c = l.empty() ? '\0' : l[0];
    if (c == 'D' || c == 'N' || c == 'V') {
        // The device that answered may be another one: its versions decide afresh.
        context.productCode.store(-1);
        context.versionFlag.store(-1);
        context.connected.store(true);
        WakeInput(context);
        engine::Hook(context.neighbours.link.showStatus, kGreen);
        core::SplitResult numbers;
        core::SplitNameNumbers(numbers, l);
        context.channelCount.store(numbers.value(1));
        Context* ctx = &context;
        tk::ScheduleOnPool([ctx] {
            std::this_thread::sleep_for(200ms);
            tk::PostDeferredCall([ctx] { IdentificationFollowUp(*ctx); });
        });
        const int expose = context.exposeTime.load();
        if (expose >= 0) engine::Write(context, "E:1" + std::to_string(expose), kSendPaced);
    } else if (!context.connected.load()) {
        engine::Hook(context.neighbours.link.showStatus, kRed);
    }
}

int RunOutThread(Context& context) {
    context.outThreadId.store(std::this_thread::get_id());
    char line[kLineBuffer + 1];
    serial::ReceiveRing& ring = *context.port->ring;
    const std::function<bool()> stopped = [&context] { return Stopped(context); };
    while (!Stopped(context)) {
        // The reader's storing of a line or a stop request ends the wait.
        serial::RingWaitForRecord(ring, stopped);
        // Every stored line, in order, before sleeping again.
        int n = 0;
        while (!Stopped(context) && (n = serial::RingTake(ring, line, kLineBuffer)) > 0) {
            if (!context.connected.load()) {
                context.checkIdentification(context, line, n);
                continue;
            }
            if (!context.sendEnabled.load()) continue;
            engine::Hook(context.neighbours.taps.received,
                         std::string_view(line, static_cast<std::size_t>(n)));
            TakeReply(context, std::string_view(line, static_cast<std::size_t>(n)));
        }
    }
    context.outThreadStarted.store(false);
    return 0;
}

void IdentificationFollowUp(Context& context) {
    Binding& main = context.mainBinding;
    const int panel = main.panel.load();
    const int built =
        context.ledRows ? AddLedRows(*context.ledRows, panel, context.channelCount.load()) : 0;
    if (panel != 0) {
        context.bindControls(main, panel, nullptr);
        RestoreThenSendOne(main, 1);
    }
    if (context.channelCount.load() > 0 && built > 0) engine::Write(context, "S:0", kSendPaced);
    engine::Hook(context.neighbours.link.restoreLayout);
    engine::Write(context, "V:3", kSendAtOnce);
    engine::Write(context, "V:1", kSendPaced);
}

}  // namespace engine
