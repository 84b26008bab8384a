// The binding walk: every control of a panel classified by its constant
// name, in two passes, into a fresh set of tables that replaces the old one
// at once.
#include <memory>
#include <string>

#include "core/config.h"
#include "engine/grammar.h"
#include "engine/internal.h"

namespace engine {

namespace {

using grammar::BeginsWith;
using grammar::Contains;

enum class Step { Go, Stop, Abort };

struct Walk {
    Context& context;
    Binding& binding;
    BindingTables& t;
    int panel;
    ExitOwner* owner;
    int result = 0;
};

void Install(const Walk& w, int control, tk::CtrlCallback fn, void* data) {
    tk::InstallCtrlCallback(w.panel, control, fn, data);
}

tk::CtrlCallback InHandlerFn(grammar::InHandler h) {
    switch (h) {
        case grammar::InHandler::SetSend:
            return SendValueHandler;
        case grammar::InHandler::SetSendNoChange:
            return SendNoChangeHandler;
        case grammar::InHandler::AllIN:
            break;
    }
    return SendAllInHandler;
}

void SoftwareName(const Walk& w, int control) {
    const int mainPanel = w.context.mainBinding.panel.load();
    std::string title = mainPanel > 0 ? tk::GetPanelAttrText(mainPanel, tk::Attr::Title) : "";
    if (title.size() < 3) title = core::ReadIniValue("Section", "SoftwareName", "");
    tk::SetCtrlVal(w.panel, control, title);
}

// Pass 1: the special names and the role names, in their fixed order.
Step PassOne(Walk& w, int c, const std::string& name) {
    Binding* b = &w.binding;
    Context& ctx = w.context;
    if (Contains(name, "DEBUG_OPT")) {
        Install(w, c, DebugOptionHandler, b);
        return Step::Stop;
    }
    if (Contains(name, "BROWSE_FILE")) {
        Install(w, c, BrowseFileHandler, b);
        return Step::Stop;
    }
    if (w.owner && BeginsWith(name, "EXIT_PAGE")) {
        Install(w, c, w.owner->closeHandler, w.owner);
        w.owner->exitPageCtrl = c;
    }
    if (BeginsWith(name, "NT_SHOW_AGAIN")) {
        ctx.suppressTarget = {&ctx.ledClosedSuppressed, nullptr};
        Install(w, c, MapValueHandler, &ctx.suppressTarget);
    }
    const Neighbours& around = ctx.neighbours;
    if (BeginsWith(name, "EXIT_DIALOG") && around.shell.closePopup)
        Install(w, c, around.shell.closePopup, nullptr);
    if (BeginsWith(name, "SET_SOFTNAME")) SoftwareName(w, c);
    // Controls that other modules own (log file, graphs, accessories).
    if (around.owners.HandOver(*b, w.panel, c, name) == Handover::Stop) return Step::Stop;
    if (Contains(name, "LED_LEFTPIX")) ctx.ledLeftPixCtrl = c;
    if (name == "TIME") {
        int period = 0;
        tk::GetCtrlVal(w.panel, c, period);
        ctx.pollPeriodMs.store(period);
    }
    if (BeginsWith(name, "COM_POWER")) {
        engine::Hook(around.link.fillPortRing, w.panel, c);
        // Lets the configuration panel's handlers find the ring through the OUT table.
        w.t.outTable.emplace_back('-', 'S', 0, 0, c, 0, 1.0, -1);
        Install(w, c, PortSelectHandler, b);
    }
    if (Contains(name, "RESIZE_")) Install(w, c, ResizeHandler, b);
    if (BeginsWith(name, "SAVE2_LOAD")) {
        b->pending.store(true);
        Install(w, c, SaveChosenPortAndReloadHandler, b);
    }
    if (BeginsWith(name, "SAVE_LOAD")) {
        b->pending.store(true);
        Install(w, c, SaveAndReloadHandler, b);
    }
    if (Contains(name, "_ONE")) {
        w.result |= 1;
        if (Contains(name, "_ONE1")) w.result |= 2;
    }
    if (Contains(name, "2_ALL")) {
        // A rebind finds the switch as the operator left it; sending follows it.
        int on = 0;
        tk::GetCtrlVal(w.panel, c, on);
        ctx.sendEnabled.store(on != 0);
        ctx.allSwitchCtrl.store(c);
        ctx.allSwitchPanel.store(w.panel);
        Install(w, c, SendAllInHandler, b);
    }
    bool pollsAtStart = false;
    if (grammar::IsAlName(name, pollsAtStart)) {
        if (CommandEntry* e = grammar::AddAlName(w.t, name, c))
            e->periodMs = ControlValueInt(w.panel, 0, *e);
    }
    if (BeginsWith(name, "HARDWARE_INFO"))
        engine::Hook(around.link.fillProductRing, w.panel, FindPanelControl(w.panel, "D_S_INN_1"));
    if (BeginsWith(name, "SET_SEND")) Install(w, c, SendAllInHandler, b);
    if (grammar::IsInName(name)) {
        grammar::InHandler handler = grammar::InHandler::AllIN;
        const grammar::Build r = grammar::AddInName(w.t, name, c, handler);
        if (r == grammar::Build::TableFull) return Step::Abort;
        if (r == grammar::Build::Added) Install(w, c, InHandlerFn(handler), b);
    }
    if (grammar::IsOutName(name)) {
        const bool textBox =
            tk::GetCtrlAttrInt(w.panel, c, tk::Attr::Kind) == static_cast<int>(tk::Kind::TextBox);
        if (grammar::AddOutName(w.t, name, c, textBox) == grammar::Build::TableFull)
            return Step::Abort;
    }
    if (BeginsWith(name, "B_OUD_"))
        BuildTemplate(w.t.templates, *b, c, grammar::CharAt(name, 6) - '0', 0);
    if (BeginsWith(name, "B_OTH_")) Install(w, c, TemplateStateHandler, b);
    if (BeginsWith(name, "B_OT0_")) Install(w, c, TemplateStateHandler, &ctx.mainBinding);
    return Step::Go;
}

// Pass 2: the prefix names, all of them, in order.
void PassTwo(Walk& w, int c, const std::string& name) {
    Binding* b = &w.binding;
    BindingTables& t = w.t;
    if (BeginsWith(name, "1_")) {
        const int index = grammar::PrefixIndex(name);
        if (CommandEntry* e = grammar::FindIn(t, grammar::CharAt(name, 2))) {
            if (index >= 0 && index < kIndexes) {
                e->enableCtrl[index] = c;
                Install(w, c, (e->flags & kOnDemand) ? SendValueHandler : SendAllInHandler, b);
            }
        } else if (CommandEntry* al = grammar::FindAl(t, grammar::CharAt(name, 2))) {
            al->enableCtrl[0] = c;
        }
    }
    if (BeginsWith(name, "9_")) {
        for (int o = tk::GetFirstCtrl(w.panel); o != 0; o = tk::GetNextCtrl(w.panel, o)) {
            const std::string other = engine::NameOf(w.panel, o);
            if (!other.empty() && grammar::At(name, other, 2))
                Install(w, c, QueueControlHandler,
                        reinterpret_cast<void*>(static_cast<std::intptr_t>(o)));
        }
    }
    if (BeginsWith(name, "4_")) {
        bool any = false;
        for (CommandEntry& e : t.inTable) {
            if (e.letter != grammar::CharAt(name, 2)) continue;
            e.flags |= kOnDemand;
            any = true;
        }
        if (any) Install(w, c, SendValueHandler, b);
    }
    if (BeginsWith(name, "5_")) {
        const int index = grammar::PrefixIndex(name);
        CommandEntry* e = grammar::FindIn(t, grammar::CharAt(name, 2));
        if (e && index >= 0 && index < kIndexes) {
            if (engine::IsRealType(w.panel, c)) tk::GetCtrlVal(w.panel, c, e->scale[index]);
            // The binding's own slot, where the entry lives once the tables are published.
            const std::size_t p = t.inTable.index_of(*e);
            MapTarget& target = b->scaleTargets[p][index];
            target = {&b->inTable.data()[p].scale[index], b};
            Install(w, c, MapValueHandler, &target);
        }
    }
    if (BeginsWith(name, "5O_")) {
        if (ReplyEntry* e = grammar::FindOut(t, grammar::CharAt(name, 3))) {
            tk::GetCtrlVal(w.panel, c, e->flags);
            const std::size_t p = t.outTable.index_of(*e);
            MapTarget& target = b->flagTargets[p];
            target = {&b->outTable.data()[p].flags, b};
            Install(w, c, MapValueHandler, &target);
        }
    }
    if (BeginsWith(name, "6_")) {
        const int id = FindPanelControl(w.panel, std::string_view(name).substr(2));
        if (id > 0)
            Install(w, c, UpdateOtherControlHandler,
                    reinterpret_cast<void*>(static_cast<std::intptr_t>(id)));
    }
}

void Publish(Binding& binding, const BindingTables& t) {
    std::lock_guard lock(binding.tablesLock);
    binding.tables() = t;
}

}  // namespace

int BindControls(Binding& binding, int panel, ExitOwner* owner) {
    Context& context = *binding.owner;
    auto fresh = std::make_unique<BindingTables>();
    InitTemplates(fresh->templates);
    Walk w{context, binding, *fresh, panel, owner};

    bool aborted = false;
    for (int c = tk::GetFirstCtrl(panel); c != 0 && !aborted; c = tk::GetNextCtrl(panel, c))
        aborted = PassOne(w, c, engine::NameOf(panel, c)) == Step::Abort;
    if (!aborted) {
        for (int c = tk::GetFirstCtrl(panel); c != 0; c = tk::GetNextCtrl(panel, c))
            PassTwo(w, c, engine::NameOf(panel, c));
    }
    if (&binding == &context.mainBinding) KeepProductEntries(context, *fresh, panel);
    Publish(binding, *fresh);
    if (aborted) return w.result;

    for (const ReplyEntry& e : fresh->outTable) {
        if (e.letter != 'D' || e.index < 0) continue;
        engine::Hook(context.neighbours.replies.nameGraphChannel,
                     tk::GetCtrlAttrText(panel, e.ctrl, tk::Attr::LabelText), e.index);
    }
    if (w.result & 2) {
        SendOneLine(binding, OneControls::One1);
        w.result &= ~2;
    }
    context.currentBinding.store(&binding);
    WakeInput(context);  // its start-up templates
    return w.result;
}

void ControlOwners::Register(std::string mark, Match match, Bind bind) {
    owners_.push_back({std::move(mark), match, std::move(bind)});
}

Handover ControlOwners::HandOver(Binding& binding, int panel, int control,
                                 const std::string& name) const {
    for (const Owner& o : owners_) {
        const bool carries =
            o.match == Match::Prefix ? BeginsWith(name, o.mark) : Contains(name, o.mark);
        if (carries && o.bind && o.bind(binding, panel, control, name) == Handover::Stop)
            return Handover::Stop;
    }
    return Handover::Continue;
}

}  // namespace engine
