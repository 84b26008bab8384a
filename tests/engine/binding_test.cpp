// The binding walk on the stored panels: entries, handlers, templates and
// the hand-offs, and the walk's stop rules.
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "logging/logging.h"

namespace {

using enginetest::EngineTest;

// Holds a control's callback together with the data pointer registered for it. Both start null, so
// a control without a callback compares as nullptr even if the lookup writes nothing.
struct Handler {
    tk::CtrlCallback fn = nullptr;
    void* data = nullptr;
};

// Reads the registration back from the toolkit, which fills both fields through reference
// parameters. The tests compare the function and its data without having to run the callback.
Handler HandlerOf(int panel, int control) {
    Handler h;
    tk::GetCtrlCallback(panel, control, h.fn, h.data);
    return h;
}

// The fixture has the same name as engine::Binding, so the engine's type has to be written
// qualified throughout these tests. B() gives the address of the main binding as void*, the form
// in which a callback's data comes back.
class Binding : public EngineTest {
  protected:
    engine::Binding& main = context_.mainBinding;
    void* B() { return &context_.mainBinding; }
};

// The reply hook and the owners are set before Bind(), because the walk itself calls them; set any
// later, they would miss this panel. The rest of the test reads what the walk left in the tables,
// the templates and the toolkit.
TEST_F(Binding, KorvalisTablesHandlersAndTemplates) {
    std::vector<std::pair<std::string, int>> curveNames;
    std::vector<std::string> graphs;
    context_.neighbours.replies.nameGraphChannel =
        [&](const std::string& label, int index) { curveNames.emplace_back(label, index); };
    // The log module takes its switch as in the program; the graph is a stand-in.
    logging::LogFile log;
    // Match::Anywhere finds the text at any position of the control's name. The lambda passes on
    // the Handover that TakeLogSwitch returns, so the log module decides whether the walk goes on
    // with this control.
    context_.neighbours.owners.Register(
        "LGFIL", engine::ControlOwners::Match::Anywhere,
        [&](engine::Binding& b, int panel, int control, const std::string& name) {
            return logging::TakeLogSwitch(log, b, panel, control, name);
        });
    // The graph owner only records the name and answers Stop, which ends the walk's own rules for
    // that control. The scan panel's test shows the other answer, Continue.
    context_.neighbours.owners.Register(
        "GRAPH", engine::ControlOwners::Match::Anywhere,
        [&](engine::Binding&, int, int, const std::string& name) {
            graphs.push_back(name);
            return engine::Handover::Stop;
        });
    const int p = Bind("KORVALIS.uir");
    EXPECT_EQ(result_, 1);  // G_S_ONE
    EXPECT_EQ(context_.pollPeriodMs.load(), 1000);
    EXPECT_EQ(context_.ledLeftPixCtrl, Id(p, "LED_LEFTPIX"));
    EXPECT_EQ(context_.currentBinding.load(), &main);

    // An ASSERT is used for the size since it ends the test on failure; the indexing below would
    // otherwise read past the entries. The same pattern guards the other tables.
    ASSERT_EQ(main.inTable.size(), 4u);
    const std::string letters = {main.inTable[0].letter, main.inTable[1].letter,
                                 main.inTable[2].letter, main.inTable[3].letter};
    // Four letters give four entries however many controls share a letter, and the string checks
    // their order in the table too.
    EXPECT_EQ(letters, "ZGKY");
    // The number at the end of the name picks the slot: G_D_INQ_0 goes to ctrl[0] and G_D_INQ_1 to
    // ctrl[1] of the one entry for G.
    EXPECT_EQ(main.inTable[1].ctrl[0], Id(p, "G_D_INQ_0"));
    EXPECT_EQ(main.inTable[1].ctrl[1], Id(p, "G_D_INQ_1"));
    EXPECT_EQ(main.inTable[2].ctrl[0], Id(p, "K_S_INQ_0"));
    // The kind is kept per slot, not per entry: K_S_INQ_0 and K_D_INQ_1 sit side by side in the
    // entry for K.
    EXPECT_EQ(main.inTable[2].kind[0], 'S');
    EXPECT_EQ(main.inTable[2].ctrl[1], Id(p, "K_D_INQ_1"));
    EXPECT_EQ(main.inTable[3].waitMode, serial::Pacing::Paced);
    EXPECT_EQ(main.inTable[3].flags, 0);
    EXPECT_EQ(main.inTable[1].flags, engine::kOnDemand);

    ASSERT_EQ(main.outTable.size(), 4u);
    EXPECT_EQ(main.outTable[0].ctrl, Id(p, "D_S_OUT_0"));
    EXPECT_EQ(main.outTable[1].index, -1);
    EXPECT_EQ(main.outTable[2].letter, 'Y');
    EXPECT_EQ(main.outTable[3].ctrl, Id(p, "D_D_OUT_1"));

    const engine::Templates& tpl = main.templates;
    ASSERT_EQ(tpl.otmRecords.size(), 2u);
    EXPECT_EQ(tpl.otmRecords[0].letter, 'K');
    EXPECT_EQ(tpl.otmRecords[0].items[0].index, 8);
    EXPECT_EQ(tpl.otmRecords[0].items[0].mode, 1);
    EXPECT_EQ(tpl.otmRecords[0].items[0].ctrl, Id(p, "K_D_INQ_1"));
    EXPECT_EQ(tpl.otmRecords[0].items.size(), 1u);
    EXPECT_EQ(tpl.otmRecords[1].letter, 'G');
    EXPECT_EQ(tpl.otmRecords[1].items[0].index, 3);
    EXPECT_EQ(tpl.otmRecords[1].items[0].mode, 2);
    EXPECT_EQ(tpl.slotRecords[1].type, engine::kTplVa8);
    EXPECT_EQ(tpl.slotRecords[1].head[0].ctrl, Id(p, "K_D_INQ_1"));
    ASSERT_EQ(tpl.allRecords.size(), 1u);
    EXPECT_EQ(tpl.allRecords[0].letter, 'K');
    // The record is filed under K while its head is a control of G, so a record's letter cannot be
    // derived from its head control.
    EXPECT_EQ(tpl.allRecords[0].head[0].ctrl, Id(p, "G_D_INQ_1"));
    EXPECT_EQ(tpl.allRecords[0].head[0].kind, 0);
    EXPECT_TRUE(tpl.oneRecords.empty());

    // The callback's data must be the binding as well, because that pointer is how the handler
    // gets back to the tables it works on.
    EXPECT_EQ(HandlerOf(p, Id(p, "Z_D_INQ")).fn, engine::SendValueHandler);
    EXPECT_EQ(HandlerOf(p, Id(p, "Z_D_INQ")).data, B());
    EXPECT_EQ(HandlerOf(p, Id(p, "Y_S_INR")).fn, engine::SendAllInHandler);
    EXPECT_EQ(HandlerOf(p, Id(p, "RESIZE_V_920")).fn, engine::ResizeHandler);
    EXPECT_EQ(HandlerOf(p, Id(p, "LGFILD_1_2_0")).fn, logging::LogSwitchHandler);
    // A display control is only written to by replies, so the walk leaves it without a callback.
    EXPECT_EQ(HandlerOf(p, Id(p, "D_D_OUT_1")).fn, nullptr);

    EXPECT_EQ(graphs, std::vector<std::string>{"GRAPHUI_0_1_3"});
    const std::vector<std::pair<std::string, int>> wantCurves = {{"Channel 0", 0},
                                                                 {"Light Sensor", 1}};
    EXPECT_EQ(curveNames, wantCurves);
}

TEST_F(Binding, VantorSendButtonFactorsAndTextSend) {
    const int p = Bind("VANTOR.uir");
    EXPECT_EQ(result_, 1);  // J_D_ONE
    EXPECT_EQ(context_.pollPeriodMs.load(), 0);
    ASSERT_EQ(main.inTable.size(), 1u);
    const engine::CommandEntry& o = main.inTable[0];
    EXPECT_EQ(o.letter, 'O');
    // Names with F and with D fill the same entry; the last digit alone decides the slot, so the
    // list runs from 0 to 6 in slot order.
    const char* order[] = {"O_F_IN0_0", "O_D_IN0_1", "O_D_IN0_2", "O_D_IN0_3",
                           "O_D_IN0_4", "O_F_IN0_5", "O_D_IN0_6"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(o.ctrl[static_cast<std::size_t>(i)], Id(p, order[i]));
    // The panel has seven such controls, so the eighth slot keeps 0, the value for no control.
    EXPECT_EQ(o.ctrl[7], 0);
    // Masked rather than compared whole, so other flags may be set beside this one.
    EXPECT_EQ(o.flags & engine::kOnDemand, engine::kOnDemand);  // made on demand by "4_O"
    // Slots 0 and 5, the two F controls, carry a factor of 10, while the D slots checked here stay
    // at the neutral 1.0.
    EXPECT_DOUBLE_EQ(o.scale[5], 10.0);
    EXPECT_DOUBLE_EQ(o.scale[0], 10.0);
    EXPECT_DOUBLE_EQ(o.scale[1], 1.0);
    EXPECT_DOUBLE_EQ(o.scale[2], 1.0);

    EXPECT_EQ(HandlerOf(p, Id(p, "4_O")).fn, engine::SendValueHandler);
    const Handler stop = HandlerOf(p, Id(p, "9_STOPCOMAND"));
    EXPECT_EQ(stop.fn, engine::QueueControlHandler);
    // Checked before the casts below, which dereference the pointer. This handler's data is a
    // QueueTarget and not the binding, since it needs to know a control as well.
    ASSERT_NE(stop.data, nullptr);
    // What follows "9_" names the control to queue: the button 9_STOPCOMAND points at STOPCOMAND.
    EXPECT_EQ(static_cast<const engine::QueueTarget*>(stop.data)->control, Id(p, "STOPCOMAND"));
    EXPECT_EQ(static_cast<const engine::QueueTarget*>(stop.data)->binding, &context_.mainBinding);
    const Handler factor = HandlerOf(p, Id(p, "5_O_F_IN0_5"));
    EXPECT_EQ(factor.fn, engine::MapValueHandler);
    // The factor follows the control from then on.
    tk::OperatorSetValue(p, Id(p, "5_O_F_IN0_5"), 2.5);
    // The operator's change ran MapValueHandler, which wrote 2.5 over the 10.0 taken at binding;
    // no rebind was needed.
    EXPECT_DOUBLE_EQ(main.inTable[0].scale[5], 2.5);

    // The off record joins two buttons: the sending one is its head and the stop button is its
    // only tail item.
    const engine::TemplateRecord& off = main.templates.slotRecords[0];
    EXPECT_EQ(off.type, engine::kTplOff);
    EXPECT_EQ(off.head[0].ctrl, Id(p, "4_O"));
    ASSERT_EQ(off.tail.size(), 1u);
    EXPECT_EQ(off.tail[0].ctrl, Id(p, "9_STOPCOMAND"));
}

TEST_F(Binding, PelarEnableSwitchesAndThePause) {
    const int p = Bind("PELAR.uir");
    ASSERT_EQ(main.inTable.size(), 1u);
    const engine::CommandEntry& i = main.inTable[0];
    EXPECT_EQ(i.letter, 'I');
    EXPECT_EQ(i.waitMode, serial::Pacing::Paced);
    for (int k = 0; k < 3; ++k) {
        const std::string suffix = std::to_string(k);
        EXPECT_EQ(i.ctrl[static_cast<std::size_t>(k)], Id(p, "I_D_INR_" + suffix));
        // "1_" before a control's full name makes the enable switch for that control, stored under
        // the same slot number: 1_I_D_INR_2 enables I_D_INR_2 in slot 2.
        EXPECT_EQ(i.enableCtrl[static_cast<std::size_t>(k)], Id(p, "1_I_D_INR_" + suffix));
        EXPECT_EQ(HandlerOf(p, Id(p, "1_I_D_INR_" + suffix)).fn, engine::SendAllInHandler);
    }
    EXPECT_EQ(context_.sendEnabled.load(), 0);
    EXPECT_EQ(context_.allSwitchCtrl.load(), Id(p, "2_ALL"));
    EXPECT_EQ(HandlerOf(p, Id(p, "2_ALL")).fn, engine::SendAllInHandler);
    EXPECT_EQ(HandlerOf(p, Id(p, "LG_FILD_1_2_0")).fn, nullptr);  // no "LGFIL" in it
}

// "LGFILD" logs with the time part, "LGFILE" without it; both choose their fields.
TEST_F(Binding, LogSwitchesChooseFieldsAndTheTimePart) {
    for (const std::string name : {"LGFILD_1_0", "LGFILE_3_1"}) {
        std::vector<std::string> initialised;
        logging::LogFile log;
        // The owner registered in the previous round refers to that round's log and list, which no
        // longer exist, so it has to go before the next Bind().
        context_.neighbours.owners.Clear();
        context_.neighbours.owners.Register(
            "LGFIL", engine::ControlOwners::Match::Anywhere,
            [&](engine::Binding& b, int panel, int control, const std::string& n) {
                initialised.push_back(n);
                return logging::TakeLogSwitch(log, b, panel, control, n);
            });
        // Each round binds a panel with one control, whose id is 1; that is the id HandlerOf() is
        // asked for below.
        AddDefinition("LOG_" + name + ".uir", R"({"id": 1, "name": ")" + name +
                                                  R"(", "kind": "binary_switch", "type": "int"})");
        const int p = Bind("LOG_" + name + ".uir");
        EXPECT_EQ(initialised, std::vector<std::string>{name});
        EXPECT_EQ(log.withTime.load(), name == "LGFILE_3_1" ? 0 : 1);
        EXPECT_EQ(HandlerOf(p, 1).fn, logging::LogSwitchHandler);
    }
}

// Pausing dims what the operator sees, except the switch itself; a hidden
// control keeps its state for when it is shown again.
TEST_F(Binding, PausingDimsTheShownControlsOnly) {
    const int p = Bind("PELAR.uir");
    const int all = Id(p, "2_ALL"), shown = Id(p, "1_I_D_INR_0"), hidden = Id(p, "1_I_D_INR_1");
    // Hidden before the pause, because the dimming looks at what is visible at the moment the
    // switch is committed.
    tk::SetCtrlAttribute(p, hidden, tk::Attr::Visible, 0LL);
    // The value is set first and the commit then runs the switch's handler, which finds 0 there
    // and pauses.
    tk::SetCtrlVal(p, all, 0);
    tk::OperatorCommit(p, all);
    EXPECT_EQ(context_.sendEnabled.load(), 0);
    EXPECT_EQ(tk::GetCtrlAttrInt(p, shown, tk::Attr::Dimmed), 1);
    EXPECT_EQ(tk::GetCtrlAttrInt(p, hidden, tk::Attr::Dimmed), 0);
    // A dimmed switch could not be used to resume, so it is left out of the dimming.
    EXPECT_EQ(tk::GetCtrlAttrInt(p, all, tk::Attr::Dimmed), 0);
    tk::SetCtrlVal(p, all, 1);
    tk::OperatorCommit(p, all);
    EXPECT_EQ(context_.sendEnabled.load(), 1);
    EXPECT_EQ(tk::GetCtrlAttrInt(p, shown, tk::Attr::Dimmed), 0);
}

// A rebind (identification, port chosen again) finds the switch as the operator
// left it: sending and what the switch shows agree, and so does the dimming.
TEST_F(Binding, ARebindKeepsThePauseAsTheSwitchShowsIt) {
    const int p = Bind("PELAR.uir");
    const int all = Id(p, "2_ALL"), shown = Id(p, "1_I_D_INR_0");
    // The sequence goes through both changes, off to on and on to off, so neither a fixed default
    // nor a leftover from the round before can pass.
    for (const int on : {1, 0, 1}) {
        tk::OperatorSetValue(p, all, static_cast<long long>(on));
        // Binds the panel already loaded once more. Loading it again would bring back the
        // definition's values and lose the operator's setting.
        engine::BindControls(context_.mainBinding, p, nullptr);
        // Neither state of the switch is -1, so a read that fills in nothing fails the comparison.
        int switchShows = -1;
        tk::GetCtrlVal(p, all, switchShows);
        EXPECT_EQ(switchShows, on);
        EXPECT_EQ(context_.sendEnabled.load(), on);
        EXPECT_EQ(tk::GetCtrlAttrInt(p, shown, tk::Attr::Dimmed), on == 1 ? 0 : 1);
    }
}

// The pause switch is one control of one panel: a dialog's IN control that
// happens to have the same id submits its panel and pauses nothing.
TEST_F(Binding, ThePauseSwitchIsKnownByItsPanelToo) {
    const int p = Bind("PELAR.uir");
    const int all = Id(p, "2_ALL");
    std::string controls;
    // Fills the dialog with ids 1 up to the switch's own id, so that its last control has exactly
    // the number of the pause switch. A comma goes before each object but the first.
    for (int id = 1; id <= all; ++id)
        controls += (id > 1 ? "," : "") + std::string(R"({"id": )") + std::to_string(id) +
                    R"(, "name": "Y_S_INR_)" + std::to_string(id) +
                    R"(", "kind": "string", "type": "text"})";
    AddDefinition("SAMEIDS.uir", controls);
    const int dialog = Load("SAMEIDS.uir");
    context_.bindSecondaryPanel(context_, nullptr, dialog);
    // Both controls have the same handler, so the function cannot tell them apart; only the panel
    // can.
    ASSERT_EQ(HandlerOf(dialog, all).fn, engine::SendAllInHandler);
    tk::SetCtrlVal(p, all, 1);
    tk::OperatorCommit(p, all);
    EXPECT_EQ(context_.sendEnabled.load(), 1);
    // Cleared so that the 1 read afterwards can only come from the dialog's commit.
    context_.otherBinding.pending.store(0);
    tk::OperatorCommit(dialog, all);
    EXPECT_EQ(context_.sendEnabled.load(), 1);
    EXPECT_EQ(context_.otherBinding.pending.load(), 1);
    EXPECT_EQ(tk::GetCtrlAttrInt(p, Id(p, "1_I_D_INR_0"), tk::Attr::Dimmed), 0);
}

TEST_F(Binding, HardwareInfoPrefixesAndTheOneTemplate) {
    const int p = Bind("HARDWAREINFO.uir");
    EXPECT_EQ(main.replyPrefixes.size(), 5u);
    // Finds the reply entry of a control and gives its prefix as text. A negative prefix index
    // means the entry has none and gives "-"; "?" means no entry refers to the control, so the two
    // cases fail differently.
    auto prefixOf = [&](const std::string& name) {
        for (const engine::ReplyEntry& e : main.outTable) {
            if (e.ctrl == Id(p, name))
                return e.prefix < 0 ? std::string("-")
                                    : std::string(main.replyPrefixes[e.prefix].data());
        }
        return std::string("?");
    };
    // In these names the prefix is the text after "_C" up to the next underscore, with each "$"
    // turned into a comma: "_C101$0$0$_" gives "101,0,0,".
    EXPECT_EQ(prefixOf("Y$S_C1_M0"), "1");
    EXPECT_EQ(prefixOf("d$S_C101$0$0$_R0"), "101,0,0,");
    EXPECT_EQ(prefixOf("V$S_OUT_CXB$_R0"), "XB,");
    EXPECT_EQ(prefixOf("V_S_OUO_1"), "-");
    ASSERT_EQ(main.templates.oneRecords.size(), 1u);
    const engine::TemplateRecord& one = main.templates.oneRecords[0];
    EXPECT_EQ(one.type, engine::kTplOne);
    EXPECT_EQ(one.letter, 'S');
    EXPECT_TRUE(one.items.empty());  // S_D_INQ is not on this panel: dropped
}

TEST_F(Binding, TestOptionsAlEntryEnabledByItsSwitch) {
    std::vector<std::string> plain;
    context_.neighbours.owners.Register(
        "GRAPH", engine::ControlOwners::Match::Anywhere,
        [&](engine::Binding&, int, int, const std::string& name) {
            plain.push_back(name);
            return engine::Handover::Stop;
        });
    const int p = Bind("TESTOPTIONS.uir");
    ASSERT_EQ(main.alTable.size(), 1u);
    EXPECT_EQ(main.alTable[0].letter, 'W');
    EXPECT_EQ(main.alTable[0].enableCtrl[0], Id(p, "1_W_D_AL0_0"));
    EXPECT_TRUE(main.outTable.empty());  // "$_" has its "$" at position 0
    EXPECT_EQ(plain, (std::vector<std::string>{"GRAPH3D", "GRAPH3D_2"}));
}

TEST_F(Binding, DinamicLedsPollPeriodFromTheControl) {
    const int p = Bind("DINAMIC_LEDS.uir");
    ASSERT_EQ(main.alTable.size(), 1u);
    // The walk read the period from the control's value when the panel was bound.
    EXPECT_EQ(main.alTable[0].periodMs, 1000);
    EXPECT_EQ(main.alTable[0].enableCtrl[0], Id(p, "1_H_D_AL1"));
    tk::SetCtrlVal(p, Id(p, "H_D_AL1"), 250);  // a later change keeps the period
    EXPECT_EQ(main.alTable[0].periodMs, 1000);
}

TEST_F(Binding, ScanPanelHandsItsControlsOver) {
    std::vector<std::string> scan;
    context_.neighbours.owners.Register(
        "SCN_", engine::ControlOwners::Match::Prefix,
        [&](engine::Binding&, int, int, const std::string& name) {
            scan.push_back(name);
            // Continue lets the walk apply its own rules to the same control after the owner has
            // seen it.
            return engine::Handover::Continue;
        });
    const int p = Bind("SCANFILE.uir");
    EXPECT_EQ(result_, 1);  // "_ONE1" was sent during the walk and its bit cleared
    EXPECT_FALSE(scan.empty());
    EXPECT_EQ(scan.front(), "SCN_SCN");
    ASSERT_EQ(main.alTable.size(), 1u);
    EXPECT_EQ(main.alTable[0].enableCtrl[0], Id(p, "1_R_D_AL1"));
    ASSERT_EQ(main.templates.oneRecords.size(), 2u);
    EXPECT_EQ(main.templates.oneRecords[0].items[0].index, 1);
    EXPECT_EQ(main.templates.oneRecords[0].items[0].mode, 0);
    EXPECT_EQ(main.templates.oneRecords[0].items[1].index, 2);
    EXPECT_EQ(main.templates.otmRecords[0].letter, 'X');
    const auto lines = Written();
    ASSERT_EQ(lines.size(), 1u);
    // Only the start of the line is compared; the rest is left open.
    EXPECT_EQ(lines[0].substr(0, 3), "E:,");
}

TEST_F(Binding, SeventeenthLetterStopsTheWalk) {
    std::string controls;
    int id = 1;
    // 'a' to 'q' is seventeen letters with ids 1 to 17, one more than the table holds, so the walk
    // stops at id 17.
    for (char l = 'a'; l <= 'q'; ++l) {
        controls += R"({"id": )" + std::to_string(id++) + R"(, "name": ")" + std::string(1, l) +
                    R"(_D_INR_0", "kind": "numeric", "type": "int"},)";
    }
    // These controls come after the letter that stops the walk. Each would leave a trace if it
    // were reached: a reply entry, an enable switch or a line sent.
    controls += R"({"id": 20, "name": "D_D_OUT_1", "kind": "numeric", "type": "int"},
                   {"id": 21, "name": "1_a_D_INR_0", "kind": "check_box", "type": "int"},
                   {"id": 22, "name": "G_S_ONE1", "kind": "string", "type": "text", "default": ";0;-NO-;"})";
    AddDefinition("FULL.UIR", controls);
    // A completed walk stores its binding here, as the first test shows. Starting from null makes
    // it visible that the stopped walk did not.
    context_.currentBinding.store(nullptr);
    const int p = Bind("FULL.UIR");
    EXPECT_TRUE(main.inTable.full());
    EXPECT_TRUE(main.outTable.empty());
    EXPECT_EQ(main.inTable[0].enableCtrl[0], 0);  // pass 2 never ran
    EXPECT_EQ(HandlerOf(p, 17).fn, nullptr);
    // The sixteenth letter still got its handler: the stop keeps what was bound before it and
    // undoes nothing.
    EXPECT_EQ(HandlerOf(p, 16).fn, engine::SendAllInHandler);
    EXPECT_EQ(context_.currentBinding.load(), nullptr);
    EXPECT_TRUE(Written().empty());
}

TEST_F(Binding, SpecialRulesWithoutStopAllApply) {
    AddDefinition("MIX.UIR", R"(
        {"id": 1, "name": "X_2_ALL_ONE", "kind": "toggle_button", "type": "int"},
        {"id": 2, "name": "TIME_GRAPH", "kind": "numeric", "type": "int", "default": 77},
        {"id": 3, "name": "SET_SOFTNAME", "kind": "string", "type": "text"},
        {"id": 4, "name": "SAVE_LOAD", "kind": "command_button", "type": "int"},
        {"id": 5, "name": "NT_SHOW_AGAIN", "kind": "check_box", "type": "int"})");
    // Written before the binding, since the walk copies the name from the configuration into
    // SET_SOFTNAME.
    WriteConfig("[Section]\nSoftwareName=Light Tool\n");
    const int p = Load("MIX.UIR");
    // Load() does not bind, so the panel is stored by hand; this leaves room to set the title
    // before the walk runs.
    main.panel.store(p);
    tk::SetPanelAttribute(p, tk::Attr::Title, std::string("AB"));
    result_ = engine::BindControls(main, p, nullptr);
    EXPECT_EQ(result_, 1);
    EXPECT_EQ(context_.allSwitchCtrl.load(), 1);
    EXPECT_EQ(context_.sendEnabled.load(), 0);
    // The control's default of 77 does not become the poll period, although its name begins with
    // TIME.
    EXPECT_EQ(context_.pollPeriodMs.load(), 0);
    std::string soft;
    tk::GetCtrlVal(p, 3, soft);
    EXPECT_EQ(soft, "Light Tool");
    EXPECT_EQ(main.pending.load(), 1);
    EXPECT_EQ(HandlerOf(p, 4).fn, engine::SaveAndReloadHandler);
    tk::OperatorSetValue(p, 5, 1LL);
    EXPECT_EQ(context_.ledClosedSuppressed.load(), 1);
}

TEST_F(Binding, SecondaryPanelWithExitOwner) {
    engine::ExitOwner owner;
    // A lambda without captures converts to the plain function pointer the owner holds, and that
    // pointer can be compared later on.
    owner.closeHandler = [](int, int, int, void*, int, int) { return 0; };
    std::vector<int> combos;
    context_.neighbours.link.fillPortRing = [&](int, int c) { combos.push_back(c); };
    const int p = Load("GETPRODUCTIN.uir");
    EXPECT_EQ(context_.bindSecondaryPanel(context_, &owner, p), 0);
    engine::Binding& other = context_.otherBinding;
    EXPECT_EQ(other.panel.load(), p);
    EXPECT_EQ(other.pending.load(), 1);  // SAVE2_LOAD
    EXPECT_EQ(combos, std::vector<int>{Id(p, "COM_POWER")});
    ASSERT_EQ(other.outTable.size(), 2u);
    EXPECT_EQ(other.outTable[1].letter, '-');
    EXPECT_EQ(HandlerOf(p, Id(p, "COM_POWER")).fn, engine::PortSelectHandler);
    EXPECT_EQ(&engine::BindingOf(context_, p), &other);
    // A panel that is not the secondary one falls back to the main binding, even if no such panel
    // exists.
    EXPECT_EQ(&engine::BindingOf(context_, p + 100), &context_.mainBinding);

    const int dialog = Load("DEBUGFILE.uir");
    // Unbinding sets the panel to 0 and empties the tables, so the dialog bound next does not
    // inherit the two reply entries of the first panel.
    context_.unbindSecondaryPanel(context_);
    EXPECT_EQ(other.panel.load(), 0);
    EXPECT_TRUE(other.outTable.empty());
    context_.bindSecondaryPanel(context_, &owner, dialog);
    // Binding writes the control's id into the owner and registers the owner itself as callback
    // data, so the owner has to outlive the panel's use.
    EXPECT_EQ(owner.exitPageCtrl, Id(dialog, "EXIT_PAGE"));
    EXPECT_EQ(HandlerOf(dialog, owner.exitPageCtrl).fn, owner.closeHandler);
    EXPECT_EQ(HandlerOf(dialog, owner.exitPageCtrl).data, &owner);
    // "5O_3_ALL_OUT" is an OUT name itself and sets the flags of the "3" display.
    ASSERT_EQ(other.outTable.size(), 2u);
    EXPECT_EQ(other.outTable[0].letter, '3');
    EXPECT_EQ(other.outTable[0].flags, 0);  // the check box's value replaced 0x40
    EXPECT_EQ(other.outTable[1].letter, '5');
    tk::OperatorSetValue(dialog, Id(dialog, "5O_3_ALL_OUT"), 1LL);
    // The check box stays tied to the flags after the walk: the operator's 1 replaces the 0 taken
    // at binding.
    EXPECT_EQ(other.outTable[0].flags, 1);
}

// The arguments are left, right, top and bottom of the area, then which edge of the overlapping
// control to report. A covers 100 to 140 across and 50 to 70 down, B covers 300 to 340 across and
// the same rows.
TEST_F(Binding, AreaTestFindsTheFirstOverlap) {
    AddDefinition("AREA.UIR", R"(
        {"id": 1, "name": "A", "kind": "numeric", "type": "int", "left": 100, "top": 50, "width": 40, "height": 20},
        {"id": 2, "name": "B", "kind": "numeric", "type": "int", "left": 300, "top": 50, "width": 40, "height": 20})");
    const int p = Load("AREA.UIR");
    int result = -7;
    // The area ends at 99, one short of A's left edge at 100, so it is free and the result keeps
    // its -7.
    EXPECT_EQ(engine::AreaIsFree(p, 0, 99, 0, 200, 2, result), 1);
    EXPECT_EQ(result, -7);
    // The area meets A at its corner 140, 70 and B at 300, 70. The answer 140 is A's right edge,
    // so the first control wins.
    EXPECT_EQ(engine::AreaIsFree(p, 140, 300, 70, 80, 2, result), 0);  // edges touch
    EXPECT_EQ(result, 140);
    // Only B lies in this area. Selector 1 gives its left edge, 300, and selector 4 its bottom
    // edge, 50 + 20 = 70.
    EXPECT_EQ(engine::AreaIsFree(p, 290, 400, 0, 60, 1, result), 0);
    EXPECT_EQ(result, 300);
    EXPECT_EQ(engine::AreaIsFree(p, 290, 400, 0, 60, 4, result), 0);
    EXPECT_EQ(result, 70);
    // An unknown selector still reports the overlap but leaves the result alone, so 70 remains
    // from the call before.
    EXPECT_EQ(engine::AreaIsFree(p, 290, 400, 0, 60, 9, result), 0);
    EXPECT_EQ(result, 70);
}

TEST_F(Binding, LookupsByName) {
    const int p = Bind("KORVALIS.uir");
    // Without a panel the answer is 0, while a name not found on a real panel gives -1; callers
    // have to tell the two apart.
    EXPECT_EQ(engine::FindPanelControl(0, "TIME"), 0);
    EXPECT_EQ(engine::FindPanelControl(p, "time"), -1);  // case counts
    EXPECT_EQ(engine::FindPanelControl(p, "TIM"), -1);
    EXPECT_EQ(engine::FindControl(main, "TIME"), 1);
    // Held to the end of the test, because FindInEntry() returns pointers to entries in tables
    // this lock protects.
    std::lock_guard lock(main.tablesLock);
    // Only the letter at the front has to match: the rest of "K_WHATEVER" names no control and the
    // entry for K is found all the same.
    ASSERT_NE(engine::FindInEntry(main, "K_WHATEVER"), nullptr);
    EXPECT_EQ(engine::FindInEntry(main, "K")->letter, 'K');
    EXPECT_EQ(engine::FindInEntry(main, "Q"), nullptr);
}

// What follows "6_" names the target, so a change to 6_P_D_INQ_1 is written to P_D_INQ_1 by the
// handler, with no further step in the test.
TEST_F(Binding, CopyControlWritesItsIntegerIntoTheNamedControl) {
    const int p = Bind("MAINUISPECTRA.uir");
    tk::OperatorSetValue(p, Id(p, "6_P_D_INQ_1"), 42LL);
    int v = 0;
    tk::GetCtrlVal(p, Id(p, "P_D_INQ_1"), v);
    EXPECT_EQ(v, 42);
}

}  // namespace
