// The binding record of one bound panel and the tables its constant names
// fill: commands the panel feeds (IN), periodic polls (AL), displays that
// replies update (OUT), and the panel's command templates.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <string_view>
#include <utility>

struct MainWorkRecord;
struct PanelWork;

// Capacities are part of the behaviour: a full table stops a binding walk.
inline constexpr int kInEntries = 16;
inline constexpr int kIndexes = 32;
inline constexpr int kAlEntries = 16;
inline constexpr int kOutEntries = 30;
inline constexpr int kReplyPrefixes = 30;
inline constexpr int kReplyPrefixLength = 19;
inline constexpr int kPendingLetters = 5;
inline constexpr int kSendQueue = 5;
inline constexpr int kTemplateSlots = 6;
inline constexpr int kTemplateRecords = 6;
inline constexpr int kTemplateList = 30;  // 29 controls and the closing 0
inline constexpr int kTemplateTextLength = 511;

// CommandEntry::flags
inline constexpr int kOnDemand = 0x01;
inline constexpr int kBothHalves = 0x08;
// ReplyEntry::flags
inline constexpr int kExtendedName = 0x08;
inline constexpr int kPrefixCommaField = 0x10;
inline constexpr int kPrefixOffset = 0x20;
inline constexpr int kTextBoxLines = 0x40;

struct CommandEntry {
    char letter = 0;
    std::array<double, kIndexes> scale{};
    std::array<char, kIndexes> kind{};
    int waitMode = 0;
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

struct TemplateItem {
    int mode = 0;
    int index = 0;
    int ctrl = 0;
};

struct TemplateRecord {
    char type = 0;
    char letter = 0;
    int ctrl = 0;
    std::array<int, kTemplateList> headCtrls{};
    std::array<int, kTemplateList> tailCtrls{};
    // Type 9: the action kind of head control k (first) and tail control k (second).
    std::array<std::pair<unsigned char, unsigned char>, kTemplateList> kinds{};
    std::array<TemplateItem, kTemplateList> items{};
};

struct B_working;
using B_InitB_CommandFn = void (*)(B_working&, PanelWork&, int control, int digit, int unused);
using B_SetOnOffFn = void (*)(B_working&, PanelWork&, std::string_view state);

struct B_working {
    int otmCount = 0;
    int oneCount = 0;
    int allCount = 0;
    std::array<TemplateRecord, kTemplateSlots> slotRecords{};
    std::array<TemplateRecord, kTemplateRecords> otmRecords{};
    std::array<TemplateRecord, kTemplateRecords> oneRecords{};
    std::array<TemplateRecord, kTemplateRecords> allRecords{};
    B_InitB_CommandFn InitB_Command = nullptr;
    B_SetOnOffFn SetOnOff = nullptr;
};

using ReplyPrefix = std::array<char, kReplyPrefixLength + 1>;

// Everything a binding walk rebuilds. The walk fills a fresh copy and puts it
// in place under the binding's lock, so the exchange threads see the old
// tables or the new ones, never a half-built set.
struct BindingTables {
    int prefixCount = 0;
    std::array<ReplyPrefix, kReplyPrefixes> replyPrefixes{};
    int inCount = 0;
    int outCount = 0;
    int alCount = 0;
    std::array<CommandEntry, kInEntries> inTable{};
    std::array<CommandEntry, kAlEntries> alTable{};
    std::array<ReplyEntry, kOutEntries> outTable{};
    B_working templates{};
};

// Where MainWorking_Mapping writes a control's value. Targets inside a
// binding's tables name that binding so the write happens under its lock.
struct MapTarget {
    enum Type { None, Int, Real, AtomicInt };
    Type type = None;
    void* where = nullptr;
    PanelWork* guard = nullptr;
};

struct PanelWork : BindingTables {
    PanelWork() = default;
    PanelWork(const PanelWork&) = delete;
    PanelWork& operator=(const PanelWork&) = delete;

    std::atomic<int> panel{0};
    std::atomic<int> pending{0};
    MainWorkRecord* owner = nullptr;
    // Guarded by the owner's UsingCritical.
    std::array<char, kPendingLetters> pendingLetters{};
    std::array<int, kSendQueue> sendQueue{};

    // Guards the tables against a walk on another thread and against each
    // other's writes (AL due times, consumed ONE records, product entries).
    mutable std::recursive_mutex tablesLock;

    // Stable homes of the Mapping targets that pass 2 hands out ("5_", "5O_").
    std::array<std::array<MapTarget, kIndexes>, kInEntries> scaleTargets{};
    std::array<MapTarget, kOutEntries> flagTargets{};

    BindingTables& tables() { return *this; }
};
