/*
 * Exercises the toolkit's model through its public calls, with no window system. Each test starts
 * from the fresh panel that ToolkitTest loads and addresses its controls by the ids in that
 * definition, so changing an id, default, range or item there changes what these tests expect.
 * Program changes go through the Set calls and operator actions through the Operator calls;
 * several tests depend on the toolkit treating the two differently. Results are read back through
 * getters, snapshots, callbacks and, for the 3D graph, a recording object.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.h"
#include "panels/graph3d.h"
#include "panels/model.h"

using namespace tk;

namespace {

TEST_F(ToolkitTest, LoadsAPanelAndWalksItsControlsInOrder) {
    EXPECT_EQ(GetPanelAttrText(panel_, Attr::Title), "Main");
    EXPECT_EQ(GetPanelAttrText(panel_, Attr::PanelConstantName), "MAIN");
    std::vector<int> walked;
    // The walk ends at 0, and the expected ids are in the order the definition lists the controls.
    for (int c = GetFirstCtrl(panel_); c != 0; c = GetNextCtrl(panel_, c)) walked.push_back(c);
    EXPECT_EQ(walked, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Lookup by name ignores case: "num" finds NUM. An unknown name gives a negative code, not 0.
    EXPECT_EQ(GetCtrlByName(panel_, "num"), 4);
    EXPECT_LT(GetCtrlByName(panel_, "NOPE"), 0);
    EXPECT_EQ(GetCtrlConstantName(panel_, 2), "TEXT");

    std::string error;
    EXPECT_LT(LoadPanel(0, "test.uir", 7, &error), 0);
    // The file was found, so the message uses its stored spelling, TEST.UIR. For a file that is
    // not there, below, only the requested name can be given.
    EXPECT_EQ(error, "TEST.UIR: no panel 7");
    EXPECT_LT(LoadPanel(0, "missing.uir", 1, &error), 0);
    EXPECT_NE(error.find("missing.uir"), std::string::npos);
}

TEST_F(ToolkitTest, ValuesConvertBetweenTypesAndKeepRanges) {
    std::string s;
    int i = 0;
    double d = 0;
    GetCtrlVal(panel_, 2, s);
    EXPECT_EQ(s, "ON=K;");
    SetCtrlVal(panel_, 4, 250);  // clamped to the range
    GetCtrlVal(panel_, 4, i);
    EXPECT_EQ(i, 100);
    // Text is converted on the way into an int control and back to text on the way out, so 42
    // makes the round trip.
    SetCtrlVal(panel_, 4, std::string("42"));
    GetCtrlVal(panel_, 4, s);
    EXPECT_EQ(s, "42");
    SetCtrlVal(panel_, 6, 7);  // switches hold 0 or 1
    GetCtrlVal(panel_, 6, i);
    EXPECT_EQ(i, 1);
    SetCtrlVal(panel_, 7, 0.1);  // float controls keep single precision
    GetCtrlVal(panel_, 7, d);
    // 0.1f widened to double is about 0.100000001, not 0.1, so comparing with the plain literal
    // would fail.
    EXPECT_EQ(d, static_cast<double>(0.1f));
    // Counts the characters of "ON=K;" without a terminating null.
    EXPECT_EQ(GetCtrlValStringLength(panel_, 2), 5);
    // A bad control on a good panel and a bad panel have separate codes, so the caller can tell
    // which handle was wrong.
    EXPECT_EQ(SetCtrlVal(panel_, 99, 1), kErrBadControl);
    EXPECT_EQ(SetCtrlVal(12345, 1, 1), kErrBadPanel);
}

// For a text box SetCtrlVal appends, whether given a literal or a std::string; ResetTextBox is the
// call that replaces the text.
TEST_F(ToolkitTest, TextBoxAppendsAndFollowsTheEndUnlessReset) {
    SetCtrlVal(panel_, 3, "one\n");
    SetCtrlVal(panel_, 3, "two\n");
    SetCtrlVal(panel_, 3, std::string("three\nfour\n"));
    std::string s;
    GetCtrlVal(panel_, 3, s);
    EXPECT_EQ(s, "one\ntwo\nthree\nfour\n");
    // 51 px shows three lines; five lines (the last empty) scroll by two.
    EXPECT_EQ(GetCtrlAttrInt(panel_, 3, Attr::FirstVisibleLine), 2);
    // Scrolling back to the top by attribute must hold; the view moves to the end again only with
    // a later append.
    SetCtrlAttribute(panel_, 3, Attr::FirstVisibleLine, 0LL);
    EXPECT_EQ(GetCtrlAttrInt(panel_, 3, Attr::FirstVisibleLine), 0);
    ResetTextBox(panel_, 3, "fresh");
    GetCtrlVal(panel_, 3, s);
    EXPECT_EQ(s, "fresh");
}

// A traffic display runs for hours: it keeps its last lines, and the oldest go.
TEST_F(ToolkitTest, TextBoxHoldsItsLastLinesOnly) {
    const int extra = 1234;
    for (int i = 0; i < kTextBoxLineLimit + extra; ++i)
        SetCtrlVal(panel_, 3, "\nline " + std::to_string(i));
    std::string s;
    GetCtrlVal(panel_, 3, s);
    // Lines are separated, not ended, by newlines, so a full box has one newline fewer than it has
    // lines.
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), kTextBoxLineLimit - 1);
    EXPECT_EQ(s.substr(0, s.find('\n')), "line " + std::to_string(extra));
    EXPECT_EQ(s.substr(s.rfind('\n') + 1), "line " + std::to_string(kTextBoxLineLimit + extra - 1));
    // Three lines are visible, so the first of them is three below the line count when the view is
    // at the end.
    EXPECT_EQ(GetCtrlAttrInt(panel_, 3, Attr::FirstVisibleLine), kTextBoxLineLimit - 3);
    EXPECT_EQ(SnapshotControl(panel_, 3)->value, Value(s));
    // With false as the last argument the snapshot leaves a text box's text out, which spares a
    // copy of a long text.
    EXPECT_EQ(SnapshotControl(panel_, 3, false)->value, Value(std::string()));
}

// A view takes only what was appended since it last looked; a replaced text, or
// one that dropped what the view had not seen, comes whole.
TEST_F(ToolkitTest, TextBoxTailIsWhatIsNew) {
    SetCtrlVal(panel_, 3, "one\n");
    TextBoxTail t;
    // A first look has no position yet. It passes a generation that does not match the box, so the
    // whole text comes back.
    ASSERT_TRUE(ReadTextBoxTail(panel_, 3, ~0ULL, 0, t));
    EXPECT_TRUE(t.whole);
    EXPECT_EQ(t.text, "one\n");
    SetCtrlVal(panel_, 3, "two\n");
    TextBoxTail next;
    // The generation and end from the previous read form the view's position. Passing both back
    // yields just the four characters appended since.
    ASSERT_TRUE(ReadTextBoxTail(panel_, 3, t.generation, t.end, next));
    EXPECT_FALSE(next.whole);
    EXPECT_EQ(next.text, "two\n");
    ResetTextBox(panel_, 3, "fresh");
    ASSERT_TRUE(ReadTextBoxTail(panel_, 3, next.generation, next.end, t));
    EXPECT_TRUE(t.whole);
    EXPECT_EQ(t.text, "fresh");
    // "fresh" plus kTextBoxLineLimit further lines is one line over the limit, so exactly the
    // "fresh" line goes and the text now starts with "x".
    for (int i = 0; i < kTextBoxLineLimit; ++i) SetCtrlVal(panel_, 3, "\nx");
    ASSERT_TRUE(ReadTextBoxTail(panel_, 3, t.generation, t.end, next));
    EXPECT_TRUE(next.whole);  // "fresh" was dropped before the view saw what followed it
    EXPECT_EQ(next.text.substr(0, 2), "x\n");
    EXPECT_FALSE(ReadTextBoxTail(panel_, 2, 0, 0, next));  // not a text box
}

TEST_F(ToolkitTest, RingsSelectByIndexOrValue) {
    // Starts at -1 so that the 0 read below shows the call wrote it: a ring with no selection
    // reads as 0.
    int v = -1;
    EXPECT_EQ(GetCtrlIndex(panel_, 1), -1);  // nothing shown until the program chooses
    GetCtrlVal(panel_, 1, v);
    EXPECT_EQ(v, 0);
    // A ring is set by item value, not by index: 20 belongs to B, at index 1. The value 30 belongs
    // to no item, so it is refused and the selection stays.
    EXPECT_EQ(SetCtrlVal(panel_, 1, 20), kOk);
    EXPECT_EQ(GetCtrlIndex(panel_, 1), 1);
    EXPECT_EQ(SetCtrlVal(panel_, 1, 30), kErrBadIndex);
    EXPECT_EQ(GetCtrlIndex(panel_, 1), 1);
    EXPECT_EQ(InsertListItem(panel_, 1, 0, "Z", 5LL), 0);
    EXPECT_EQ(GetCtrlIndex(panel_, 1), 2);  // the selection stays on its item
    // Index -1 appends. The return value is the index the item landed on, here 3 after Z, A and B.
    EXPECT_EQ(InsertListItem(panel_, 1, -1, "Last", 99LL), 3);
    EXPECT_EQ(GetNumListItems(panel_, 1), 4);
    std::string label;
    GetLabelFromIndex(panel_, 1, 3, label);
    EXPECT_EQ(label, "Last");
    // Removes Z and A from Z, A, B, Last. B was selected at index 2 and is now at 0, so the
    // selection follows its item here too.
    DeleteListItem(panel_, 1, 0, 2);
    EXPECT_EQ(GetNumListItems(panel_, 1), 2);
    EXPECT_EQ(GetCtrlIndex(panel_, 1), 0);
    EXPECT_EQ(DeleteListItem(panel_, 1, 1, 2147483647), kOk);  // "to the end", not an overflow
    EXPECT_EQ(GetNumListItems(panel_, 1), 1);
    ClearListCtrl(panel_, 1);
    EXPECT_EQ(GetNumListItems(panel_, 1), 0);
    EXPECT_EQ(GetCtrlIndex(panel_, 1), -1);
    // The text value "Refresh" has seven characters.
    EXPECT_EQ(GetValueLengthFromIndex(panel_, 8, 1), 7);
    // The ring has two items, so 2 is the first index past the end.
    EXPECT_EQ(SetCtrlIndex(panel_, 8, 2), kErrBadIndex);
}

// A thread that sleeps until a control changes is told of every change, by
// whoever makes it, once per watch, and no longer once its owner lets it go.
TEST_F(ToolkitTest, ChangeWatchesAreToldOfEveryChangeWhileTheyLive) {
    int told = 0;
    int seen = -1;
    // The test holds the owning pointer. The toolkit must not keep the watch alive, or the reset
    // further down would not end the calls.
    auto watch = std::make_shared<const std::function<void()>>([&] {
        ++told;
        GetCtrlVal(panel_, 6, seen);  // the change is there to read
    });
    EXPECT_EQ(WatchCtrl(panel_, 99, watch), kErrBadControl);
    ASSERT_EQ(WatchCtrl(panel_, 6, watch), kOk);
    ASSERT_EQ(WatchCtrl(panel_, 6, watch), kOk);  // kept once
    // One watch may sit on several controls: told counts the changes of both the switch and the
    // ring.
    EXPECT_EQ(WatchCtrl(panel_, 1, watch), kOk);
    SetCtrlVal(panel_, 6, 1);
    EXPECT_EQ(told, 1);
    // seen was read inside the watch, so this shows that the new value is stored before watches
    // are told.
    EXPECT_EQ(seen, 1);
    OperatorSetValue(panel_, 6, Value(0LL));
    EXPECT_EQ(told, 2);
    EXPECT_EQ(seen, 0);
    SetCtrlVal(panel_, 4, 7);  // another control
    EXPECT_EQ(SetCtrlVal(panel_, 1, 30), kErrBadIndex);  // no change
    EXPECT_EQ(told, 2);
    EXPECT_EQ(SetCtrlIndex(panel_, 1, 1), kOk);
    EXPECT_EQ(told, 3);
    watch.reset();
    // Both sets are real changes, the switch from 0 to 1 and the ring from B to A, so an unchanged
    // count can only come from the released watch.
    SetCtrlVal(panel_, 6, 1);
    SetCtrlVal(panel_, 1, 10);
    EXPECT_EQ(told, 3);
}

// A reply read before the operator's change, or handled while the control's
// callback is still taking that change in, sets nothing: the operator's value stays.
int g_refusedWhileTakenIn = 0;
// Reads the edit count at the moment of the call, so the count is never out of date. A refusal can
// therefore only come from the callback still being in progress.
int TriesAReplyWhileTakingIn(int panel, int control, int event, void*, int, int) {
    if (event == EVENT_COMMIT)
        g_refusedWhileTakenIn =
            SetCtrlValUnlessOperated(panel, control, Value(10LL), OperatorEdits(panel, control));
    return 0;
}

TEST_F(ToolkitTest, AReplyNeverSetsBackAnOperatorsChange) {
    // This count stands for the moment a reply was requested. A later set that carries it is
    // accepted only while the operator has changed nothing since.
    const unsigned long long before = OperatorEdits(panel_, 4);
    EXPECT_EQ(SetCtrlValUnlessOperated(panel_, 4, Value(7LL), before), kOk);  // no change since
    SetCtrlVal(panel_, 4, 8);  // the program's own sets are no operator's change
    EXPECT_EQ(OperatorEdits(panel_, 4), before);
    OperatorSetValue(panel_, 4, Value(9LL));
    EXPECT_EQ(SetCtrlValUnlessOperated(panel_, 4, Value(7LL), before), kErrOperatorChanged);
    int v = 0;
    GetCtrlVal(panel_, 4, v);
    EXPECT_EQ(v, 9);
    // Once the count is read again after the operator's change, a reply is accepted.
    EXPECT_EQ(SetCtrlValUnlessOperated(panel_, 4, Value(7LL), OperatorEdits(panel_, 4)), kOk);

    // Rings: the operator's index counts, and the callback's moment is guarded.
    ASSERT_EQ(InstallCtrlCallback(panel_, 1, TriesAReplyWhileTakingIn, nullptr), kOk);
    // Selects B. During the commit the callback tries to set value 10, which is A; it is refused
    // and B stays selected.
    OperatorSetIndex(panel_, 1, 1);
    EXPECT_EQ(g_refusedWhileTakenIn, kErrOperatorChanged);
    EXPECT_EQ(GetCtrlIndex(panel_, 1), 1);
    EXPECT_EQ(SetCtrlValUnlessOperated(panel_, 1, Value(10LL), OperatorEdits(panel_, 1)), kOk);
    EXPECT_EQ(GetCtrlIndex(panel_, 1), 0);  // taken in: later replies set it again
    EXPECT_EQ(SetCtrlValUnlessOperated(panel_, 99, Value(1LL), 0), kErrBadControl);
}

TEST_F(ToolkitTest, AttributesAndRunTimeControls) {
    SetCtrlAttribute(panel_, 2, Attr::LabelText, std::string("Command"));
    SetCtrlAttribute(panel_, 2, Attr::Dimmed, 1LL);
    SetCtrlAttribute(panel_, 2, Attr::TextColor, 0xFF0000LL);
    EXPECT_EQ(GetCtrlAttrText(panel_, 2, Attr::LabelText), "Command");
    EXPECT_EQ(GetCtrlAttrInt(panel_, 2, Attr::Dimmed), 1);
    EXPECT_EQ(GetCtrlAttrInt(panel_, 2, Attr::TextColor), 0xFF0000);
    EXPECT_EQ(GetCtrlAttrInt(panel_, 2, Attr::Kind), static_cast<int>(Kind::String));
    AttrValue v;
    // Title belongs to panels, so a control refuses it even though the attribute exists.
    EXPECT_EQ(SetCtrlAttribute(panel_, 2, Attr::Title, 1LL), kErrBadAttribute);

    const int id = NewCtrl(panel_, Kind::ToggleButton, ValueType::Int, "1_P_F_INW_0", "On / Off (F1)",
                           420, 75, 100, 30);
    // The definition uses ids 1 to 9, so the first control made at run time gets 10. It also comes
    // last in ControlIds.
    EXPECT_EQ(id, 10);
    SetCtrlAttribute(panel_, id, Attr::ShortcutKey, static_cast<long long>(FunctionKey(1)));
    EXPECT_EQ(GetCtrlAttrInt(panel_, id, Attr::ShortcutKey), VKEY_F1);
    EXPECT_EQ(GetCtrlByName(panel_, "1_P_F_INW_0"), id);
    EXPECT_EQ(ControlIds(panel_).back(), id);
    EXPECT_EQ(DiscardCtrl(panel_, id), kOk);
    EXPECT_FALSE(ControlExists(panel_, id));

    SetPanelAttribute(panel_, Attr::Width, 650LL);
    SetPanelAttribute(panel_, Attr::ScaleContentsOnResize, 1LL);
    EXPECT_EQ(GetPanelAttrInt(panel_, Attr::Width), 650);
    EXPECT_EQ(GetPanelAttrInt(panel_, Attr::ScaleContentsOnResize), 1);
    // A panel height of 0 is refused.
    EXPECT_EQ(SetPanelAttribute(panel_, Attr::Height, 0LL), kErrBadAttribute);
}

TEST_F(ToolkitTest, ChildPanelsGoWithTheirParent) {
    const int child = LoadPanel(panel_, "TEST.UIR", 2);
    ASSERT_GT(child, 0);
    EXPECT_EQ(GetPanelParent(child), panel_);
    EXPECT_EQ(ChildPanels(panel_), std::vector<int>{child});
    // Gives the parent a menu bar as well, so the discard below has to cope with a child panel and
    // a bar together.
    LoadMenuBar(panel_, "TEST.UIR", 1);
    DiscardPanel(panel_);
    EXPECT_FALSE(PanelExists(child));
    EXPECT_TRUE(TopLevelPanels().empty());
}

int g_menuCalls = 0;
// Packs both arguments into one number so a single comparison checks them: item 3 on panel 1 would
// give 3001.
void OnMenu(int, int item, void* data, int panel) {
    ++g_menuCalls;
    *static_cast<int*>(data) = item * 1000 + panel;
}

TEST_F(ToolkitTest, MenuBarsWalkCheckAndCallBack) {
    const int bar = LoadMenuBar(panel_, "test.UIR", 1);
    ASSERT_GT(bar, 0);
    EXPECT_EQ(GetPanelMenuBar(panel_), bar);
    std::vector<std::string> names;
    for (int m = GetFirstMenu(bar); m; m = GetNextMenu(bar, m))
        for (int i = GetFirstMenuItem(bar, m); i; i = GetNextMenuItem(bar, i))
            names.push_back(GetMenuConstantName(bar, i));
    EXPECT_EQ(names, (std::vector<std::string>{"EXIT_ALL", "SEPARATOR", "MAIN_PWR_RND", "EXEC_1"}));
    // Two steps on from the first item, EXIT_ALL, past the separator, is MAIN_PWR_RND.
    const int item = GetNextMenuItem(bar, GetNextMenuItem(bar, GetFirstMenuItem(bar, GetFirstMenu(bar))));
    EXPECT_TRUE(IsMenuSeparator(bar, GetNextMenuItem(bar, GetFirstMenuItem(bar, GetFirstMenu(bar)))));
    SetMenuItemChecked(bar, item, true);
    EXPECT_TRUE(GetMenuItemChecked(bar, item));
    int seen = 0;
    InstallMenuCallback(bar, item, OnMenu, &seen);
    OperatorMenuItem(bar, item);
    EXPECT_EQ(seen, item * 1000 + panel_);
    SetMenuItemDimmed(bar, item, true);
    OperatorMenuItem(bar, item);  // a dimmed item does nothing
    // The one call comes from the first operation; the dimmed item added none. The counter is
    // global, so the total holds as long as no other test installs OnMenu.
    EXPECT_EQ(g_menuCalls, 1);
    EXPECT_LT(LoadMenuBar(panel_, "test.uir", 2), 0);
}

// A shortcut operates the first shown, enabled control carrying it: a switch
// flips, and controls that are hidden or dimmed are passed over.
TEST_F(ToolkitTest, ShortcutKeysOperateTheControlThatCarriesThem) {
    // This button and switch 6 carry the same key, but the button is hidden. Only the switch may
    // react.
    const int hidden = NewCtrl(panel_, Kind::ToggleButton, ValueType::Int, "HIDDEN", "", 0, 0, 40, 20);
    SetCtrlAttribute(panel_, hidden, Attr::ShortcutKey, static_cast<long long>(FunctionKey(3)));
    SetCtrlAttribute(panel_, hidden, Attr::Visible, 0LL);
    SetCtrlAttribute(panel_, 6, Attr::ShortcutKey, static_cast<long long>(FunctionKey(3)));
    int value = -1;
    EXPECT_TRUE(OperatorShortcut(panel_, FunctionKey(3)));
    GetCtrlVal(panel_, 6, value);
    EXPECT_EQ(value, 1);
    GetCtrlVal(panel_, hidden, value);
    EXPECT_EQ(value, 0);
    // With the switch dimmed and the button hidden, neither carrier of the key can be operated, so
    // the shortcut reports false. Key 4 gives false because no control carries it.
    SetCtrlAttribute(panel_, 6, Attr::Dimmed, 1LL);
    EXPECT_FALSE(OperatorShortcut(panel_, FunctionKey(3)));
    EXPECT_FALSE(OperatorShortcut(panel_, FunctionKey(4)));
}

TEST_F(ToolkitTest, GraphsHoldPlotsNamesAndAxes) {
    const double x[] = {0, 1, 2}, y[] = {5, -1, 3};
    const int p1 = PlotXY(panel_, 5, x, y, 0xFF0000, "Sensor");
    const float fx[] = {0, 1}, fy[] = {2, 2};
    const int p2 = PlotXY(panel_, 5, std::span<const float>(fx), std::span<const float>(fy), 0x00FF00);
    EXPECT_GT(p1, 0);
    EXPECT_NE(p1, p2);
    // Plots are listed in the order they were made, and each call returned its own handle.
    EXPECT_EQ(GraphPlots(panel_, 5), (std::vector<int>{p1, p2}));
    SetPlotAttribute(panel_, 5, p2, PlotAttr::Name, std::string("Ref"));
    AttrValue name;
    GetPlotAttribute(panel_, 5, p2, PlotAttr::Name, name);
    EXPECT_EQ(std::get<std::string>(name), "Ref");
    int mode;
    double lo, hi;
    GetAxisScalingMode(panel_, 5, Axis::Y, mode, lo, hi);
    EXPECT_EQ(mode, kAutoScale);
    // Automatic scaling reports the range of the data: the y values 5, -1, 3 and 2, 2 run from -1
    // to 5.
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(hi, 5);
    // A manual range needs a minimum and maximum that differ, so 3 to 3 is refused.
    EXPECT_EQ(SetAxisScalingMode(panel_, 5, Axis::Y, kManual, 3, 3), kErrBadAttribute);
    SetAxisScalingMode(panel_, 5, Axis::Y, kManual, 0, 10);
    GetAxisScalingMode(panel_, 5, Axis::Y, mode, lo, hi);
    EXPECT_EQ(hi, 10);
    const double nx[] = {7}, ny[] = {8};
    // Replaces the plot's points under the same handle, even with a different number of them.
    SetPlotData(panel_, 5, p1, nx, ny);
    std::vector<double> gx, gy;
    GetPlotData(panel_, 5, p1, gx, gy);
    EXPECT_EQ(gy, std::vector<double>{8});
    DeleteGraphPlot(panel_, 5, p1);
    EXPECT_EQ(GraphPlots(panel_, 5), std::vector<int>{p2});
    // -1 in place of a plot handle deletes every plot on the graph.
    DeleteGraphPlot(panel_, 5, -1);
    EXPECT_TRUE(GraphPlots(panel_, 5).empty());
    // Control 4 is numeric, hence the type error. Below, three x values against two y values are
    // refused as a size mismatch.
    EXPECT_EQ(PlotXY(panel_, 4, x, y, 0), kErrBadType);
    EXPECT_EQ(PlotXY(panel_, 5, std::span<const double>(x, 3), std::span<const double>(y, 2), 0),
              kErrBadIndex);
}

TEST_F(ToolkitTest, ThreeDGraphRecordsItsSurfaceAndRanges) {
    auto g = Get3DGraph(panel_, 9);
    ASSERT_TRUE(g);
    EXPECT_EQ(Get3DGraph(panel_, 9), g);  // one object per control
    EXPECT_EQ(Get3DGraph(panel_, 4), nullptr);
    // The surface needs one z per pair of x and y: 2 times 3 gives 6. The largest z, 9, becomes
    // the axis maximum.
    const float x[] = {0, 1}, y[] = {0, 1, 2}, z[] = {1, 2, 3, 4, 5, 9};
    g->plotSurface(1, x, y, z);
    EXPECT_EQ(g->axisMaximum(Graph3D::kZ), 9);
    g->setAxisInverted(Graph3D::kX, true);
    EXPECT_TRUE(g->axisInverted(Graph3D::kX));
    // The headless front end supplies a RecordingGraph3D, which lets the test look at the data the
    // plot was given.
    auto* rec = dynamic_cast<RecordingGraph3D*>(g.get());
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->plot(1).z.size(), 6u);
    // Five heights do not fill a grid of 2 by 3, so the earlier surface with its six values must
    // remain.
    g->plotSurface(1, x, y, std::span<const float>(z, 5));  // wrong size is ignored
    EXPECT_EQ(rec->plot(1).z.size(), 6u);
}

}  // namespace

namespace {

TEST_F(ToolkitTest, GraphAxisNamesAndLegendAreGraphAttributes) {
    EXPECT_EQ(SetCtrlAttribute(panel_, 5, Attr::XName, std::string("Time (s)")), kOk);
    SetCtrlAttribute(panel_, 5, Attr::LegendVisible, 0LL);
    EXPECT_EQ(GetCtrlAttrText(panel_, 5, Attr::XName), "Time (s)");
    EXPECT_EQ(GetCtrlAttrInt(panel_, 5, Attr::LegendVisible), 0);
    // The axis name must also reach the graph part of the snapshot, not just the attribute getter.
    EXPECT_EQ(SnapshotControl(panel_, 5)->graph->xAxis.name, "Time (s)");
    // Axis names exist only on graphs, so the numeric control refuses one.
    EXPECT_EQ(SetCtrlAttribute(panel_, 4, Attr::XName, std::string("x")), kErrBadAttribute);
}

}  // namespace
