// The binding walk: every control of a panel classified by its constant
// name, in two passes, into a fresh set of tables that replaces the old one
// at once.
#include <memory>
#include <string>
#include <string_view>

#include "core/config.h"
#include "engine/grammar.h"
#include "engine/internal.h"

namespace engine {

namespace {

using grammar::BeginsWith;
using grammar::Contains;

// Tells the walk how to go on after a role. PassOne hands up the first value that is not Go, and
// BindControls tests it only for Abort, so after Stop the next control follows as usual.
enum class Step { Go, Stop, Abort };

// What the roles of one walk share. t is the fresh set of tables, so users of the binding keep
// working with the old set until Publish. owner may be null. In result, bit 1 reports an "_ONE"
// control and bit 2 an "_ONE1" control.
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

// AllIN leaves the switch for the last return, which also serves as the answer for a value outside
// the enum.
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
    // A title shorter than three characters, or no main panel yet, falls back to the name in the
    // configuration file.
    if (title.size() < 3) title = core::ReadIniValue("Section", "SoftwareName", "");
    tk::SetCtrlVal(w.panel, control, title);
}

// Pass 1's roles. Each acts on a control whose constant name carries its mark;
// Go lets the walk go on to the next role, Stop ends it for this control, Abort
// ends the whole walk (a table is full).
using RoleAct = Step (*)(Walk& w, int c, const std::string& name);

enum class Carried { Contains, BeginsWith, Is, Any };

struct Role {
    Carried carried;
    std::string_view mark;  // unused for Any: the act looks at the name itself
    RoleAct act;
};

// Any lets every name through, so those roles must test the name themselves and return Go when it
// is not theirs.
bool Carries(const Role& r, const std::string& name) {
    switch (r.carried) {
        case Carried::Contains:
            return Contains(name, r.mark);
        case Carried::BeginsWith:
            return BeginsWith(name, r.mark);
        case Carried::Is:
            return name == r.mark;
        case Carried::Any:
            break;
    }
    return true;
}

Step ExitPage(Walk& w, int c, const std::string&) {
    // A panel bound without an owner gets no close handler here.
    if (w.owner) {
        Install(w, c, w.owner->closeHandler, w.owner);
        w.owner->exitPageCtrl = c;
    }
    return Step::Go;
}

Step ShowAgain(Walk& w, int c, const std::string&) {
    Context& ctx = w.context;
    // The target lives in the context because the control keeps a pointer to it long after the
    // walk has ended.
    ctx.suppressTarget = {&ctx.ledClosedSuppressed, nullptr};
    Install(w, c, MapValueHandler, &ctx.suppressTarget);
    return Step::Go;
}

Step ExitDialog(Walk& w, int c, const std::string&) {
    const ShellServices& shell = w.context.neighbours.shell;
    if (shell.closePopup) Install(w, c, shell.closePopup, shell.closePopupData);
    return Step::Go;
}

// Controls that other modules own (log file, graphs, accessories).
Step OtherOwners(Walk& w, int c, const std::string& name) {
    const Handover h = w.context.neighbours.owners.HandOver(w.binding, w.panel, c, name);
    return h == Handover::Stop ? Step::Stop : Step::Go;
}

Step PollPeriod(Walk& w, int c, const std::string&) {
    int period = 0;
    tk::GetCtrlVal(w.panel, c, period);
    w.context.pollPeriodMs.store(period);
    return Step::Go;
}

Step PortRing(Walk& w, int c, const std::string&) {
    // The ring is filled through the link's hook, as the engine itself does not list the ports.
    engine::Hook(w.context.neighbours.link.fillPortRing, w.panel, c);
    // Lets the configuration panel's handlers find the ring through the OUT table.
    w.t.outTable.emplace_back('-', 'S', 0, 0, c, 0, 1.0, -1);
    Install(w, c, PortSelectHandler, &w.binding);
    return Step::Go;
}

Step OneLines(Walk& w, int, const std::string& name) {
    // "_ONE1" also contains "_ONE", so such a name sets both bits and the result reads 3.
    w.result |= 1;
    if (Contains(name, "_ONE1")) w.result |= 2;
    return Step::Go;
}

Step SendingSwitch(Walk& w, int c, const std::string&) {
    Context& ctx = w.context;
    // A rebind finds the switch as the operator left it; sending follows it.
    int on = 0;
    tk::GetCtrlVal(w.panel, c, on);
    ctx.sendEnabled.store(on != 0);
    ctx.allSwitchCtrl.store(c);
    ctx.allSwitchPanel.store(w.panel);
    Install(w, c, SendAllInHandler, &w.binding);
    return Step::Go;
}

Step AlName(Walk& w, int c, const std::string& name) {
    bool pollsAtStart = false;
    if (grammar::IsAlName(name, pollsAtStart)) {
        // AddAlName may return null, and then no period is read. Otherwise the entry starts with
        // the period the control shows now.
        if (CommandEntry* e = grammar::AddAlName(w.t, name, c))
            e->periodMs = ControlValueInt(w.panel, 0, *e);
    }
    return Step::Go;
}

Step InName(Walk& w, int c, const std::string& name) {
    if (!grammar::IsInName(name)) return Step::Go;
    grammar::InHandler handler = grammar::InHandler::AllIN;
    const grammar::Build r = grammar::AddInName(w.t, name, c, handler);
    // A full table ends the whole walk. Of the other results only Added installs a handler, chosen
    // by AddInName through its last argument.
    if (r == grammar::Build::TableFull) return Step::Abort;
    if (r == grammar::Build::Added) Install(w, c, InHandlerFn(handler), &w.binding);
    return Step::Go;
}

Step OutName(Walk& w, int c, const std::string& name) {
    if (!grammar::IsOutName(name)) return Step::Go;
    const bool textBox =
        tk::GetCtrlAttrInt(w.panel, c, tk::Attr::Kind) == static_cast<int>(tk::Kind::TextBox);
    if (grammar::AddOutName(w.t, name, c, textBox) == grammar::Build::TableFull) return Step::Abort;
    return Step::Go;
}

// Installs `Handler` with the walk's own binding as its data.
template <tk::CtrlCallback Handler>
Step Handles(Walk& w, int c, const std::string&) {
    Install(w, c, Handler, &w.binding);
    return Step::Go;
}

// As Handles, for a name that also ends the walk of its control.
template <tk::CtrlCallback Handler>
Step HandlesAlone(Walk& w, int c, const std::string& name) {
    // Stop keeps the later roles, among them the IN and OUT names, from also claiming this
    // control.
    Handles<Handler>(w, c, name);
    return Step::Stop;
}

// A reload control: the binding's values are sent before it reloads.
template <tk::CtrlCallback Handler>
Step Reloads(Walk& w, int c, const std::string& name) {
    w.binding.pending.store(true);
    return Handles<Handler>(w, c, name);
}

// Pass 1: the special names and the role names, in their fixed order.
constexpr Role kPassOne[] = {
    {Carried::Contains, "DEBUG_OPT", HandlesAlone<DebugOptionHandler>},
    {Carried::Contains, "BROWSE_FILE", HandlesAlone<BrowseFileHandler>},
    {Carried::BeginsWith, "EXIT_PAGE", ExitPage},
    {Carried::BeginsWith, "NT_SHOW_AGAIN", ShowAgain},
    {Carried::BeginsWith, "EXIT_DIALOG", ExitDialog},
    {Carried::BeginsWith, "SET_SOFTNAME",
     [](Walk& w, int c, const std::string&) {
         SoftwareName(w, c);
         return Step::Go;
     }},
    {Carried::Any, {}, OtherOwners},
    {Carried::Contains, "LED_LEFTPIX",
     [](Walk& w, int c, const std::string&) {
         // AddLedRows later places its rows by this control and builds nothing while the id is not
         // positive.
         w.context.ledLeftPixCtrl = c;
         return Step::Go;
     }},
    {Carried::Is, "TIME", PollPeriod},
    {Carried::BeginsWith, "COM_POWER", PortRing},
    {Carried::Contains, "RESIZE_", Handles<ResizeHandler>},
    {Carried::BeginsWith, "SAVE2_LOAD", Reloads<SaveChosenPortAndReloadHandler>},
    {Carried::BeginsWith, "SAVE_LOAD", Reloads<SaveAndReloadHandler>},
    {Carried::Contains, "_ONE", OneLines},
    {Carried::Contains, "2_ALL", SendingSwitch},
    {Carried::Any, {}, AlName},
    {Carried::BeginsWith, "HARDWARE_INFO",
     [](Walk& w, int, const std::string&) {
         // The ring is looked up by name on the same panel, since this control only marks the
         // place where the product information belongs.
         engine::Hook(w.context.neighbours.link.fillProductRing, w.panel,
                      FindPanelControl(w.panel, "D_S_INN_1"));
         return Step::Go;
     }},
    {Carried::BeginsWith, "SET_SEND", Handles<SendAllInHandler>},
    {Carried::Any, {}, InName},
    {Carried::Any, {}, OutName},
    {Carried::BeginsWith, "B_OUD_",
     [](Walk& w, int c, const std::string& name) {
         // The digit after the prefix is the template's number: "B_OUD_5" has '5' at position 6
         // and gives 5.
         BuildTemplate(w.t.templates, w.binding, c, grammar::CharAt(name, 6) - '0', 0);
         return Step::Go;
     }},
    {Carried::BeginsWith, "B_OTH_", Handles<TemplateStateHandler>},
    {Carried::BeginsWith, "B_OT0_",
     [](Walk& w, int c, const std::string&) {
         // Unlike "B_OTH_", this prefix ties the control to the main binding, whichever panel
         // carries it.
         Install(w, c, TemplateStateHandler, &w.context.mainBinding);
         return Step::Go;
     }},
};

// One control may pass through several roles, so the order of the table matters: a role that
// returns Stop hides the control from those below it.
Step PassOne(Walk& w, int c, const std::string& name) {
    for (const Role& role : kPassOne) {
        if (!Carries(role, name)) continue;
        if (const Step step = role.act(w, c, name); step != Step::Go) return step;
    }
    return Step::Go;
}

// The handler's data stays where it is for as long as the binding: one target
// per queued control, kept across walks.
QueueTarget& QueueTargetFor(Binding& b, int control) {
    // A later walk finds the target of an earlier one, so handlers installed before keep a valid
    // pointer and the list does not grow with each rebind.
    for (QueueTarget& t : b.queueTargets)
        if (t.control == control) return t;
    return b.queueTargets.emplace_back(QueueTarget{&b, control});
}

// Pass 2: the prefix names, all of them, in order.
void PassTwo(Walk& w, int c, const std::string& name) {
    Binding* b = &w.binding;
    BindingTables& t = w.t;
    // An enabling control belongs to the IN entry with the letter at position 2, or to an AL entry
    // if no IN entry has it. An index outside 0 to kIndexes - 1 is ignored.
    if (BeginsWith(name, "1_")) {
        const int index = grammar::PrefixIndex(name);
        if (CommandEntry* e = grammar::FindIn(t, grammar::CharAt(name, 2))) {
            if (index >= 0 && index < kIndexes) {
                e->enableCtrl[index] = c;
                // The flag is read as it stands now, so one set by a "4_" control counts here only
                // if that control comes earlier on the panel.
                Install(w, c, (e->flags & kOnDemand) ? SendValueHandler : SendAllInHandler, b);
            }
        } else if (CommandEntry* al = grammar::FindAl(t, grammar::CharAt(name, 2))) {
            al->enableCtrl[0] = c;
        }
    }
    if (BeginsWith(name, "9_")) {
        // The name is compared with every named control of the panel, and each match gets its own
        // lasting QueueTarget as handler data.
        for (int o = tk::GetFirstCtrl(w.panel); o != 0; o = tk::GetNextCtrl(w.panel, o)) {
            const std::string other = engine::NameOf(w.panel, o);
            if (!other.empty() && grammar::At(name, other, 2))
                Install(w, c, QueueControlHandler, &QueueTargetFor(*b, o));
        }
    }
    if (BeginsWith(name, "4_")) {
        bool any = false;
        // Every IN entry with this letter is marked, not just the first. Without one the control
        // gets no handler.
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
            // Only a control of a real type supplies the starting factor. With another type the
            // entry keeps its scale, though the handler is installed all the same.
            if (engine::IsRealType(w.panel, c)) tk::GetCtrlVal(w.panel, c, e->scale[index]);
            // The binding's own slot, where the entry lives once the tables are published.
            const std::size_t p = t.inTable.index_of(*e);
            MapTarget& target = b->scaleTargets[p][index];
            // A pointer into the fresh tables would dangle, because they are freed when
            // BindControls returns. Publish copies into the binding in place, so slot p there
            // receives this same entry.
            target = {&b->inTable.data()[p].scale[index], b};
            Install(w, c, MapValueHandler, &target);
        }
    }
    if (BeginsWith(name, "5O_")) {
        // The letter sits at position 3 here, after the longer prefix.
        if (ReplyEntry* e = grammar::FindOut(t, grammar::CharAt(name, 3))) {
            tk::GetCtrlVal(w.panel, c, e->flags);
            const std::size_t p = t.outTable.index_of(*e);
            MapTarget& target = b->flagTargets[p];
            // As with the scale, the target points at the binding's own slot and not at the fresh
            // tables.
            target = {&b->outTable.data()[p].flags, b};
            Install(w, c, MapValueHandler, &target);
        }
    }
    if (BeginsWith(name, "6_")) {
        // The rest of the name is the full name of the other control. Its id travels inside the
        // data pointer itself, so there is nothing to keep alive, and the handler must not
        // dereference it.
        const int id = FindPanelControl(w.panel, std::string_view(name).substr(2));
        if (id > 0)
            Install(w, c, UpdateOtherControlHandler,
                    reinterpret_cast<void*>(static_cast<std::intptr_t>(id)));
    }
}

void Publish(Binding& binding, const BindingTables& t) {
    // The copy is made under the lock, so readers such as SaveState see either the whole old set
    // or the whole new one. Targets that point into the binding's tables keep their addresses.
    std::lock_guard lock(binding.tablesLock);
    binding.tables() = t;
}

// The input thread sleeps until a poll is due; a switch that turns a poll on
// must wake it, whoever flips it.
void WatchPollSwitches(Context& context, int panel, const BindingTables& t) {
    // For AL entries pass 2 fills only the first enabling slot, so that is the one to watch.
    for (const CommandEntry& e : t.alTable)
        if (e.enableCtrl[0] > 0) tk::WatchCtrl(panel, e.enableCtrl[0], context.switchWatch);
}

}  // namespace

// Builds a new set of tables in two passes, publishes it, and only then starts what depends on it.
// binding.owner must be set. The returned bits tell the caller which "_ONE" controls were found.
int BindControls(Binding& binding, int panel, ExitOwner* owner) {
    Context& context = *binding.owner;
    auto fresh = std::make_unique<BindingTables>();
    InitTemplates(fresh->templates);
    Walk w{context, binding, *fresh, panel, owner};

    bool aborted = false;
    for (int c = tk::GetFirstCtrl(panel); c != 0 && !aborted; c = tk::GetNextCtrl(panel, c))
        aborted = PassOne(w, c, engine::NameOf(panel, c)) == Step::Abort;
    // Pass 2 needs a finished pass 1, because a prefix control may come before the control it
    // refers to. After an abort it is skipped, but the entries gathered so far are still
    // published.
    if (!aborted) {
        for (int c = tk::GetFirstCtrl(panel); c != 0; c = tk::GetNextCtrl(panel, c))
            PassTwo(w, c, engine::NameOf(panel, c));
    }
    // Done before Publish and for the main binding only, so whatever this changes in the fresh
    // tables goes live in the same step.
    if (&binding == &context.mainBinding) KeepProductEntries(context, *fresh, panel);
    Publish(binding, *fresh);
    WatchPollSwitches(context, panel, *fresh);
    // An aborted walk names no graph channels, sends no "_ONE1" line and leaves currentBinding as
    // it was.
    if (aborted) {
        WakeInput(context);  // the sending switch as this walk found it
        return w.result;
    }

    for (const ReplyEntry& e : fresh->outTable) {
        // Only replies with letter 'D' and an index of 0 or more pass their label on as a channel
        // name.
        if (e.letter != 'D' || e.index < 0) continue;
        engine::Hook(context.neighbours.replies.nameGraphChannel,
                     tk::GetCtrlAttrText(panel, e.ctrl, tk::Attr::LabelText), e.index);
    }
    // Sent after Publish, since the call gets the binding and not the fresh tables. The bit is
    // then cleared, so a result of 3 reaches the caller as 1.
    if (w.result & 2) {
        SendOneLine(binding, OneControls::One1);
        w.result &= ~2;
    }
    // Stored before the wake-up, so the input thread finds the new binding when it runs.
    context.currentBinding.store(&binding);
    WakeInput(context);  // its start-up templates
    return w.result;
}

// Owners are asked in the order they were registered, so an earlier one can keep a control from a
// later one.
void ControlOwners::Register(std::string mark, Match match, Bind bind) {
    owners_.push_back({std::move(mark), match, std::move(bind)});
}

Handover ControlOwners::HandOver(Binding& binding, int panel, int control,
                                 const std::string& name) const {
    for (const Owner& o : owners_) {
        const bool carries =
            o.match == Match::Prefix ? BeginsWith(name, o.mark) : Contains(name, o.mark);
        // Several owners may act on the same control, until one returns Stop. An owner without a
        // bind function is passed over.
        if (carries && o.bind && o.bind(binding, panel, control, name) == Handover::Stop)
            return Handover::Stop;
    }
    return Handover::Continue;
}

}  // namespace engine
