// The binding record of one bound panel and the tables its constant names
// fill: commands the panel feeds (IN), periodic polls (AL), displays that
// replies update (OUT), and the panel's command templates.
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "core/fixed_list.h"
#include "link/write_pacing.h"

namespace engine {

struct Context;
struct Binding;

// Capacities are part of the behaviour: a full table stops a binding walk.
inline constexpr int kInEntries = 16;
inline constexpr int kIndexes = 32;
inline constexpr int kAlEntries = 16;
inline constexpr int kOutEntries = 30;
inline constexpr int kReplyPrefixes = 30;
inline constexpr int kReplyPrefixLength = 19;
inline constexpr int kSendQueue = 5;
inline constexpr int kTemplateSlots = 6;
inline constexpr int kTemplateRecords = 6;
inline constexpr int kTemplateControls = 29;
inline constexpr int kTemplateTextLength = 511;

// How a line goes out (CommandEntry::waitMode): at once, or after the reply
// pacing; the data poll only counts an unanswered line instead of pausing.
inline constexpr serial::Pacing kSendAtOnce = serial::Pacing::AtOnce;
inline constexpr serial::Pacing kSendPaced = serial::Pacing::Paced;
inline constexpr serial::Pacing kSendPacedNoPause = serial::Pacing::CountOnly;

// CommandEntry::flags
inline constexpr int kOnDemand = 0x01;
inline constexpr int kBothHalves = 0x08;
// CommandEntry::enableCtrl[0] of an AL entry, when no switch control enables the poll.
inline constexpr int kPollAlways = -1;
inline constexpr int kPollNever = 0;
// ReplyEntry::flags
inline constexpr int kExtendedName = 0x08;
inline constexpr int kPrefixCommaField = 0x10;
inline constexpr int kPrefixOffset = 0x20;
inline constexpr int kTextBoxLines = 0x40;

struct CommandEntry {
    char letter = 0;
    std::array<double, kIndexes> scale{};
    std::array<char, kIndexes> kind{};
    serial::Pacing waitMode = serial::Pacing::AtOnce;
    std::array<int, kIndexes> ctrl{};
    std::array<int, kIndexes> enableCtrl{};
    int flags = 0;
    int periodMs = 0;
    double nextDue = 0.0;
};

struct ReplyEntry {
    char letter = 0;
    char kind = 0;
    int index = 0;
    int mode = 0;
    int ctrl = 0;
    int flags = 0;
    double scale = 1.0;
    int prefix = -1;
};

// Template record types.
enum TemplateType : char {
    kTplOff = 0,
    kTplVa1 = 1,
    kTplMst = 2,
    kTplOtm = 3,
    kTplOne = 4,
    kTplVa5 = 5,
    kTplVa8 = 8,
    kTplVa9 = 9,  // also ON9 and ALL
};

// The deferred actions a template or a "BX" state starts. A type-9 control of
// kind kDeferredKinds + n starts action n.
enum DeferredAction : int {
    kShowControlText = 1,
    kAskLedClosed = 2,
    kSendOneTemplates = 3,
};
inline constexpr int kDeferredKinds = 30;

struct TemplateItem {
    int mode = 0;
    int index = 0;
    int ctrl = 0;
};

using TemplateItems = core::FixedList<TemplateItem, kTemplateControls>;

struct TemplateControl {
    int ctrl = 0;
    // Type 9 only: the action the control gets; the other types act by the record's type.
    unsigned char kind = 0;
};

using TemplateControls = core::FixedList<TemplateControl, kTemplateControls>;

struct TemplateRecord {
    char type = 0;
    char letter = 0;
    int ctrl = 0;
    TemplateControls head{};
    TemplateControls tail{};
    TemplateItems items{};
};

struct Templates {
    std::array<TemplateRecord, kTemplateSlots> slotRecords{};
    core::FixedList<TemplateRecord, kTemplateRecords> otmRecords{};
    core::FixedList<TemplateRecord, kTemplateRecords> oneRecords{};
    core::FixedList<TemplateRecord, kTemplateRecords> allRecords{};
};

using ReplyPrefix = std::array<char, kReplyPrefixLength + 1>;

// Everything a binding walk rebuilds. The walk fills a fresh copy and puts it
// in place under the binding's lock, so the exchange threads see the old
// tables or the new ones, never a half-built set.
struct BindingTables {
    core::FixedList<ReplyPrefix, kReplyPrefixes> replyPrefixes{};
    core::FixedList<CommandEntry, kInEntries> inTable{};
    core::FixedList<CommandEntry, kAlEntries> alTable{};
    core::FixedList<ReplyEntry, kOutEntries> outTable{};
    Templates templates{};
};

// A walk's result goes in place as one plain copy.
static_assert(std::is_trivially_copyable_v<BindingTables>);

// The command letters waiting for a send pass. A demand is a letter, not a
// copy of a value: the pass reads the control when it builds the line, so
// repeated changes collapse into one send of the latest value and no letter
// can crowd another one out.
class LetterSet {
  public:
    // True when the letter was not pending yet.
    bool insert(char letter) {
        const bool added = !bits_.test(Slot(letter));
        bits_.set(Slot(letter));
        return added;
    }
    // True when the letter was pending; it no longer is.
    bool take(char letter) {
        const bool was = bits_.test(Slot(letter));
        bits_.reset(Slot(letter));
        return was;
    }
    bool contains(char letter) const { return bits_.test(Slot(letter)); }
    bool empty() const { return bits_.none(); }
    void clear() { bits_.reset(); }
    // The pending letters in code order.
    std::string letters() const {
        std::string out;
        for (std::size_t i = 0; i < bits_.size(); ++i)
            if (bits_.test(i)) out += static_cast<char>(i);
        return out;
    }

  private:
    static std::size_t Slot(char letter) { return static_cast<unsigned char>(letter); }
    std::bitset<256> bits_;
};

// Where MapValueHandler writes a control's value. Targets inside a
// binding's tables name that binding so the write happens under its lock.
struct MapTarget {
    std::variant<std::monostate, int*, double*, std::atomic<bool>*> where;
    Binding* guard = nullptr;
};

// What a "9_" control's handler is given: the binding whose queue it fills and
// the free-text control it queues.
struct QueueTarget {
    Binding* binding = nullptr;
    int control = 0;
};

struct Binding : BindingTables {
    Binding() = default;
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

    std::atomic<int> panel{0};
    std::atomic<bool> pending{false};
    Context* owner = nullptr;
    // Guarded by the owner's sendLock.
    LetterSet pendingLetters{};
    // On-demand lines sent per letter whose answer has not come, and when the
    // last one went (steady seconds): an answer while a newer line is still
    // unanswered is the answer to an older command.
    std::array<unsigned char, 256> unanswered{};
    std::array<double, 256> lastSent{};
    // Free-text controls to send verbatim, each at most once, in the order first asked for.
    core::FixedList<int, kSendQueue> sendQueue{};

    // Guards the tables against a walk on another thread and against each
    // other's writes (AL due times, consumed ONE records, product entries).
    mutable std::recursive_mutex tablesLock;

    // Stable homes of the Mapping targets that pass 2 hands out ("5_", "5O_").
    std::array<std::array<MapTarget, kIndexes>, kInEntries> scaleTargets{};
    std::array<MapTarget, kOutEntries> flagTargets{};
    // Stable homes of the queue targets pass 2 hands out ("9_"); a walk starts them afresh.
    // User-interface thread only.
    std::deque<QueueTarget> queueTargets;

    // The panel whose saved state was put in, and the controls that took it:
    // each control takes it once, so a rebind (the port chosen again, a device
    // back after an unplug) keeps what the operator has set since.
    // User-interface thread only.
    int restoredPanel = 0;
    std::set<int> restoredControls;

    BindingTables& tables() { return *this; }
};

}  // namespace engine
