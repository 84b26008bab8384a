// The output exchange thread: one reply line per turn, the identification
// check, and the dispatch of every line to the controls that asked for it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
constexpr int kLineBuffer = 254;
// The knob products report their powers with "H" replies: one reports two in
// percent, the other one in steps of 0..1023.
constexpr int kKnobTwoPowers = 5;
constexpr int kKnobOnePower = 6;
constexpr int kKnobPowers = 2;
constexpr int kKnobPollMs = 1000;

bool Stopped(const Context& context) {
    return context.exchangeStopped.load() != 0;
}

// The time stamp of a line on the traffic display, made at most once per line.
struct Stamp {
    bool made = false;
    char text[64] = {};
};

void TrafficDisplay(Context& context, int panel, const ReplyEntry& e, std::string_view line,
                    Stamp& stamp) {
    if (!stamp.made) {
        const double seconds = tk::CurrentDateTime() - context.connectTime.load();
        std::snprintf(stamp.text, sizeof stamp.text, "\n%f  ,    ", seconds);
        stamp.made = true;
    }
    long long firstLine = 0;
    if (e.flags != 0) firstLine = tk::GetCtrlAttrInt(panel, e.ctrl, tk::Attr::FirstVisibleLine);
    tk::SetCtrlVal(panel, e.ctrl, stamp.text);
    tk::SetCtrlVal(panel, e.ctrl, std::string(line));
    if (e.flags != 0) tk::SetCtrlAttribute(panel, e.ctrl, tk::Attr::FirstVisibleLine, firstLine);
}

// Writes the entry's value from the line (step 3 of the generic matching).
void Update(Context& context, Binding& b, const ReplyEntry& e, std::string_view line) {
    const int panel = b.panel.load();
    if (e.flags & kExtendedName) {
        ApplyReplyEntry(b, e, line);
        return;
    }
    std::string_view value;
    if (!fields::Extract(line, e.mode, e.index, value)) return;
    if (e.mode == 1 && line[0] == 'V' && e.index == 1) {
        const std::string_view number = line.substr(2);
        if (core::IsAllDigits(number)) {
            context.productCode.store(core::TextToInt(number));
            const std::string product =
                core::ReadIniValue("PRODUCT_NAME", std::string(number), "0");
            SetControlFromText(panel, e, product);
            return;
        }
    }
    SetControlFromText(panel, e, value);
}

void MatchBinding(Context& context, Binding& b, std::string_view line, bool firstPass, Stamp& stamp,
                  std::vector<engine::HandlerCall>& calls) {
    std::lock_guard lock(b.tablesLock);
    const char c = line[0];
    const int panel = b.panel.load();
    if (c == 'B') {
        const char which = line.size() > 1 ? line[1] : '\0';
        if (which == 'X') {
            RunDeferredAction(panel, kAskLedClosed, 0, 0);
        } else if (which >= '0' && which < '0' + kTemplateSlots) {
            engine::ApplyRecord(b.templates.slotRecords[which - '0'], b, engine::StateValue(line),
                                calls);
        }
    }
    const TemplateItems* held = nullptr;
    for (const ReplyEntry& e : b.outTable) {
        if (Stopped(context)) break;
        if (e.letter == '3') TrafficDisplay(context, panel, e, line, stamp);
        if (c == 'S' && firstPass) return;
        if (e.letter == c) Update(context, b, e, line);
        if (held) continue;
        held = engine::TemplateItemsFor(b.templates, b, line, calls);
        if (!held || b.inTable.empty()) continue;
        for (const TemplateItem& item : *held) {
            ReplyEntry as;
            as.letter = c;
            as.kind = b.inTable.front().kind[0];
            as.index = item.index;
            as.mode = item.mode;
            as.ctrl = item.ctrl;
            Update(context, b, as, line);
        }
    }
}

void Labels(Context& context, std::string line) {
    line[0] = ',';
    core::SplitResult cuts;
    core::SplitNumbers(cuts, line, ',', core::kSplitPositions);
    Binding& b = context.mainBinding;
    std::lock_guard lock(b.tablesLock);
    const int panel = b.panel.load();
    for (const CommandEntry& e : b.inTable) {
        if (Stopped(context)) break;
        if (e.letter != 'P') continue;
        for (int k = 0; k < kIndexes && e.ctrl[k] != 0; ++k) {
            // Field k exists when a separator or the end follows its start.
            if (k + 1 >= cuts.count) break;
            const int start = cuts.value(k);
            const int end = cuts.value(k + 1) - 1;
            if (start < 0 || end < start) break;
            tk::SetCtrlAttribute(panel, e.ctrl[k], tk::Attr::LabelText,
                                 line.substr(static_cast<std::size_t>(start),
                                             static_cast<std::size_t>(end - start)));
        }
    }
}

// Polls the knob product's powers and shows them.
void AddProductEntries(Context& context, int product) {
    Binding& b = context.mainBinding;
    std::lock_guard lock(b.tablesLock);
    if (CommandEntry* h = b.alTable.emplace_back()) {
        h->letter = 'H';
        h->kind[0] = 'D';
        h->periodMs = kKnobPollMs;
        h->enableCtrl[0] = kPollAlways;
    }
    // Room for both entries, and the last OUT slot stays free.
    if (b.outTable.size() + kKnobPowers > kOutEntries - 1) return;
    const int m = product == kKnobTwoPowers ? kKnobPowers : 1;
    for (int i = 0; i < m && context.channelCount.load() <= 1; ++i) {
        ReplyEntry& e = *b.outTable.emplace_back();
        e.letter = 'H';
        e.kind = 'F';
        e.mode = fields::kCommaFields;
        e.index = i;
        const std::string name =
            context.channelCount.load() == 1 ? "P_F_INW" : "P_F_INW_" + std::to_string(i);
        e.ctrl = FindControl(b, name);
        e.scale = product == kKnobTwoPowers ? 1.0 : 100.0 / 1023.0;
    }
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

void DispatchLine(Context& context, std::string_view line) {
    if (line.empty()) return;
    const char c = line[0];
    if (c == 'V') VersionReply(context, line);
    if (c == 'Z') {
        engine::Hook(context.neighbours.shell.reportError, std::string(line.substr(1)));
        return;
    }
    if (c == 'S' && context.otherBinding.panel.load() == 0) {
        Labels(context, std::string(line));
        return;
    }
    std::vector<engine::HandlerCall> calls;  // allocates only when a template operates a control
    Stamp stamp;
    MatchBinding(context, context.mainBinding, line, true, stamp, calls);
    if (context.otherBinding.panel.load() != 0)
        MatchBinding(context, context.otherBinding, line, false, stamp, calls);
    engine::RunHandlerCalls(calls);
}

int ApplyReplyEntry(Binding& binding, const ReplyEntry& entry, std::string_view line) {
    std::lock_guard lock(binding.tablesLock);
    if (entry.prefix < 0 || entry.prefix >= static_cast<int>(binding.replyPrefixes.size()))
        return 0;
    const ReplyPrefix& p = binding.replyPrefixes[entry.prefix];
    std::string_view value;
    if (!fields::ExtractPrefixed(line, std::string_view(p.data()), entry.flags, entry.index, value))
        return 0;
    SetControlFromText(binding.panel.load(), entry, value);
    return 1;
}

void CheckIdentification(Context& context, const char* line, int length) {
    const std::string_view l(line, static_cast<std::size_t>(std::max(length, 0)));
    const char c = l.empty() ? '\0' : l[0];
    if (c == 'D' || c == 'N' || c == 'V') {
        context.connected.store(1);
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
    } else if (context.connected.load() != 1) {
        engine::Hook(context.neighbours.link.showStatus, kRed);
    }
}

int ReceiveReply(Context& context, const char* bytes, int length) {
    serial::ReceiveRing& ring = *context.port->ring;
    return serial::RingStore(ring, bytes, static_cast<unsigned>(length) % 256);
}

int RunOutThread(Context& context) {
    context.outThreadId.store(std::this_thread::get_id());
    char line[kLineBuffer + 1];
    serial::ReceiveRing& ring = *context.port->ring;
    while (!Stopped(context)) {
        if (!engine::Pause(context, 50ms)) break;
        const int n = serial::RingTake(ring, line, kLineBuffer);
        if (n <= 0) continue;
        if (context.connected.load() == 0) {
            context.checkIdentification(context, line, n);
            continue;
        }
        if (context.sendEnabled.load() == 0) continue;
        engine::Hook(context.neighbours.replies.logLine, line, n);
        engine::Hook(context.neighbours.replies.graphLine, line, n);
        DispatchLine(context, std::string_view(line, static_cast<std::size_t>(n)));
    }
    context.outThreadStarted.store(0);
    return 0;
}

void IdentificationFollowUp(Context& context) {
    Binding& main = context.mainBinding;
    const int panel = main.panel.load();
    const int built = AddLedRows(MainDynamicControls, panel, context.channelCount.load());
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
