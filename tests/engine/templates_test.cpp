// Command templates: parsing, "B" states with every action kind, ALL/ONE/OTM
// handling of replies, the MST check and the start-up sending.
#include <string>
#include <vector>

#include "engine/behaviours/behaviours.h"
#include "engine_fixture.h"

namespace {

using enginetest::EngineTest;
using Lines = std::vector<std::string>;

// Holds the three fields of a deferred slot that the tests compare. The defaulted operator== lets
// EXPECT_EQ compare whole vectors of them, so both the number of waiting actions and their order
// count.
struct Deferred {
    int panel, action, control;
    bool operator==(const Deferred&) const = default;
};

class Templates : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Deferred actions wait long enough to be seen in their slots.
        context_.deferredPauseMs.store(1500);
    }
    // The deferred actions waiting in their slots.
    std::vector<Deferred> Waiting() {
        // A slot is in use while its busy field is nonzero. The free ones are skipped, so what is
        // left in them from earlier use never reaches a comparison, and the result keeps the order
        // of the slots.
        std::vector<Deferred> out;
        for (const engine::DeferredSlot& s : engine::DeferredSlots(context_))
            if (s.busy != 0) out.push_back({s.panel, s.action, s.ctrl});
        return out;
    }
    // Refers to the one binding in the context, so it stays valid when a test calls Bind a second
    // time. The tables read through it are then those of the panel bound last.
    engine::Binding& main = context_.mainBinding;
};

long long Attr(int panel, int control, tk::Attr a) {
    return tk::GetCtrlAttrInt(panel, control, a);
}

// Shared by the tests of this file, because the callback is a plain function without captured
// state. A test that uses it has to set it to 0 before it installs the handler.
int handlerCalls = 0;
int CountingHandler(int, int, int event, void*, int, int) {
    // Only commits count. Other events that reach the same callback would otherwise blur the check
    // that a template operates a control exactly once per state.
    if (event == tk::EVENT_COMMIT) ++handlerCalls;
    return 0;
}

// Plays both states of slot 2 and checks every kind of effect: visibility from the head, a control
// operated as if by hand, and an action left waiting in a slot. The parsed kinds are checked
// first, so a failure shows whether the parser or the player is at fault.
TEST_F(Templates, CalibrationStateShowsHidesOperatesAndDefers) {
    const int p = Bind("CALIBRATIONLED.uir");
    const int exitPage = Id(p, "EXIT_PAGE"), send = Id(p, "9_SEND_CALIBRATION"),
              group = Id(p, "B_OT0_5_0"), finish = Id(p, "MSG_FINISH");
    const engine::TemplateRecord& r = main.templates.slotRecords[2];
    ASSERT_EQ(r.type, engine::kTplVa9);
    EXPECT_EQ(r.head[0].kind, engine::kTplVa5);
    EXPECT_EQ(r.tail[1].kind, engine::kTplVa1);
    // A deferred action is stored as its ordinary kind with kDeferredKinds added, so one number
    // says both what to do and that it has to wait.
    EXPECT_EQ(r.tail[2].kind, engine::kDeferredKinds + engine::kShowControlText);
    handlerCalls = 0;
    tk::InstallCtrlCallback(p, group, CountingHandler, nullptr);
    // The page control is hidden and the group set to 1 beforehand, the opposite of what "B2,1"
    // brings about. Without this the checks below could pass on the values the panel was loaded
    // with.
    tk::SetCtrlAttribute(p, exitPage, tk::Attr::Visible, 0LL);
    tk::SetCtrlVal(p, group, 1);

    engine::ApplyState(main.templates, main, "B2,1");
    EXPECT_EQ(Attr(p, exitPage, tk::Attr::Visible), 1);
    EXPECT_EQ(Attr(p, send, tk::Attr::Visible), 0);
    int v = -1;
    tk::GetCtrlVal(p, group, v);
    EXPECT_EQ(v, 0);
    // Setting the value alone is not enough: the state must also raise a commit, so that the
    // control's own callback runs, once for each state played.
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_EQ(Waiting(), (std::vector<Deferred>{{p, 1, finish}}));

    // The comma is optional: "B20" is slot 2 with value 0, just as "B2,1" is slot 2 with value 1.
    // The effects are the mirror image of the first state.
    engine::ApplyState(main.templates, main, "B20");
    EXPECT_EQ(Attr(p, exitPage, tk::Attr::Visible), 0);
    EXPECT_EQ(Attr(p, send, tk::Attr::Visible), 1);
    tk::GetCtrlVal(p, group, v);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(handlerCalls, 2);
    // The action of the first state still waits, because the pause set in SetUp is 1500 ms, so the
    // second state's action takes another slot beside it. A much shorter pause would make this
    // count depend on timing.
    EXPECT_EQ(Waiting().size(), 2u);
}

TEST_F(Templates, On9TemplatePlaysOneThenZero) {
    const int p = Bind("CALIBRATIONLED.uir");
    const int group = Id(p, "B_OT0_5_0");
    ASSERT_EQ(main.templates.oneRecords.size(), 1u);
    EXPECT_EQ(main.templates.oneRecords[0].type, engine::kTplVa9);
    std::vector<int> values;
    handlerCalls = 0;
    tk::InstallCtrlCallback(p, group, CountingHandler, nullptr);
    // Start-up sending plays this template on the panel instead of writing to the device: two
    // states give two commits, and the port stays empty.
    engine::SendOneTemplates(main.templates, main);
    int v = -1;
    tk::GetCtrlVal(p, group, v);
    EXPECT_EQ(v, 1);  // the tail gets 0 with "B1", then 1 with "B0"
    EXPECT_EQ(handlerCalls, 2);
    EXPECT_TRUE(Written().empty());
}

TEST_F(Templates, StabilityStateColoursTheSwitch) {
    const int p = Bind("KORVALIS.uir");
    const int k = Id(p, "K_D_INQ_1");
    // The digit after "B" picks the slot and the last one the state, so the same slot gives two
    // colours. The grey left by "B1,0" is then the baseline which the two lines without a usable
    // slot must not disturb.
    engine::ApplyState(main.templates, main, "B1,1");
    EXPECT_EQ(Attr(p, k, tk::Attr::OnColor), 0x8CFF00);
    engine::ApplyState(main.templates, main, "B1,0");
    EXPECT_EQ(Attr(p, k, tk::Attr::OnColor), 0xF0F0F0);
    engine::ApplyState(main.templates, main, "B7,1");  // no such slot: nothing
    engine::ApplyState(main.templates, main, "B3,1");  // an empty slot: nothing
    EXPECT_EQ(Attr(p, k, tk::Attr::OnColor), 0xF0F0F0);
}

TEST_F(Templates, AllTemplateDimsWithEveryReplyOfItsLetter) {
    const int p = Bind("KORVALIS.uir");
    const int gain = Id(p, "G_D_INQ_1");
    // The values alternate, so each line has to change the attribute and none can pass on what the
    // line before left. In "K8,1" and "K71" the state is the last character, and the selector
    // digit before it makes no difference to an ALL template.
    const std::vector<std::pair<std::string, int>> cases = {
        {"K1", 1}, {"K0", 0}, {"K8,1", 1}, {"K8,0", 0}, {"K71", 1}};
    for (const auto& [line, dimmed] : cases) {
        engine::DispatchLine(context_, line);
        EXPECT_EQ(Attr(p, gain, tk::Attr::Dimmed), dimmed) << line;
    }
}

// A state whose value character is no digit is no state: nothing is switched,
// and the line counts as one that did not hold a number.
TEST_F(Templates, StatesWhoseValueIsNoDigitSwitchNothing) {
    const int v = Bind("VANTOR.uir");
    const int start = Id(v, "4_O");
    const int console = Load("DEBUGFILE.uir");
    // With the console open as the secondary panel, the traffic text is written to a control,
    // where the note about the rejected field can be read back.
    context_.bindSecondaryPanel(context_, nullptr, console);
    // A valid line first puts the button in a known state and leaves the counter alone, so the
    // loop can expect exactly one more rejection per line, from 1 to 5.
    engine::DispatchLine(context_, "B0,0");
    ASSERT_EQ(Attr(v, start, tk::Attr::Dimmed), 0);
    long long rejected = 0;
    // These cover a letter with and without the comma, no character at all, a sign before a digit
    // and a control character. "B0,-1" is refused because the character looked at is "-", not the
    // 1 behind it.
    for (const char* line : {"B0,x", "B0x", "B0,", "B0,-1", "B0\x7f"}) {
        engine::DispatchLine(context_, line);
        EXPECT_EQ(Attr(v, start, tk::Attr::Dimmed), 0) << line;
        EXPECT_EQ(context_.rejectedFields.load(), ++rejected) << line;
    }
    std::string traffic;
    tk::GetCtrlVal(console, Id(console, "3_ALL_OUT"), traffic);
    EXPECT_NE(traffic.find("B0,x    <- 1 field(s) not a number, 1 so far"), std::string::npos)
        << traffic;
    // Rejected lines leave nothing behind: the next good line switches at once and the count stays
    // at 5.
    engine::DispatchLine(context_, "B0,1");
    EXPECT_EQ(Attr(v, start, tk::Attr::Dimmed), 1);
    EXPECT_EQ(context_.rejectedFields.load(), rejected);
    context_.bindSecondaryPanel(context_, nullptr, 0);

    // The same for the replies an ALL template plays.
    const int p = Bind("KORVALIS.uir");
    const int gain = Id(p, "G_D_INQ_1");
    engine::DispatchLine(context_, "K8,0");
    engine::DispatchLine(context_, "K8,?");
    // The attribute still has the value from "K8,0", so the unreadable reply neither set nor
    // cleared it.
    EXPECT_EQ(Attr(p, gain, tk::Attr::Dimmed), 0);
    // Counted for the ALL template and for the OTM field that reads the same character.
    EXPECT_EQ(context_.rejectedFields.load(), rejected + 2);
}

TEST_F(Templates, OtmTemplatesFollowEveryReplyOfTheirLetter) {
    const int p = Bind("KORVALIS.uir");
    engine::DispatchLine(context_, "K8,1");
    int v = -1;
    tk::GetCtrlVal(p, Id(p, "K_D_INQ_1"), v);
    EXPECT_EQ(v, 1);
    // Unlike the ALL template, an OTM item compares the selector digit: 8 reaches this switch and
    // 7 does not. The 0 in this line would show as a change if it were wrongly taken.
    engine::DispatchLine(context_, "K7,0");  // another selector digit: untouched
    tk::GetCtrlVal(p, Id(p, "K_D_INQ_1"), v);
    EXPECT_EQ(v, 1);
    engine::DispatchLine(context_, "K8,0");
    tk::GetCtrlVal(p, Id(p, "K_D_INQ_1"), v);
    EXPECT_EQ(v, 0);
    engine::DispatchLine(context_, "G1,6");
    EXPECT_EQ(tk::GetCtrlIndex(p, Id(p, "G_D_INQ_1")), 5);  // the ring item of value 6
}

TEST_F(Templates, OneTemplatesTakeOnlyTheFirstReply) {
    Bind("KORVALIS.uir");
    // "S" replies reach the generic matching only while a secondary panel is open.
    const int p = Load("SCANFILE.uir");
    context_.bindSecondaryPanel(context_, nullptr, p);
    engine::Binding& other = context_.otherBinding;
    const int s = Id(p, "S_D_INQ");
    // The first "S" reply fills the control and overwrites the record's letter with "-", which no
    // longer matches a reply. The record itself stays in the table, so the size remains 2 and the
    // positions of the others do not shift.
    engine::DispatchLine(context_, "S3");
    int v = -1;
    tk::GetCtrlVal(p, s, v);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(other.templates.oneRecords[1].letter, '-');
    engine::DispatchLine(context_, "S4");  // consumed: no longer followed
    tk::GetCtrlVal(p, s, v);
    EXPECT_EQ(v, 3);
    engine::DispatchLine(context_,
                         "X5");  // the OTM template of X feeds the same control
    tk::GetCtrlVal(p, s, v);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(other.templates.oneRecords.size(), 2u);
    // This reply uses up the last ONE record, but the table is not emptied on that line. Clearing
    // waits for a later reply that finds all records consumed and matches none of them, here "R
    // 100".
    engine::DispatchLine(context_, "E 1, 2, 3");
    EXPECT_EQ(other.templates.oneRecords.size(), 2u);
    engine::DispatchLine(context_, "R 100");  // every ONE consumed and none matched
    EXPECT_TRUE(other.templates.oneRecords.empty());
    wire_->Clear();
    // With the table cleared, a second start-up sending has nothing to play, so the lines are not
    // repeated.
    engine::SendOneTemplates(other.templates, other);
    EXPECT_TRUE(Written().empty());
}

TEST_F(Templates, StartUpLinesOfTheHardwareTemplate) {
    Bind("HARDWAREINFO.uir");
    wire_->Clear();
    // The count is set after the panel was bound, since it is read when the lines are sent and not
    // when the template is parsed. That lets the same parsed template be sent three times below
    // with different counts.
    context_.channelCount.store(2);
    engine::SendOneTemplates(main.templates, main);
    EXPECT_EQ(Written(),
              (Lines{"S:2", "V:0", "V:1", "V:102,0", "V:102,1", "V:103", "V:104", "Y:0,1", "V:105",
                     "V:106", "C", "D:0,101,0,0", "D:0,101,0,2", "V:11"}));
    wire_->Clear();
    context_.channelCount.store(0);
    engine::SendOneTemplates(main.templates, main);
    const Lines lines = Written();
    // Only the "V:102" field is repeated per channel. Of the 14 lines for two channels, two are
    // its own, so 12 remain with none.
    EXPECT_EQ(lines.size(), 12u);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "V:102,0"), 0);

    // A garbled identification's count: the per-channel field stops at the most LEDs served.
    wire_->Clear();
    context_.channelCount.store(2000000000);
    engine::SendOneTemplates(main.templates, main);
    const Lines bounded = Written();
    EXPECT_EQ(bounded.size(), 12u + engine::kMaxChannels);
    // Three fixed lines come first at indices 0 to 2, so the channel lines start at 3 and the last
    // of them stands at 2 + kMaxChannels. Its number is one less, as channels count from 0.
    EXPECT_EQ(bounded[2 + engine::kMaxChannels],
              "V:102," + std::to_string(engine::kMaxChannels - 1));
}

TEST_F(Templates, ConversionsOtherThanOneIntegerStayText) {
    AddDefinition("FMT.UIR", R"(
        {"id": 1, "name": "B_OUD_1", "kind": "string", "type": "text",
         "default": "ON=A:%s%n%x,%d,%d;B:%05d%%;C:%-3d|;D:%+d;%;ONE=X_D_INQ;"},
        {"id": 2, "name": "X_D_INQ", "kind": "numeric", "type": "int"})");
    Bind("FMT.UIR");
    wire_->Clear();
    context_.channelCount.store(2);
    engine::SendOneTemplates(main.templates, main);
    // The channel number goes into the first integer conversion only; a second "%d" stays as
    // written. "%s" and "%n" must never reach a printf call with just an integer, as they would
    // use it as a pointer. Flags and width are honoured, "%%" becomes one "%", and even the lone
    // "%" goes out once per channel: five fields, ten lines.
    EXPECT_EQ(Written(), (Lines{"A:%s%n%x,0,%d", "A:%s%n%x,1,%d", "B:00000%", "B:00001%", "C:0  |",
                                "C:1  |", "D:+0", "D:+1", "%", "%"}));
}

TEST_F(Templates, MustFieldsGuardTheSubmitButton) {
    const int p = Bind("SETHARDWAREINFO.uir");
    const int submit = Id(p, "SET_SEND");
    // The check belongs to the button named by the template: the submit control fails while its
    // fields are unfilled, and a control without such a rule passes.
    EXPECT_EQ(engine::MustOk(main.templates, main, submit), 0);
    EXPECT_EQ(engine::MustOk(main.templates, main, Id(p, "N_S_INN_0")), 1);
    main.pending.store(0);
    tk::OperatorCommit(p, submit);
    ASSERT_EQ(fe_->shown().size(), 1u);
    EXPECT_EQ(fe_->shown()[0].title, "Submit");
    EXPECT_EQ(fe_->shown()[0].text, "Missing MUST Info - Make nothing");
    // The refused commit shows its message and starts no pass. Once the fields hold values, the
    // same commit raises pending to 1 and the number of messages stays at one.
    EXPECT_EQ(main.pending.load(), 0);
    tk::SetCtrlVal(p, Id(p, "N_S_INN_1"), "4");
    const int ring = Id(p, "D_S_INN_1");
    tk::InsertListItem(p, ring, -1, "VANTOR", std::string("VANTOR"));
    tk::SetCtrlIndex(p, ring, 0);
    tk::OperatorCommit(p, submit);
    EXPECT_EQ(main.pending.load(), 1);
    EXPECT_EQ(fe_->shown().size(), 1u);
}

TEST_F(Templates, LedClosedStateAndGroupButtons) {
    const int p = Bind("KORVALIS.uir");
    // "X" in place of a slot digit plays no numbered state; it leaves one deferred action of kind
    // 2 that names no control, hence the 0.
    engine::ApplyState(main.templates, main, "BX");
    EXPECT_EQ(Waiting(), (std::vector<Deferred>{{p, 2, 0}}));
    const int v = Bind("VANTOR.uir");
    const int start = Id(v, "4_O"), stop = Id(v, "9_STOPCOMAND");
    // The two buttons exclude each other: value 1 dims start and frees stop, and value 0 does the
    // reverse, here in the form without a comma.
    engine::DispatchLine(context_, "B0,1");
    EXPECT_EQ(Attr(v, start, tk::Attr::Dimmed), 1);
    EXPECT_EQ(Attr(v, stop, tk::Attr::Dimmed), 0);
    engine::DispatchLine(context_, "B00");
    EXPECT_EQ(Attr(v, start, tk::Attr::Dimmed), 0);
    EXPECT_EQ(Attr(v, stop, tk::Attr::Dimmed), 1);
}

TEST_F(Templates, ParserLimits) {
    std::string controls = R"({"id": 1, "name": "K_D_INQ_1", "kind": "numeric", "type": "int"},
        {"id": 2, "name": "B_OUD_1", "kind": "string", "type": "text", "default": "ON=K_D_INQ_1;ZZZ;NOPE;KK;VA5=K_D_INQ_1;"},
        {"id": 3, "name": "B_OUD_7", "kind": "string", "type": "text", "default": "ON=K_D_INQ_1;OFF=;"},
        {"id": 4, "name": "B_OUD_2", "kind": "string", "type": "text", "default": "just text"})";
    // Each piece starts with a comma because it is appended to a finished JSON object. The ids run
    // from 10 to 16, clear of the four above, and the shared control name adds a further OTM
    // record each time.
    for (int i = 0; i < 7; ++i)
        controls +=
            R"(,{"id": )" + std::to_string(10 + i) +
            R"(, "name": "B_OUD_3", "kind": "string", "type": "text", "default": "ON=Q;OTM=K_D_INQ_1;"})";
    AddDefinition("LIMITS.UIR", controls);
    Bind("LIMITS.UIR");
    const engine::Templates& t = main.templates;
    EXPECT_EQ(t.slotRecords[1].type, engine::kTplVa5);
    ASSERT_EQ(t.slotRecords[1].head.size(), 1u);  // unknown and short names dropped
    EXPECT_EQ(t.slotRecords[1].head[0].ctrl, 1);
    EXPECT_EQ(t.slotRecords[1].tail[0].ctrl, 1);
    // Plain text without a keyword is no error: the slot keeps its empty head and the controls
    // after it are still parsed.
    EXPECT_TRUE(t.slotRecords[2].head.empty());  // no keyword: nothing stored
    EXPECT_TRUE(t.otmRecords.full());
    EXPECT_EQ(t.otmRecords[0].items[0].index, 0);
    EXPECT_EQ(t.otmRecords[0].items[0].mode, 0);
    // The letter to follow comes from the "ON=" part, so it is "Q" although the control it feeds
    // has a name starting with "K".
    EXPECT_EQ(t.otmRecords[0].letter, 'Q');
}

}  // namespace
