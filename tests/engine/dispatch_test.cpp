// Reply lines into controls: field layouts on stored panels, prefixes, labels,
// the traffic display, error messages, product entries and identification.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

using enginetest::EngineTest;
using enginetest::WaitFor;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Numeric controls are read through here as well as text ones, so the tests compare a number in
// the form the toolkit prints it, such as "5678".
std::string Text(int panel, int control) {
    std::string s;
    tk::GetCtrlVal(panel, control, s);
    return s;
}

class Dispatch : public EngineTest {
  protected:
    // A reference, so the tests see the tables of the same binding that Bind() fills and
    // DispatchLine() uses.
    engine::Binding& main = context_.mainBinding;
};

// One "D" line feeds three displays by their field layouts: the whole line with its letter, field
// 0 as text with its leading blank kept, and field 1 as a number, where the blank disappears.
TEST_F(Dispatch, DataLineFillsTheKorvalisDisplays) {
    const int p = Bind("KORVALIS.uir");
    engine::DispatchLine(context_, "D 1234, 5678");
    EXPECT_EQ(Text(p, Id(p, "D_S_OUT")), "D 1234, 5678");
    EXPECT_EQ(Text(p, Id(p, "D_S_OUT_0")), " 1234");
    EXPECT_EQ(Text(p, Id(p, "D_D_OUT_1")), "5678");
    engine::DispatchLine(context_, "D 99");  // shorter than field 1: an empty field
    EXPECT_EQ(Text(p, Id(p, "D_D_OUT_1")), "5678");
    // The missing field 1 is counted once as rejected, and its display keeps the 5678 of the line
    // before.
    EXPECT_EQ(context_.rejectedFields.load(), 1);
}

TEST_F(Dispatch, SelectorDigitOfVersionReplies) {
    const int p = Bind("GETPRODUCT.uir");
    const int box = Id(p, "V_D_OUO_2");
    // The cases share one panel and depend on their order. "V21" shows 1 because selector digit 2
    // matches the control; "V30" carries another selector, so its 0 is not shown and the 1 from
    // "V2,1" stays.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"V21", "1"}, {"V20", "0"}, {"V2,1", "1"}, {"V30", "1"}, {"V2", "1"}};  // no digit: kept
    for (const auto& [line, shown] : cases) {
        engine::DispatchLine(context_, line);
        EXPECT_EQ(Text(p, box), shown) << line;
    }
}

TEST_F(Dispatch, ProductNameFromTheConfiguration) {
    // Product names are looked up by the number behind selector 1: "V112" is product 12.
    WriteConfig("[PRODUCT_NAME]\n12=VANTOR Pulser\n");
    const int p = Bind("HARDWAREINFO.uir");
    const int name = Id(p, "V_S_OUO_1");
    engine::DispatchLine(context_, "V112");
    EXPECT_EQ(Text(p, name), "VANTOR Pulser");
    EXPECT_EQ(context_.productCode.load(), 12);
    engine::DispatchLine(context_, "V113");
    // Product 13 has no line in the configuration, so "0" is shown instead of a name.
    EXPECT_EQ(Text(p, name), "0");
    engine::DispatchLine(context_, "V1 beta");  // not numeric: the text itself
    EXPECT_EQ(Text(p, name), " beta");
    // Too many digits for a product number: it must not wrap round to a known one (5).
    engine::DispatchLine(context_, "V14294967301");
    // 4294967301 is 2^32 + 5, so cutting it to 32 bits would give product 5. The code is held at
    // the largest int instead.
    EXPECT_EQ(context_.productCode.load(), 2147483647);
}

TEST_F(Dispatch, ProductNameIsReadWithoutHoldingTheTables) {
    const int p = Bind("HARDWAREINFO.uir");
    // A pipe in place of the configuration file: the read waits until the test
    // writes, and opening the pipe's other end shows the read has begun.
    const std::filesystem::path config = dir_ / "QNL_Config.ini";
    // mkfifo() fails if the path already exists, so the fixture's file has to go first.
    std::filesystem::remove(config);
    ASSERT_EQ(mkfifo(config.c_str(), 0600), 0);
    // The reply needs a thread of its own: it blocks in the read until this test writes, and the
    // lock must be tried from a thread other than the one handling the line.
    std::thread reply([this] { engine::DispatchLine(context_, "V112"); });
    // Opening a pipe for writing blocks until a reader has opened it, so once this returns the
    // reply thread has reached the configuration file.
    const int writer = open(config.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    // The result is only stored here. Checking it waits until the reply thread is joined, so a
    // held lock fails the test without leaving the thread blocked on the pipe.
    const bool tablesFree = main.tablesLock.try_lock();
    if (tablesFree) main.tablesLock.unlock();
    const std::string text = "[PRODUCT_NAME]\n12=VANTOR Pulser\n";
    EXPECT_EQ(write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // Closing the only writer gives the reader its end of file; without it the read, and so the
    // join below, would not end.
    close(writer);
    reply.join();
    std::filesystem::remove(config);  // nothing else may wait on the pipe
    EXPECT_TRUE(tablesFree);
    EXPECT_EQ(Text(p, Id(p, "V_S_OUO_1")), "VANTOR Pulser");
}

// The gain template sets the ring from the device's answer, except while the
// operator's newer choice waits for its send: that answer is to an older command.
TEST_F(Dispatch, AnAnswerNeverSetsBackAChoiceThatWaitsToBeSent) {
    const int p = Bind("KORVALIS.uir");
    const int ring = Id(p, "G_D_INQ_1");
    auto gain = [&] {
        int v = 0;
        tk::GetCtrlVal(p, ring, v);
        return v;
    };
    // Index 3 is the ring's fourth entry, whose value is 4; the answer "G1,2" that follows would
    // set it to 2 if the waiting choice did not protect it.
    tk::OperatorSetIndex(p, ring, 3);
    engine::DispatchLine(context_, "G1,2");
    EXPECT_EQ(gain(), 4);
    engine::SendInCommands(context_);
    // "Y:0" closes the pass, which shows that the waiting commands have gone out and the next
    // answer may be taken.
    EXPECT_EQ(Written().back(), "Y:0");
    engine::DispatchLine(context_, "G1,2");  // the device chose for itself
    EXPECT_EQ(gain(), 2);
    // Two choices sent before the first answer comes: that answer is to the older one.
    for (const int index : {3, 4}) {
        tk::OperatorSetIndex(p, ring, index);
        engine::SendInCommands(context_);
    }
    // Indexes 3 and 4 chose gains 4 and 5. "G1,4" answers the first and must leave the ring at 5;
    // "G1,5" answers the second; after that nothing is outstanding, so "G1,1" sets the ring again.
    engine::DispatchLine(context_, "G1,4");
    EXPECT_EQ(gain(), 5);
    engine::DispatchLine(context_, "G1,5");
    EXPECT_EQ(gain(), 5);
    engine::DispatchLine(context_, "G1,1");
    EXPECT_EQ(gain(), 1);
}

// An answer handled between the operator's choice and its send being queued (the
// reply thread does not wait for the UI thread) still leaves the choice alone.
struct HeldCallback {
    tk::CtrlCallback fn = nullptr;
    void* data = nullptr;
    engine::Context* context = nullptr;
};
// Stands in front of the ring's real callback. On a commit it dispatches an answer first, when the
// ring already has the new value but the engine has not yet queued the send, then passes the event
// on with the engine's own data pointer, since data here is the HeldCallback.
int AnswerFirst(int panel, int control, int event, void* data, int d1, int d2) {
    auto* held = static_cast<HeldCallback*>(data);
    if (event == tk::EVENT_COMMIT) engine::DispatchLine(*held->context, "G1,2");
    return held->fn(panel, control, event, held->data, d1, d2);
}

TEST_F(Dispatch, AnAnswerWhileTheChoiceIsTakenInLeavesTheChoice) {
    const int p = Bind("KORVALIS.uir");
    const int ring = Id(p, "G_D_INQ_1");
    HeldCallback held;
    held.context = &context_;
    // The engine's callback must be fetched before AnswerFirst replaces it, or there would be
    // nothing to pass the event on to.
    ASSERT_EQ(tk::GetCtrlCallback(p, ring, held.fn, held.data), tk::kOk);
    ASSERT_NE(held.fn, nullptr);
    tk::InstallCtrlCallback(p, ring, AnswerFirst, &held);
    tk::OperatorSetIndex(p, ring, 3);
    int gain = 0;
    tk::GetCtrlVal(p, ring, gain);
    EXPECT_EQ(gain, 4);
    engine::SendInCommands(context_);
    const auto written = Written();
    // The command must carry the chosen 4, not the 2 of the answer that came in between. The list
    // is searched because the pass writes other lines too.
    EXPECT_NE(std::find(written.begin(), written.end(), "G:1,4"), written.end());
}

TEST_F(Dispatch, PrefixedRepliesOfTheHardwarePanel) {
    const int p = Bind("HARDWAREINFO.uir");
    engine::DispatchLine(context_, "Y11,0");
    EXPECT_EQ(Text(p, Id(p, "Y$S_C1_M0")), "1");
    EXPECT_EQ(Text(p, Id(p, "Y$D_C1_R2")), "0");
    engine::DispatchLine(context_, "d101,0,0,1");
    // The name's "101$0$0$" is matched against "101,0,0," in the line, and what follows it is the
    // value. The control for "101$0$2$" therefore keeps its initial -1.
    EXPECT_EQ(Text(p, Id(p, "d$S_C101$0$0$_R0")), "1");
    EXPECT_EQ(Text(p, Id(p, "d$D_C101$0$2$_R0")), "-1");  // other prefix: untouched
    engine::DispatchLine(context_, "VXB,No expander");
    // The prefix "XB," is taken off, and this display adds a line ending that the reply did not
    // have.
    EXPECT_EQ(Text(p, Id(p, "V$S_OUT_CXB$_R0")), "No expander\r\n");
    engine::DispatchLine(context_, "C3");
    EXPECT_EQ(Text(p, Id(p, "C_D_OU1_1")), "3");
}

// Calls ApplyReplyEntry() directly with an entry built by hand, so the prefix index can be set to
// values that refer to no stored prefix. The return value tells whether the entry took the line.
TEST_F(Dispatch, InsertNetNeedsAStoredPrefix) {
    const int p = Bind("HARDWAREINFO.uir");
    engine::ReplyEntry e;
    e.letter = 'Y';
    e.kind = 'S';
    e.ctrl = Id(p, "Y$S_C1_M0");
    e.flags = engine::kExtendedName;
    // Neither -1 nor 30 refers to a stored prefix of this panel; the entry must refuse the line
    // for both.
    e.prefix = -1;
    EXPECT_EQ(engine::ApplyReplyEntry(main, e, "Y1abc"), 0);
    e.prefix = 30;
    EXPECT_EQ(engine::ApplyReplyEntry(main, e, "Y1abc"), 0);
    // Index 0 is a prefix that "Y1abc" begins with and "Y2abc" does not. This entry has no field
    // layout, so the text shown is everything behind the letter, prefix included.
    e.prefix = 0;
    EXPECT_EQ(engine::ApplyReplyEntry(main, e, "Y1abc"), 1);
    EXPECT_EQ(Text(p, e.ctrl), "1abc");
    EXPECT_EQ(engine::ApplyReplyEntry(main, e, "Y2abc"), 0);
}

TEST_F(Dispatch, ErrorMessagesGoToTheList) {
    Lines errors;
    context_.neighbours.shell.reportError = [&](const std::string& text) {
        errors.push_back(text);
    };
    const int p = Bind("KORVALIS.uir");
    // Kept so the test can show that a "Z" line goes to the error hook, without its letter, and
    // leaves the data display alone.
    const std::string before = Text(p, Id(p, "D_S_OUT"));
    engine::DispatchLine(context_, "Zoverheat");
    EXPECT_EQ(errors, Lines{"overheat"});
    EXPECT_EQ(Text(p, Id(p, "D_S_OUT")), before);
}

TEST_F(Dispatch, NameRepliesLabelThePowerControls) {
    AddDefinition("LEDS.UIR", R"(
        {"id": 1, "name": "P_F_INW_0", "kind": "slide", "type": "float", "label": "Power_0"},
        {"id": 2, "name": "P_F_INW_1", "kind": "slide", "type": "float", "label": "Power_1"},
        {"id": 3, "name": "P_F_INW_2", "kind": "slide", "type": "float", "label": "Power_2"},
        {"id": 4, "name": "S_S_OUT", "kind": "string", "type": "text"})");
    const int p = Bind("LEDS.UIR");
    auto label = [&](int c) { return tk::GetCtrlAttrText(p, c, tk::Attr::LabelText); };
    // Each name goes to the power control at the same position. Two names are given, so the third
    // control keeps the label from its definition.
    engine::DispatchLine(context_, "S455,470,");
    EXPECT_EQ(label(1), "455");
    EXPECT_EQ(label(2), "470");
    EXPECT_EQ(label(3), "Power_2");
    EXPECT_EQ(Text(p, 4), "");  // a label line is not matched otherwise
    engine::DispatchLine(context_, "S385,405,630");  // no closing ","
    EXPECT_EQ(label(1), "385");
    EXPECT_EQ(label(3), "630");
    // The sensor gain and the console flag are values, not names.
    for (const char* value : {"S1", "S0", "S"}) {
        engine::DispatchLine(context_, value);
        EXPECT_EQ(label(1), "385") << value;
    }

    // With a secondary panel open "S" lines are matched like any other letter.
    const int other = Load("HARDWAREINFO.uir");
    context_.bindSecondaryPanel(context_, nullptr, other);
    // The same kind of line that set labels above now reaches the secondary panel's "S" display as
    // plain text, and the labels stay.
    engine::DispatchLine(context_, "S111,222,");
    EXPECT_EQ(label(1), "385");
    EXPECT_EQ(Text(p, 4), "");  // the first pass ends at once for "S"
    EXPECT_EQ(Text(other, Id(other, "S_S_OU1_1")), "111,222,");
}

TEST_F(Dispatch, TrafficDisplayStampsEveryLine) {
    Bind("KORVALIS.uir");
    const int p = Load("DEBUGFILE.uir");
    context_.bindSecondaryPanel(context_, nullptr, p);
    // The stamp counts from connectTime, so moving that back by two seconds makes the first stamp
    // begin with 2.
    context_.connectTime.store(tk::CurrentDateTime() - 2.0);
    const int box = Id(p, "3_ALL_OUT");
    tk::SetCtrlAttribute(p, box, tk::Attr::FirstVisibleLine, 0LL);
    engine::DispatchLine(context_, "D 1111, 2222");
    engine::DispatchLine(context_, "K8,1");
    const std::string shown = Text(p, box);
    // The line break comes before each entry, not after it: two lines give two breaks, the text
    // starts with one and ends in "K8,1" without one.
    ASSERT_EQ(std::count(shown.begin(), shown.end(), '\n'), 2) << shown;
    EXPECT_NE(shown.find("  ,    D 1111, 2222\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 4), "K8,1");
    EXPECT_EQ(shown.substr(0, 2), "\n2");  // about two seconds since the console opened
    // The "3" entry also takes lines of its own letter as data (its kind converts nothing).
    engine::DispatchLine(context_, "3xyz");
    EXPECT_EQ(Text(p, box).substr(Text(p, box).size() - 4), "3xyz");
}

TEST_F(Dispatch, TrafficDisplayCountsFieldsThatAreNoNumber) {
    const int korvalis = Bind("KORVALIS.uir");
    const int p = Load("DEBUGFILE.uir");
    context_.bindSecondaryPanel(context_, nullptr, p);
    const int box = Id(p, "3_ALL_OUT");
    engine::DispatchLine(context_, "D 1111, 2222");
    // "nan" and the hexadecimal "0x1p3" are forms that strtod() would accept as numbers. Both must
    // be refused, so the display keeps 2222 from the good line.
    for (const char* line : {"D 1111,  nan", "D 1111,0x1p3"})
        engine::DispatchLine(context_, line);
    EXPECT_EQ(Text(korvalis, Id(korvalis, "D_D_OUT_1")), "2222");
    const std::string shown = Text(p, box);
    EXPECT_EQ(shown.find("2222    <-"), std::string::npos) << shown;
    // The remark gives the refused fields of this line and then the running total, so the second
    // bad line says "1 field(s)" again but "2 so far".
    EXPECT_NE(shown.find("D 1111,  nan    <- 1 field(s) not a number, 1 so far"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("D 1111,0x1p3    <- 1 field(s) not a number, 2 so far"), std::string::npos)
        << shown;
}

TEST_F(Dispatch, KeptScrollPositionWhenTheOptionIsOn) {
    Bind("KORVALIS.uir");
    const int p = Load("DEBUGFILE.uir");
    context_.bindSecondaryPanel(context_, nullptr, p);
    const int box = Id(p, "3_ALL_OUT");
    // More lines than the box can show at once, so that following the end moves the first visible
    // line away from the top.
    for (int i = 0; i < 40; ++i) engine::DispatchLine(context_, "D 1");
    EXPECT_GT(tk::GetCtrlAttrInt(p, box, tk::Attr::FirstVisibleLine), 0);  // follows the end
    tk::OperatorSetValue(p, Id(p, "5O_3_ALL_OUT"), 1LL);
    // With the option on, the position set here must still be 3 after five more lines.
    tk::SetCtrlAttribute(p, box, tk::Attr::FirstVisibleLine, 3LL);
    for (int i = 0; i < 5; ++i) engine::DispatchLine(context_, "D 2");
    EXPECT_EQ(tk::GetCtrlAttrInt(p, box, tk::Attr::FirstVisibleLine), 3);
}

// A panel with the controls the product entries look for. Product 5 uses P_F_INW_0 and P_F_INW_1
// (ids 1 and 2), product 6 uses P_F_INW (id 3), so a test can tell by id which entries were added.
class ProductEntries : public Dispatch {
  protected:
    int panel = 0;
    void SetUp() override {
        // The base comes first: it creates the toolkit that Bind() needs.
        Dispatch::SetUp();
        AddDefinition("KNOB.UIR", R"(
            {"id": 1, "name": "P_F_INW_0", "kind": "slide", "type": "float"},
            {"id": 2, "name": "P_F_INW_1", "kind": "slide", "type": "float"},
            {"id": 3, "name": "P_F_INW", "kind": "slide", "type": "float"})");
        panel = Bind("KNOB.UIR");
    }
    double Value(int c) {
        double v = 0;
        tk::GetCtrlVal(panel, c, v);
        return v;
    }
};

TEST_F(ProductEntries, Product5PollsAndShowsTwoValues) {
    // The version reply must come before the product reply; a product reply without it adds no
    // entries.
    engine::DispatchLine(context_, "V3123");
    engine::DispatchLine(context_, "V15");
    EXPECT_EQ(context_.versionFlag.load(), 1);
    EXPECT_EQ(context_.productCode.load(), 5);
    // The product adds one poll, "H" every 1000 ms, with no enabling control (-1). Its reply
    // carries both values, field 0 for the first knob and field 1 for the second.
    ASSERT_EQ(main.alTable.size(), 1u);
    EXPECT_EQ(main.alTable[0].letter, 'H');
    EXPECT_EQ(main.alTable[0].periodMs, 1000);
    EXPECT_EQ(main.alTable[0].enableCtrl[0], -1);
    engine::DispatchLine(context_, "H12.5,3.75");
    EXPECT_DOUBLE_EQ(Value(1), 12.5);
    EXPECT_DOUBLE_EQ(Value(2), 3.75);
    engine::DispatchLine(context_, "V16");  // only the first product reply counts
    // Had the second product reply been taken as well, the table would hold another poll.
    EXPECT_EQ(main.alTable.size(), 1u);
}

TEST_F(ProductEntries, AKnobValueThatIsNoNumberNeverReachesTheDevice) {
    engine::DispatchLine(context_, "V3123");
    engine::DispatchLine(context_, "V15");
    engine::DispatchLine(context_, "H12.5,3.75");
    // Queues the knob's command, runs one send pass and returns just what that pass wrote, since
    // the wire is cleared first.
    auto pass = [&] {
        wire_->Clear();
        engine::QueueCommand(main, "P_F_INW_0", 0);
        engine::SendInCommands(context_);
        return Written();
    };
    const Lines before = pass();
    ASSERT_EQ(before.size(), 1u);
    engine::DispatchLine(context_, "Hnan,3.75");
    EXPECT_DOUBLE_EQ(Value(1), 12.5);
    // The refused "nan" left 12.5 in the control, so the same command goes out as before the bad
    // reply.
    EXPECT_EQ(pass(), before);
}

TEST_F(ProductEntries, Product6ScalesTenBitValues) {
    // Set by hand because this test runs no identification, which would otherwise store the count.
    context_.channelCount.store(1);
    engine::DispatchLine(context_, "V3123");
    engine::DispatchLine(context_, "V16");
    engine::DispatchLine(context_, "H12.5");
    // The range 0 to 1023 is mapped to 0 to 100, so 12.5 becomes about 1.222. The tolerance allows
    // for single precision on the way.
    EXPECT_NEAR(Value(3), 12.5f * 100.0 / 1023.0, 1e-5);
    EXPECT_DOUBLE_EQ(Value(1), 0.0);
}

TEST_F(ProductEntries, AWalkOfTheProductPanelKeepsTheKnobEntries) {
    engine::DispatchLine(context_, "V3123");
    engine::DispatchLine(context_, "V15");
    engine::BindControls(main, panel, nullptr);  // LED rows, a panel reload
    // Exactly one entry: the second walk must neither drop the product's poll nor add it twice.
    ASSERT_EQ(main.alTable.size(), 1u);
    EXPECT_EQ(main.alTable[0].letter, 'H');
    engine::DispatchLine(context_, "H1.5,2.5");
    EXPECT_DOUBLE_EQ(Value(1), 1.5);
    EXPECT_DOUBLE_EQ(Value(2), 2.5);
}

// Identified again (port chosen again, unplugged and back): the follow-up's
// rebind starts from fresh tables and the device's versions add the entries again.
TEST_F(ProductEntries, KnobFollowsAgainAfterEachIdentification) {
    // With -1 the identification sends no exposure line.
    context_.exposeTime.store(-1);
    // The same knob device twice, then another product on the same port.
    for (const int product : {6, 6, 2}) {
        wire_->Clear();
        context_.connected.store(0);
        engine::CheckIdentification(context_, "V0_1_1", 6);
        // The follow-up needs the front end to run. "V:1" is its last line, so by then the rebind
        // has emptied the tables; version and product replies given earlier would have their
        // entries wiped.
        ASSERT_TRUE(fe_->runUntil(
            [&] {
                const Lines l = Written();
                return !l.empty() && l.back() == "V:1";
            },
            3000));
        engine::DispatchLine(context_, "V3123");
        engine::DispatchLine(context_, "V1" + std::to_string(product));
        const auto polls =
            std::count_if(main.alTable.begin(), main.alTable.end(),
                          [](const engine::CommandEntry& e) { return e.letter == 'H'; });
        // One poll after each round with product 6 shows that the entries do not pile up; none
        // after product 2 shows that the previous product's poll is gone.
        EXPECT_EQ(polls, product == 6 ? 1 : 0) << product;
        if (product != 6) continue;
        const double before = Value(3);
        engine::DispatchLine(context_, "H512");
        EXPECT_NE(Value(3), before);
        EXPECT_NEAR(Value(3), 512 * 100.0 / 1023.0, 1e-4);
        // Back to 0, so that the next round's "H512", about 50.05, is again a visible change and
        // not a value left over from this round.
        tk::SetCtrlVal(panel, 3, 0.0);
    }
}

TEST_F(ProductEntries, NoEntriesWithoutTheVersionOrForOtherProducts) {
    engine::DispatchLine(context_, "V15");  // before the version reply
    EXPECT_TRUE(main.alTable.empty());
    engine::DispatchLine(context_, "V3x");  // not numeric
    // "3x" is selector 3 followed by something that is no number, so the flag keeps its initial
    // -1.
    EXPECT_EQ(context_.versionFlag.load(), -1);
}

class Identification : public EngineTest {
  protected:
    engine::Binding& main = context_.mainBinding;
};

TEST_F(Identification, ChannelCountExposureAndStatusColour) {
    std::vector<int> colours;
    context_.neighbours.link.showStatus = [&](int c) { colours.push_back(c); };
    context_.exposeTime.store(5);
    // Not an identification: the engine stays unconnected and the status turns red (0xFF0000). The
    // valid reply below turns it green.
    engine::CheckIdentification(context_, "X123", 4);
    EXPECT_EQ(context_.connected.load(), 0);
    engine::CheckIdentification(context_, "V0_3_2", 6);
    EXPECT_EQ(context_.connected.load(), 1);
    // The last part of "V0_3_2" is the channel count. "V1.06" further down has no such parts,
    // which gives -1.
    EXPECT_EQ(context_.channelCount.load(), 2);
    EXPECT_EQ(colours, (std::vector<int>{0xFF0000, 0x00FF00}));
    EXPECT_EQ(Written(), Lines{"E:15"});
    engine::CheckIdentification(context_, "V1.06", 5);
    EXPECT_EQ(context_.channelCount.load(), -1);
    // The status hook refers to the local colours, so pool work has to end before this body
    // returns; the wait in TearDown() comes after the local is gone.
    tk::WaitForPool();
}

TEST_F(Identification, FollowUpRebindsAndAsksForVersions) {
    Bind("KORVALIS.uir");
    // One LED: the real builder lays its row out, so the device is told "S:0".
    int restored = 0;
    context_.neighbours.link.restoreLayout = [&] { ++restored; };
    context_.exposeTime.store(-1);
    // Binding the panel has already written a line; only the follow-up's lines are to be compared.
    wire_->Clear();
    // Emptied so that the last check proves the follow-up itself put the main binding back.
    context_.currentBinding.store(nullptr);
    engine::CheckIdentification(context_, "V0_1_1", 6);
    EXPECT_TRUE(fe_->runUntil([&] { return Written().size() >= 4; }, 3000));
    // The order matters: the rebind and the LED row come first, then the version is asked for
    // before the product, because a product reply counts only once the version is known.
    EXPECT_EQ(Written(), (Lines{"G:0,0", "S:0", "V:3", "V:1"}));
    EXPECT_EQ(restored, 1);
    EXPECT_EQ(context_.currentBinding.load(), &main);
}

TEST_F(Identification, TheLongestRecordDoesNotHoldUpTheLinesBehindIt) {
    const int p = Bind("KORVALIS.uir");
    // Set by hand, so the output thread treats the records as data without an identification line
    // first.
    context_.connected.store(1);
    // 255 bytes with the letter. The short record stored behind it can show 6666 only if the
    // thread gets past the long one.
    const std::string longest = "D" + std::string(254, '7');
    ASSERT_GE(serial::RingStore(ring_, longest.data(), 255), 0);
    serial::RingStore(ring_, "D 5555, 6666", 12);
    std::thread out([this] { engine::RunOutThread(context_); });
    // An EXPECT, so that a timeout still reaches the stop and the join; destroying a thread that
    // was not joined would end the whole program.
    EXPECT_TRUE(WaitFor([&] { return Text(p, Id(p, "D_D_OUT_1")) == "6666"; }));
    engine::StopExchange(context_);
    out.join();
}

TEST_F(Identification, OutputThreadDropsLinesWhilePaused) {
    int logged = 0, graphed = 0;
    context_.neighbours.replies.logLine = [&](const engine::Reply&) { ++logged; };
    context_.neighbours.replies.graphLine = [&](const engine::Reply&) { ++graphed; };
    const int p = Bind("KORVALIS.uir");
    context_.exposeTime.store(-1);
    auto feed = [&](const char* line) {
        serial::RingStore(ring_, line, static_cast<unsigned>(std::strlen(line)));
    };
    std::thread out([this] { engine::RunOutThread(context_); });
    feed("V0_1_1");
    ASSERT_TRUE(WaitFor([this] { return context_.connected.load() == 1; }));
    context_.sendEnabled.store(0);
    feed("D 1111, 2222");
    // Equal positions mean the thread has taken the record out of the ring, not yet that it has
    // finished with it.
    ASSERT_TRUE(WaitFor([&] { return ring_.readPos.load() == ring_.writePos.load(); }));
    // The line was taken; two more turns make sure it has been dealt with.
    std::this_thread::sleep_for(120ms);
    EXPECT_EQ(logged, 0);
    EXPECT_EQ(Text(p, Id(p, "D_D_OUT_1")), "0");
    context_.sendEnabled.store(1);
    feed("D 5555, 6666");
    ASSERT_TRUE(WaitFor([&] { return Text(p, Id(p, "D_D_OUT_1")) == "6666"; }));
    // Exactly one: the line that came during the pause was dropped, not kept and replayed when
    // sending was enabled again.
    EXPECT_EQ(logged, 1);
    EXPECT_EQ(graphed, 1);
    engine::StopExchange(context_);
    out.join();
    // The flag must be 0 once the thread has returned, so that a later binding can see that no
    // output thread is running.
    EXPECT_EQ(context_.outThreadStarted.load(), 0);
}

}  // namespace
