// Command lines built from the IN tables, "_ONE" lines and queued texts, and
// the queues that hold operator demands until the next send pass.
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "engine/behaviours/behaviours.h"
#include "engine/grammar.h"
#include "engine/internal.h"
#include "link/write_pacing.h"

namespace engine {

namespace {

using namespace std::chrono_literals;

constexpr int kRetries = 10;
constexpr std::size_t kQueuedTextLength = 199;

// False when the letter is not pending. Taken before the line reads its values,
// so a change made meanwhile asks for a send of its own.
bool TakePendingLetter(Binding& b, char letter) {
    std::lock_guard lock(b.owner->sendLock);
    return b.pendingLetters.take(letter);
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One more (or, for a line that could not be written, one less) unanswered line of the letter.
void CountSent(Binding& b, char letter, int step) {
    const auto i = static_cast<unsigned char>(letter);
    std::lock_guard lock(b.owner->sendLock);
    const int n = b.unanswered[i] + step;
    b.unanswered[i] = static_cast<unsigned char>(std::clamp(n, 0, 255));
    if (step > 0) b.lastSent[i] = Now();
}

// The control queued first, or 0 when none is.
int TakeQueuedControl(Binding& b) {
    std::lock_guard lock(b.owner->sendLock);
    if (b.sendQueue.empty()) return 0;
    const int control = b.sendQueue.front();
    b.sendQueue.pop_front();
    return control;
}

void Record(Context& context, const std::string& line) {
    const CommandLog mode = context.commandLogMode.load();
    if (mode == CommandLog::Off) return;
    // The path stays alive for this line even when the operator replaces it.
    const auto path = CommandLogPath(context);
    if (path)
        engine::Hook(context.neighbours.log.appendLine, line, *path, mode == CommandLog::Stamped);
}

void SendHalf(Context& context, Binding& b, int half) {
    // By position: the lock is let go for every write, and a walk may replace the table meanwhile.
    for (std::size_t i = 0;; ++i) {
        std::string line;
        serial::Pacing waitMode = kSendAtOnce;
        char letter = 0;
        bool onDemand = false;
        {
            std::lock_guard lock(b.tablesLock);
            // A binding without a panel has nothing to read: every value would go out as 0.
            if (b.panel.load() <= 0 || i >= b.inTable.size()) break;
            const CommandEntry& e = b.inTable[i];
            if (half == 1 && !(e.flags & kBothHalves)) continue;
            if ((e.flags & kOnDemand) && !TakePendingLetter(b, e.letter)) continue;
            line = engine::BuildInLine(b.panel.load(), e);
            waitMode = e.waitMode;
            letter = e.letter;
            onDemand = (e.flags & kOnDemand) != 0;
            // Counted from the take on: an older answer arriving while this line is on its
            // way must already find it outstanding.
            if (onDemand) CountSent(b, letter, 1);
        }
        if (waitMode != kSendAtOnce && context.port && serial::PaceWrite(context.port->pacing, waitMode) != 0) {
            // The pacing may have paused: the line goes with the values as they are now.
            std::lock_guard lock(b.tablesLock);
            if (b.panel.load() > 0 && i < b.inTable.size() && b.inTable[i].letter == letter)
                line = engine::BuildInLine(b.panel.load(), b.inTable[i]);
            waitMode = kSendAtOnce;
        }
        Record(context, line);
        bool went = false;
        for (int attempt = 0; attempt <= kRetries && !went; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(5ms);
            went = engine::Write(context, line, waitMode) >= 0;
        }
        if (onDemand && !went) CountSent(b, letter, -1);
    }
    // A pass takes at most a queue's worth, so steady queuing cannot hold it up.
    for (int taken = 0; taken < kSendQueue; ++taken) {
        const int control = TakeQueuedControl(b);
        if (control == 0) break;
        std::string text;
        if (tk::GetCtrlVal(b.panel.load(), control, text) != tk::kOk) continue;  // panel gone
        if (text.size() > kQueuedTextLength) text.resize(kQueuedTextLength);
        engine::Write(context, text, kSendAtOnce);
    }
}

void SendBinding(Context& context, Binding& b) {
    SendHalf(context, b, 0);
    SendHalf(context, b, 1);
}

}  // namespace

bool AnswersAnOlderLine(Binding& b, char letter) {
    if (!b.owner) return false;
    const auto i = static_cast<unsigned char>(letter);
    std::lock_guard lock(b.owner->sendLock);
    // A device that does not answer every line must not silence its own replies for long.
    if (Now() - b.lastSent[i] > serial::kLostReplySeconds) b.unanswered[i] = 0;
    if (b.unanswered[i] > 0) --b.unanswered[i];
    return b.unanswered[i] > 0;
}

char QueuedLetter(std::string_view name) {
    if (name.empty()) return 0;
    if (name[0] >= '0' && name[0] <= '9') return grammar::CharAt(name, 2);
    return name[0];
}

std::string BuildInLine(int panel, const CommandEntry& e) {
    std::string line(1, e.letter);
    line += ':';
    std::string value;
    for (std::size_t k = 0; k < kIndexes && e.ctrl[k] != 0; ++k) {
        int enabled = 1;
        if (e.enableCtrl[k] > 0) tk::GetCtrlVal(panel, e.enableCtrl[k], enabled);
        if (enabled == 0) {
            line += "0,";
            continue;
        }
        value.clear();
        ControlValueText(panel, static_cast<int>(k), e, value);
        line += value;
        line += ',';
    }
    // The last "," goes; without a value the ":" goes and the letter stands alone.
    line.pop_back();
    return line;
}

std::string BuildOneLine(Binding& b, int control, std::string_view name) {
    const int panel = b.panel.load();
    std::string text;
    tk::GetCtrlVal(panel, control, text);
    // Elements are each preceded by ";" and the list ends with ";".
    std::vector<std::string_view> elements;
    std::string_view rest = text;
    if (!rest.empty() && rest[0] == ';') rest.remove_prefix(1);
    while (!rest.empty()) {
        const std::size_t cut = rest.find(';');
        if (cut == std::string_view::npos) {
            elements.push_back(rest);
            break;
        }
        elements.push_back(rest.substr(0, cut));
        rest = rest.substr(cut + 1);
    }
    if (elements.size() < 2) return {};
    std::string line(1, name[0]);
    line += ':';
    std::string_view separator;
    std::string value;
    for (std::size_t p = 0; p + 1 < elements.size(); p += 2) {
        const std::string_view literal = elements[p];
        const std::string_view target = elements[p + 1];
        if (grammar::BeginsWith(target, "-NO-")) {
            line += separator;
            line += literal;
            separator = ",";
            continue;
        }
        const int id = FindControl(b, target);
        if (id <= 0) continue;
        const CommandEntry* found = nullptr;
        int index = 0;
        for (const CommandEntry& e : b.inTable) {
            if (found) break;
            for (std::size_t k = 0; k < kIndexes && e.ctrl[k] != 0; ++k) {
                if (e.ctrl[k] == id) {
                    found = &e;
                    index = static_cast<int>(k);
                    break;
                }
            }
        }
        if (!found) continue;
        value.clear();
        ControlValueText(panel, index, *found, value);
        if (literal.empty()) separator = {};
        line += separator;
        line += literal;
        line += ',';
        line += value;
        separator = ",";
    }
    return line;
}

void SendInCommands(Context& context) {
    context.mainBinding.pending.store(false);
    SendBinding(context, context.mainBinding);
    Binding& other = context.otherBinding;
    if (other.panel.load() != 0 && other.pending.load()) {
        other.pending.store(false);
        SendBinding(context, other);
    }
    engine::Hook(context.neighbours.accessories.commandSent);
}

void SendOneLine(Binding& binding, OneControls which) {
    const int panel = binding.panel.load();
    std::vector<std::string> lines;
    {
        std::lock_guard lock(binding.tablesLock);
        for (int c = tk::GetFirstCtrl(panel); c != 0; c = tk::GetNextCtrl(panel, c)) {
            const std::string name = engine::NameOf(panel, c);
            if (!grammar::Contains(name, "_ONE")) continue;
            if (grammar::Contains(name, "_ONE1") != (which == OneControls::One1)) continue;
            std::string line = engine::BuildOneLine(binding, c, name);
            if (!line.empty()) lines.push_back(std::move(line));
        }
    }
    if (!binding.owner) return;
    for (const std::string& line : lines) {
        for (int attempt = 0; attempt <= kRetries; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(50ms);
            if (engine::Write(*binding.owner, line, kSendAtOnce) >= 0) break;
        }
    }
}

void RestoreThenSendOne(Binding& binding, int result) {
    UpdateCommandLog(binding);
    RestoreSavedState(binding);
    if (result == 1) SendOneLine(binding, OneControls::One);
}

char CommandLetterOf(Binding& binding, int control) {
    std::lock_guard lock(binding.tablesLock);
    for (const CommandEntry& e : binding.inTable)
        for (std::size_t k = 0; k < kIndexes && e.ctrl[k] != 0; ++k)
            if (e.ctrl[k] == control || e.enableCtrl[k] == control) return e.letter;
    return 0;
}

int QueueCommand(Binding& binding, std::string_view name, int noSend) {
    if (!binding.owner) return 0;
    const char letter = engine::QueuedLetter(name);
    {
        std::lock_guard lock(binding.owner->sendLock);
        // A name without a letter is accepted all the same; it has nothing to send.
        if (letter != 0) binding.pendingLetters.insert(letter);
    }
    if (noSend == 0) RequestSend(binding);
    return 1;
}

std::shared_ptr<const std::string> CommandLogPath(const Context& context) {
    std::lock_guard lock(context.logPathMutex);
    return context.commandLogPath;
}

void SetCommandLogPath(Context& context, std::string path) {
    auto next = path.empty() ? nullptr : std::make_shared<const std::string>(std::move(path));
    std::lock_guard lock(context.logPathMutex);
    context.commandLogPath = std::move(next);
}

}  // namespace engine
