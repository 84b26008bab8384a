// The time graph on the headless toolkit with the shipped product panels and
// graph sub-panels: binding, channels and names, the window and capacity
// rules, hidden plots, clearing, scaling, finished curves and files.
#include <gmock/gmock.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "logging_fixture.h"
#include "panels/model.h"
#include "tests/support/data_line.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using testsupport::DLine;

// A test runs in a fixed order: Bind or BindTimeGraph, then Start, then Feed, and only then the
// Plot helpers. Bind fills product_, placeholder_ and sub_, which Ctrl and the operator helpers
// rely on, and the plot handles stay -1 until something has been drawn.
class GraphTest : public LoggingTest {
  protected:
    void SetUp() override {
        LoggingTest::SetUp();
        logging::InitGraph(g_);
        // The graph reads its time from now_, so it passes only when a test moves it and the
        // expected x values are exact.
        g_.clock = [this] { return now_.load(); };
    }

    // Binds g_ over the placeholder of a shipped product panel.
    void Bind(const std::string& file, const std::string& placeholder) {
        // The ASSERT macros return from the function they stand in and so need a void one. That is
        // why Bind passes its results on through members.
        product_ = tk::LoadPanel(0, file, 1);
        ASSERT_GT(product_, 0);
        placeholder_ = tk::GetCtrlByName(product_, placeholder);
        ASSERT_GT(placeholder_, 0);
        ASSERT_EQ(logging::PlaceGraph(g_, product_, placeholder_, -1, 50, 50, placeholder), 1);
        // PlaceGraph leaves the sub-panel's handle in g_.panel. Controls such as RUN_STOP_GRAPH
        // are looked up there, not on the product panel.
        sub_ = g_.panel;
    }

    // The digits in the placeholder's name choose the fields to plot. Plots 0, 1 and 2 are fed
    // from fields 0, 1 and 3, and field 2 is left out.
    void BindTimeGraph() { Bind("KORVALIS.UIR", "GRAPHUI_0_1_3"); }
    int Ctrl(const std::string& name) const { return tk::GetCtrlByName(sub_, name); }

    // Goes through the control as an operator would, so the installed handler sets g_.running. It
    // therefore needs a bound graph.
    void Start() {
        tk::OperatorSetValue(sub_, Ctrl("RUN_STOP_GRAPH"), 1LL);
        ASSERT_EQ(g_.running, 1);
    }
    void SetMinutes(int minutes) {
        tk::OperatorSetValue(sub_, Ctrl("TIME_GRAPH"), static_cast<long long>(minutes));
    }

    // `count` points `step` seconds apart; field 0 carries the point's number.
    void Feed(int count, double step, int first = 0) {
        // The clock moves before the point is added, so the first point lies one step after the
        // present now_. Point n carries n, 2n, 7 and 3n: Feed(3, 1) gives plot 1 the values 0, 2,
        // 4 and plot 2 the values 0, 3, 6. Pass `first` to go on numbering after an earlier call.
        for (int i = 0; i < count; ++i) {
            now_ = now_ + step;
            logging::AddReplyPoints(g_, DLine({first + i, 2 * (first + i), 7, 3 * (first + i)}));
        }
    }

    // j is the plot's index, not the field number: on the time graph PlotY(2) shows field 3. The
    // plot must have been drawn before.
    std::vector<double> PlotX(int j) const { return Data(j).first; }
    std::vector<double> PlotY(int j) const { return Data(j).second; }
    std::pair<std::vector<double>, std::vector<double>> Data(int j) const {
        std::vector<double> x, y;
        tk::GetPlotData(g_.panel, g_.graph, g_.plotHandles[static_cast<std::size_t>(j)], x, y);
        return {x, y};
    }
    std::string PlotText(int j, tk::PlotAttr attr) const {
        tk::AttrValue v;
        tk::GetPlotAttribute(g_.panel, g_.graph, g_.plotHandles[static_cast<std::size_t>(j)], attr,
                             v);
        // Attributes come back as text or as a number. Numbers are turned into decimal text, which
        // is why colours are compared with std::to_string(0xFF0000).
        if (auto* s = std::get_if<std::string>(&v)) return *s;
        return std::to_string(std::get<long long>(v));
    }
    // Mode, minimum and maximum in one tuple, so that a single EXPECT_EQ can check the whole axis.
    std::tuple<int, double, double> XAxis() const {
        int mode = -1;
        double min = 0, max = 0;
        tk::GetAxisScalingMode(g_.panel, g_.graph, tk::Axis::X, mode, min, max);
        return {mode, min, max};
    }

    logging::Graph g_;
    // Atomic because the threaded test advances it on the feeding thread while the handlers run on
    // another.
    std::atomic<double> now_{4000000000.0};
    int product_ = 0, placeholder_ = 0, sub_ = 0;
};

}  // namespace

TEST_F(GraphTest, TimeGraphSubPanelCoversThePlaceholder) {
    BindTimeGraph();
    EXPECT_EQ(tk::GetPanelParent(sub_), product_);
    EXPECT_EQ(tk::GetPanelAttrText(sub_, tk::Attr::PanelConstantName), "PANELGRAPH");
    EXPECT_EQ(tk::GetPanelAttrInt(sub_, tk::Attr::Visible), 1);
    const auto ph = [&](tk::Attr a) { return tk::GetCtrlAttrInt(product_, placeholder_, a); };
    EXPECT_EQ(tk::GetPanelAttrInt(sub_, tk::Attr::Top), ph(tk::Attr::Top));
    // Two pixels in from the left and four narrower leaves two free on both sides. The top is not
    // shifted, so the four pixels of height are all missing at the bottom.
    EXPECT_EQ(tk::GetPanelAttrInt(sub_, tk::Attr::Left), ph(tk::Attr::Left) + 2);
    EXPECT_EQ(tk::GetPanelAttrInt(sub_, tk::Attr::Width), ph(tk::Attr::Width) - 4);
    EXPECT_EQ(tk::GetPanelAttrInt(sub_, tk::Attr::Height), ph(tk::Attr::Height) - 4);

    EXPECT_EQ(g_.graph, Ctrl("GRAPH1"));
    EXPECT_EQ(g_.placeholderPanel, product_);
    EXPECT_EQ(g_.placeholderControl, placeholder_);
    EXPECT_EQ(g_.initialised, 1);
    EXPECT_EQ(g_.running, 0);
    EXPECT_EQ(g_.multiPlot, 0);
    EXPECT_THAT(g_.channels, ElementsAre(0, 1, 3));
    EXPECT_EQ(g_.plotCount, 3);
    EXPECT_EQ(g_.timeWindow, 600);
    // Two points a second: 600 s make 1200 points. There is one buffer for the times and one for
    // each of the three plots, with four elements beyond the capacity, hence 4 buffers of 1204.
    EXPECT_EQ(g_.capacity, 1200);
    ASSERT_EQ(g_.buffers.size(), 4u);
    for (const auto& b : g_.buffers) EXPECT_EQ(b.size(), 1204u);
    // Nothing is drawn by binding alone. The handle table is two entries longer than the three
    // plots, so later tests look only at the first three.
    EXPECT_THAT(g_.plotHandles, ElementsAre(-1, -1, -1, -1, -1));

    // The handlers get the graph's address as callback data, so a bound graph has to stay where it
    // is in memory.
    const std::pair<const char*, tk::CtrlCallback> handlers[] = {
        {"TIME_GRAPH", logging::TimeWindowHandler},
        {"CLEAR_GRAPH", logging::ClearGraphHandler},
        {"RUN_STOP_GRAPH", logging::RunGraphHandler},
        {"AUTO_SCAL", logging::AutoScaleHandler}};
    for (const auto& [name, fn] : handlers) {
        tk::CtrlCallback installed = nullptr;
        void* data = nullptr;
        tk::GetCtrlCallback(sub_, Ctrl(name), installed, data);
        EXPECT_EQ(installed, fn) << name;
        EXPECT_EQ(data, &g_) << name;
    }
}

// No channels means that no reply field feeds this graph; its 80 plots are slots for finished
// curves. As with the handles, the name table has two entries more than there are plots, hence 82.
TEST_F(GraphTest, SpectrumSubPanelHasEightyNamedPlots) {
    Bind("MAINUISPECTRA.UIR", "GRAPH_SPC");
    EXPECT_EQ(tk::GetPanelAttrText(sub_, tk::Attr::PanelConstantName), "PANEL");
    EXPECT_EQ(g_.plotCount, 80);
    EXPECT_EQ(g_.multiPlot, 1);
    EXPECT_THAT(g_.channels, IsEmpty());
    EXPECT_EQ(g_.capacity, 500);
    ASSERT_EQ(g_.names.size(), 82u);
    EXPECT_EQ(g_.names[0], "Spectrum 1");
    EXPECT_EQ(g_.names[79], "Spectrum 80");
    tk::CtrlCallback installed = nullptr;
    void* data = nullptr;
    tk::GetCtrlCallback(sub_, Ctrl("GRAPH_ADD_FILE"), installed, data);
    EXPECT_EQ(installed, logging::AddFileHandler);
}

// `names` lists only the leading names that are expected; the test fills up the rest with empty
// ones. `name` becomes the suffix of the test's name, so it may hold only letters, digits and
// underscores.
struct ChannelCase {
    const char* name;
    std::string constantName, config;
    std::vector<int> channels;
    std::vector<std::string> names;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// ChannelCase. Without it a failure would print the struct's raw bytes.
void PrintTo(const ChannelCase& c, std::ostream* os) {
    *os << c.name;
}

class GraphChannels : public GraphTest, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(GraphChannels, FromNameOrConfiguration) {
    const auto& c = GetParam();
    // Must come before BindGraph, which settles channels and names from this configuration.
    WriteConfig(c.config);
    // The graph panel is loaded and bound directly, without a placeholder. sub_ stays 0 here, so
    // Ctrl and Start cannot be used.
    const int panel = tk::LoadPanel(0, "GraphUI.uir", 2);
    ASSERT_EQ(logging::BindGraph(g_, panel, tk::GetCtrlByName(panel, "GRAPH1"), -1, 50, 50,
                                 c.constantName),
              1);
    EXPECT_EQ(g_.channels, c.channels);
    EXPECT_EQ(g_.plotCount, static_cast<int>(c.channels.size()));
    std::vector<std::string> names = c.names;
    names.resize(c.channels.size() + 2);
    EXPECT_EQ(g_.names, names);
    EXPECT_EQ(g_.buffers.size(), c.channels.size() + 1);
}

// In NUM and NAME the first entry is only a label: "x,0,2" and ",0,2" both give channels 0 and 2,
// while "5" holds nothing after the label and leaves the choice to the constant name. A name needs
// its closing comma to come through whole, and names beyond the last plot are dropped. For
// GRAPHUI_2_2 both A and B go to the first plot, so B replaces A and the second plot stays
// unnamed.
INSTANTIATE_TEST_SUITE_P(
    Cases, GraphChannels,
    ::testing::Values(
        ChannelCase{"FromName", "GRAPHUI_0_1_3", "", {0, 1, 3}, {}},
        ChannelCase{"TwoPlots", "GRAPHUI_0_1", "", {0, 1}, {}},
        ChannelCase{"NumOverrides", "GRAPHUI_0_1_3", "[GRAPH]\nNUM=,0,2\n", {0, 2}, {}},
        ChannelCase{"NumWithLabel", "GRAPHUI_0_1_3", "[GRAPH]\nNUM=x,0,2\n", {0, 2}, {}},
        ChannelCase{"ShortNumIgnored", "GRAPHUI_0_1_3", "[GRAPH]\nNUM=5\n", {0, 1, 3}, {}},
        ChannelCase{
            "Names", "GRAPHUI_0_1_3", "[GRAPH]\nNAME=x,LED1,LED2,\n", {0, 1, 3}, {"LED1", "LED2"}},
        ChannelCase{"LastNameWithoutComma",
                    "GRAPHUI_0_1_3",
                    "[GRAPH]\nNAME=x,LED1,LED2\n",
                    {0, 1, 3},
                    {"LED1", "LED"}},
        ChannelCase{
            "NamesBeyondThePlots", "GRAPHUI_0_1", "[GRAPH]\nNAME=x,A,B,C,D,\n", {0, 1}, {"A", "B"}},
        // A repeated channel: names go to the first plot fed from it.
        ChannelCase{"RepeatedChannel", "GRAPHUI_2_2", "[GRAPH]\nNAME=x,A,B,\n", {2, 2}, {"B"}},
        // Without a separator the whole name is one number field.
        ChannelCase{"BareNameIsFieldZero", "GRAPHUI", "", {0}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GraphTest, NothingIsPlottedWhileStoppedOrForOtherLines) {
    BindTimeGraph();
    Feed(3, 1);
    EXPECT_THAT(tk::GraphPlots(g_.panel, g_.graph), IsEmpty());
    Start();
    logging::AddReplyPoints(g_, "V1 12");
    logging::AddReplyPoints(g_, "");
    EXPECT_THAT(tk::GraphPlots(g_.panel, g_.graph), IsEmpty());
    // 0 stands for "no time base yet". Lines that are not data must not set it, or the first real
    // point would not be at x = 0.
    EXPECT_EQ(g_.startTime, 0);
    tk::OperatorCommit(sub_, Ctrl("RUN_STOP_GRAPH"));
    EXPECT_EQ(g_.running, 0);
}

TEST_F(GraphTest, PlotsFieldsZeroOneThreeNamedFromDisplayLabels) {
    BindTimeGraph();
    logging::NamePlot(g_, "Light Sensor", 1);
    logging::NamePlot(g_, "Unused", 2);  // no plot is fed from field 2
    Start();
    // Taken without moving the clock, so the first point falls exactly on t0 and becomes x = 0;
    // the second, half a second later, is at 0.5.
    const double t0 = now_;
    logging::AddReplyPoints(g_, DLine({10, 20, 30, 40}));
    ASSERT_EQ(tk::GraphPlots(g_.panel, g_.graph).size(), 3u);
    const std::vector<int> handles(g_.plotHandles.begin(), g_.plotHandles.begin() + 3);
    now_ = t0 + 0.5;
    logging::AddReplyPoints(g_, DLine({11, 21, 31, 41}));

    EXPECT_THAT(PlotY(0), ElementsAre(10, 11));
    EXPECT_THAT(PlotY(1), ElementsAre(20, 21));
    EXPECT_THAT(PlotY(2), ElementsAre(40, 41));
    EXPECT_THAT(PlotX(0), ElementsAre(0, 0.5));
    // Updated in place: the same plots, named and coloured from the table.
    EXPECT_EQ(std::vector<int>(g_.plotHandles.begin(), g_.plotHandles.begin() + 3), handles);
    EXPECT_EQ(PlotText(0, tk::PlotAttr::Name), "No_Name");
    EXPECT_EQ(PlotText(1, tk::PlotAttr::Name), "Light Sensor");
    // Plot 2 is fed from field 3, so the name given for field 2 does not reach it. NamePlot counts
    // in fields, not in plots.
    EXPECT_EQ(PlotText(2, tk::PlotAttr::Name), "No_Name");
    EXPECT_EQ(PlotText(0, tk::PlotAttr::Color), std::to_string(0xFF0000));
    EXPECT_EQ(PlotText(1, tk::PlotAttr::Color), std::to_string(0xFFFFFF));
    EXPECT_EQ(PlotText(2, tk::PlotAttr::Color), std::to_string(0xFFFF00));
    EXPECT_DOUBLE_EQ(g_.startTime, t0);
    EXPECT_EQ(g_.pointCount, 2);
}

TEST_F(GraphTest, XAxisStaysOnTheFirstWindowUntilDataIsOlder) {
    BindTimeGraph();
    SetMinutes(5);
    EXPECT_EQ(g_.timeWindow, 300);
    // A shorter window does not shrink the buffers: 300 s would need only 600 points, but the 1200
    // from binding stay.
    EXPECT_EQ(g_.capacity, 1200);
    Start();
    // Times count from the first point, so these 300 are drawn at 0 .. 299 and still fit the fixed
    // axis. The next one is at 300, which already ends the first window.
    Feed(300, 1);  // points at 1 .. 300 s after the first one's predecessor
    EXPECT_EQ(XAxis(), std::make_tuple(int(tk::kManual), 0.0, 300.0));
    Feed(1, 1);  // the first point is now exactly one window old
    EXPECT_EQ(std::get<0>(XAxis()), tk::kAutoScale);
}

// Faster than two points a second the buffer fills before the window does: the
// axis keeps the window the operator chose, and the buffer its capacity.
TEST_F(GraphTest, TheWindowHoldsAtAnyRate) {
    BindTimeGraph();
    struct Case {
        int minutes;
        double step;
    };
    // Each more points than the buffer holds (1200 from the start's ten minutes).
    for (const Case c : {Case{1, 0.02}, Case{2, 0.02}, Case{10, 0.1}}) {
        // Each case needs a fresh time base, since the fixed axis from 0 holds only during the
        // first window after a clear.
        tk::OperatorCommit(sub_, Ctrl("CLEAR_GRAPH"));
        SetMinutes(c.minutes);
        Start();
        const double window = 60.0 * c.minutes;
        const int count = static_cast<int>(2 * window / c.step);
        // Point n is at (n - 1) * step. For one minute at 0.02 s that is 2999 points, the last at
        // 59.96 s, just inside the window although far more than 1200 points were fed.
        Feed(static_cast<int>(window / c.step) - 1, c.step);
        EXPECT_EQ(XAxis(), std::make_tuple(int(tk::kManual), 0.0, window)) << c.minutes;
        // Starts numbering at 0 again, so the newest value is count - 1, here 5999 for the first
        // case. 1200 points only 0.02 s apart would span 24 s, so covering the full minute takes
        // wider gaps between the kept points.
        Feed(count, c.step);
        EXPECT_LE(g_.pointCount, g_.capacity);
        const auto x = PlotX(0);
        ASSERT_FALSE(x.empty());
        // The plotted range starts one point before the window.
        EXPECT_GE(x.back() - x.front(), window) << c.minutes;
        EXPECT_LT(x.back() - x[1], window) << c.minutes;
        EXPECT_EQ(PlotY(0).back(), count - 1) << c.minutes;
        tk::OperatorSetValue(sub_, Ctrl("RUN_STOP_GRAPH"), 0LL);
    }
}

TEST_F(GraphTest, PlottedRangeStartsOnePointBeforeTheWindow) {
    BindTimeGraph();
    SetMinutes(5);
    Start();
    // The points are at 0 .. 400. The last 300 s hold 100 .. 400, which is 301 points, and the one
    // before them makes 302, starting at 99. It lets the line enter from the left edge instead of
    // starting inside the plot.
    Feed(401, 1);
    const auto x = PlotX(0);
    ASSERT_EQ(x.size(), 302u);
    EXPECT_DOUBLE_EQ(x.front(), 99);
    EXPECT_DOUBLE_EQ(x.back(), 400);
    EXPECT_EQ(PlotY(0).front(), 99);
}

TEST_F(GraphTest, AtCapacityTheOldestPointIsDroppedOnceOlderThanTheWindow) {
    BindTimeGraph();
    Start();
    // Feed steps the clock before its first point, so this is the time of point 0.
    const double t0 = now_ + 1.0;
    Feed(1250, 1.0);
    EXPECT_EQ(g_.pointCount, 1200);
    // Buffer 0 keeps the clock's absolute times, not the offsets that are plotted. Of 1250 points
    // the first 50 are gone, so point 50 now stands in front. Near 4000000000 a float could only
    // step by 256, so the tolerance also checks that times keep double precision.
    EXPECT_NEAR(g_.buffers[0][0], t0 + 50.0, 1e-3);
    EXPECT_NEAR(g_.buffers[0][1199], t0 + 1249.0, 1e-3);
    EXPECT_EQ(g_.buffers[1][0], 50);
    EXPECT_EQ(g_.buffers[1][1199], 1249);
    EXPECT_EQ(g_.buffers[3][1199], 3 * 1249);
    // The newest point is always drawn, from one point before the window on.
    EXPECT_EQ(PlotY(0).back(), 1249);
    // The newest point is at 1249 s and the window reaches back 600 s to 649; one point more gives
    // 648. The older points remain in the buffer but are not drawn.
    EXPECT_EQ(PlotY(0).front(), 648);
}

TEST_F(GraphTest, LongerWindowEnlargesEveryBufferKeepingItsPoints) {
    BindTimeGraph();
    Start();
    Feed(10, 1);
    // A copy, because resizing may move the buffers. Only the ten points fed so far are compared,
    // as the rest holds no data yet.
    const auto before = g_.buffers;
    SetMinutes(20);
    EXPECT_EQ(g_.timeWindow, 1200);
    EXPECT_EQ(g_.capacity, 2400);
    for (std::size_t b = 0; b < g_.buffers.size(); ++b) {
        ASSERT_EQ(g_.buffers[b].size(), 2404u);
        EXPECT_TRUE(std::equal(before[b].begin(), before[b].begin() + 10, g_.buffers[b].begin()));
    }
    SetMinutes(5);
    EXPECT_EQ(g_.timeWindow, 300);
    EXPECT_EQ(g_.capacity, 2400);
    // A mistyped huge value does not ask for gigabytes.
    SetMinutes(1000000000);
    // The capacity stops at one day of two points a second, 172800 points.
    EXPECT_EQ(g_.capacity, 24 * 60 * 120);
}

// Full and shifting, then a longer window: every kept point stays, in order,
// and new points go on after them instead of pushing old ones out.
TEST_F(GraphTest, LongerWindowAtCapacityKeepsTheShiftedPointsInOrder) {
    BindTimeGraph();
    Start();
    Feed(1250, 1.0);
    ASSERT_EQ(g_.pointCount, 1200);
    SetMinutes(20);
    ASSERT_EQ(g_.capacity, 2400);
    // Numbering goes on at 1250, so the rule "element i holds 50 + i" runs unbroken across the old
    // and the new points: 1200 kept and 10 added, ending at 1259.
    Feed(10, 0.1, 1250);
    EXPECT_EQ(g_.pointCount, 1210);
    for (int i = 0; i < 1210; ++i) {
        ASSERT_EQ(g_.buffers[1][static_cast<std::size_t>(i)], 50 + i) << i;
        ASSERT_EQ(g_.buffers[3][static_cast<std::size_t>(i)], 3 * (50 + i)) << i;
        if (i > 0) {
            ASSERT_GT(g_.buffers[0][static_cast<std::size_t>(i)],
                      g_.buffers[0][static_cast<std::size_t>(i - 1)]);
        }
    }
    EXPECT_EQ(PlotY(0).back(), 1259);
}

TEST_F(GraphTest, HiddenPlotKeepsItsValuesButIsNotRedrawn) {
    BindTimeGraph();
    Start();
    Feed(3, 1);
    const int hidden = g_.plotHandles[1];
    tk::SetPlotAttribute(g_.panel, g_.graph, hidden, tk::PlotAttr::Visible, 0LL);
    // A new name shows only when the plot is drawn again. While it is hidden the old name stays,
    // and the first point after it is made visible brings the new one.
    logging::NamePlot(g_, "Renamed", 1);
    Feed(2, 1, 3);
    EXPECT_EQ(g_.plotHandles[1], hidden);
    EXPECT_THAT(PlotY(1), ElementsAre(0, 2, 4));
    EXPECT_EQ(PlotText(1, tk::PlotAttr::Name), "No_Name");
    EXPECT_THAT(PlotY(0), ElementsAre(0, 1, 2, 3, 4));
    // Buffer 2 belongs to plot 1, since buffer 0 holds the times. The fifth point, 2 * 4, was
    // stored although it was not drawn.
    EXPECT_EQ(g_.buffers[2][4], 8);

    tk::SetPlotAttribute(g_.panel, g_.graph, hidden, tk::PlotAttr::Visible, 1LL);
    Feed(1, 1, 5);
    // Drawn again from the whole buffer, so 6 and 8 from the hidden time appear together with the
    // new 10.
    EXPECT_THAT(PlotY(1), ElementsAre(0, 2, 4, 6, 8, 10));
    EXPECT_EQ(PlotText(1, tk::PlotAttr::Name), "Renamed");
}

TEST_F(GraphTest, ShortLinesAndOddFields) {
    BindTimeGraph();
    Start();
    logging::AddReplyPoints(g_, "D  123");  // no separator after field 0
    logging::AddReplyPoints(g_, "D   -5,+0007,    9,123456789");
    // The field holding -5 is plotted as 0. The leading "D" is not part of field 0.
    EXPECT_THAT(PlotY(0), ElementsAre(123, 0));
    // Fields missing from a short line count as 0, so the plots keep one value for every time
    // stamp. A sign and leading zeros are accepted: "+0007" is 7.
    EXPECT_THAT(PlotY(1), ElementsAre(0, 7));
    EXPECT_THAT(PlotY(2), ElementsAre(0, 12345));  // five characters at most
}

TEST_F(GraphTest, ClearWhileRunningStartsANewTimeBase) {
    BindTimeGraph();
    Start();
    Feed(5, 1);
    tk::OperatorCommit(sub_, Ctrl("CLEAR_GRAPH"));
    EXPECT_THAT(tk::GraphPlots(g_.panel, g_.graph), IsEmpty());
    EXPECT_EQ(g_.startTime, 0);
    EXPECT_THAT(std::vector<int>(g_.plotHandles.begin(), g_.plotHandles.begin() + 3),
                ElementsAre(-1, -1, -1));
    // With the old time base this point would be at x = 11, four seconds of earlier points plus
    // seven. Only a new base puts it at 0.
    const double t = now_ + 7;
    now_ = t;
    logging::AddReplyPoints(g_, DLine({1, 2, 3, 4}));
    EXPECT_DOUBLE_EQ(g_.startTime, t);
    EXPECT_EQ(g_.pointCount, 1);
    EXPECT_THAT(PlotX(0), ElementsAre(0));
    EXPECT_EQ(tk::GraphPlots(g_.panel, g_.graph).size(), 3u);
}

TEST_F(GraphTest, DeletedPlotsAreDrawnAgainByTheNextPoint) {
    logging::DeletePlots(g_, -1);  // unbound: nothing happens
    BindTimeGraph();
    Start();
    Feed(2, 1);
    const std::vector<int> handles(g_.plotHandles.begin(), g_.plotHandles.begin() + 3);
    // A handle removes that one plot, -1 all of them. Unlike clearing, this leaves plotHandles and
    // the buffers alone, so the next point can draw the full curves again.
    logging::DeletePlots(g_, handles[1]);
    EXPECT_EQ(tk::GraphPlots(g_.panel, g_.graph).size(), 2u);
    logging::DeletePlots(g_, -1);
    EXPECT_THAT(tk::GraphPlots(g_.panel, g_.graph), IsEmpty());
    EXPECT_EQ(std::vector<int>(g_.plotHandles.begin(), g_.plotHandles.begin() + 3), handles);
    Feed(1, 1, 2);
    EXPECT_EQ(tk::GraphPlots(g_.panel, g_.graph).size(), 3u);
    EXPECT_THAT(PlotY(1), ElementsAre(0, 2, 4));
    EXPECT_EQ(PlotText(1, tk::PlotAttr::Name), "No_Name");
}

TEST_F(GraphTest, AutoScaleBoxSwitchesTheYAxis) {
    BindTimeGraph();
    Start();
    // Numbers 100 .. 102 give values from 100 in field 0 up to 3 * 102 = 306 in field 3, which is
    // the maximum expected below.
    Feed(3, 1, 100);
    tk::OperatorSetValue(sub_, Ctrl("AUTO_SCAL"), 0LL);
    int mode = -1;
    double min = -1, max = -1;
    tk::GetAxisScalingMode(g_.panel, g_.graph, tk::Axis::Y, mode, min, max);
    EXPECT_EQ(mode, tk::kManual);
    EXPECT_EQ(min, 0);  // lowered to 0
    EXPECT_EQ(max, 306);
    EXPECT_EQ(std::get<0>(XAxis()), tk::kManual);  // still the time window
    tk::OperatorSetValue(sub_, Ctrl("AUTO_SCAL"), 1LL);
    tk::GetAxisScalingMode(g_.panel, g_.graph, tk::Axis::Y, mode, min, max);
    EXPECT_EQ(mode, tk::kAutoScale);
}

TEST_F(GraphTest, AutoScaleBoxOnASpectrumGraphAlsoSwitchesX) {
    Bind("MAINUISPECTRA.UIR", "GRAPH_SPC");
    logging::PlotCurve(g_, std::vector<double>{300, 400}, std::vector<double>{5, 9}, 0, -1, -1, -1);
    tk::OperatorSetValue(sub_, Ctrl("AUTO_SCAL"), 0LL);
    // There is no time window on this graph, so switching automatic scaling off fixes x at the
    // range of the curve's data.
    EXPECT_EQ(XAxis(), std::make_tuple(int(tk::kManual), 300.0, 400.0));
}

// `from` and `to` are the limits handed to PlotCurve; the other members are what should remain.
// points == 0 means that no plot may be made.
struct TrimCase {
    const char* name;
    double from, to;
    double first, last;
    std::size_t points;
};

void PrintTo(const TrimCase& c, std::ostream* os) {
    *os << c.name;
}

class GraphCurves : public GraphTest, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(GraphCurves, TrimsTheCurve) {
    const auto& c = GetParam();
    Bind("MAINUISPECTRA.UIR", "GRAPH_SPC");
    std::vector<double> x, y;
    // 13 points, 200 .. 800 in steps of 50, so the limits used in the cases fall exactly on points
    // and show whether they are inclusive.
    for (int v = 200; v <= 800; v += 50) {
        x.push_back(v);
        y.push_back(v / 10.0);
    }
    const int plot = logging::PlotCurve(g_, x, y, 3, -1, c.from, c.to);
    // With nothing left to draw the call returns a negative value and the slot stays free.
    if (c.points == 0) {
        EXPECT_LT(plot, 0);
        EXPECT_EQ(g_.plotHandles[3], -1);
        return;
    }
    ASSERT_GT(plot, 0);
    EXPECT_EQ(g_.plotHandles[3], plot);
    const auto px = PlotX(3);
    ASSERT_EQ(px.size(), c.points);
    EXPECT_EQ(px.front(), c.first);
    EXPECT_EQ(px.back(), c.last);
    EXPECT_EQ(PlotText(3, tk::PlotAttr::Name), "");  // no legend name
}

// Both limits are inclusive: 250 .. 700 keeps 10 points. A limit of 0 or -1 is no limit, and an
// upper limit that is not above the lower one is ignored, so 250 to 250 runs on to 800.
INSTANTIATE_TEST_SUITE_P(Cases, GraphCurves,
                         ::testing::Values(TrimCase{"Window", 250, 700, 250, 700, 10},
                                           TrimCase{"Whole", -1, -1, 200, 800, 13},
                                           TrimCase{"OnlyFrom", 250, 0, 250, 800, 12},
                                           TrimCase{"OnlyTo", 0, 700, 200, 700, 11},
                                           TrimCase{"ToNotAboveFrom", 250, 250, 250, 800, 12},
                                           TrimCase{"NothingLeft", 900, -1, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GraphTest, CurvesReplaceTheirSlotAndPickColours) {
    Bind("MAINUISPECTRA.UIR", "GRAPH_SPC");
    const std::vector<float> x = {1, 2}, y = {3, 4};
    // Slots wrap around the 80 plots, so 81 means 1 and -1 means 79. In C++ -1 % 80 is -1, so a
    // plain remainder would not do for negative slots.
    logging::PlotCurveFloat(g_, x, y, 81, -1, -1, -1);  // slot 1
    // Colours wrap around ten: 12 picks entry 2, 0xFFFF00. The curve already in the slot is
    // deleted first, so one plot remains.
    logging::PlotCurveFloat(g_, x, y, 1, 12, -1, -1);   // replaces it, colour 2
    EXPECT_EQ(tk::GraphPlots(g_.panel, g_.graph).size(), 1u);
    EXPECT_EQ(PlotText(1, tk::PlotAttr::Color), std::to_string(0xFFFF00));
    logging::PlotCurveFloat(g_, x, y, -1, 10, -1, -1);  // slot 79, colour 10 % 10
    EXPECT_EQ(PlotText(79, tk::PlotAttr::Color), std::to_string(0xFF0000));
    EXPECT_EQ(logging::ClearGraph(g_), 1);
    EXPECT_THAT(tk::GraphPlots(g_.panel, g_.graph), IsEmpty());

    logging::Graph unbound;
    EXPECT_LT(logging::PlotCurveFloat(unbound, x, y, 0, 0, -1, -1), 0);
}

TEST_F(GraphTest, AddFilePlotsTheChosenFilesAndNamesTheBadOnes) {
    Bind("MAINUISPECTRA.UIR", "GRAPH_SPC");
    logging::LogFile log;
    logging::InitLogFile(log);
    // The graph keeps only the address, so log must live as long as the handler may use it.
    g_.files = &log;
    ASSERT_EQ(logging::WriteTwoColumnFile(log, std::vector<double>{300, 400},
                                          std::vector<double>{1, 2}, Path("a.csv"), 0, 0),
              1);
    WriteFile(Path("bad.csv"), "nonsense\n");
    ASSERT_EQ(logging::WriteTwoColumnFile(log, std::vector<double>{500}, std::vector<double>{3},
                                          Path("c.csv"), 0, 0),
              1);
    // The length is given because the text contains zero bytes, which would otherwise end it. The
    // literal is split so that the "1" is not read as another digit of \xFE. The six bytes are a
    // little-endian byte order mark, "1" and a line feed in UTF-16.
    WriteFile(Path("wide.csv"), std::string("\xFF\xFE"
                                            "1\0\n\0",
                                            6));
    // The answer has to be queued before the button is pressed, as the handler opens the dialog
    // during the commit.
    fe_->pushAnswer({tk::kExistingFileSelected,
                     "",
                     {Path("a.csv"), Path("bad.csv"), Path("c.csv"), Path("wide.csv")}});
    tk::OperatorCommit(sub_, Ctrl("GRAPH_ADD_FILE"));

    EXPECT_EQ(tk::GraphPlots(g_.panel, g_.graph).size(), 2u);
    EXPECT_THAT(PlotX(0), ElementsAre(300, 400));
    // A file's place in the selection decides its slot and colour. The bad second file leaves slot
    // 1 empty, and c.csv still goes to slot 2 with colour entry 2.
    EXPECT_EQ(g_.plotHandles[1], -1);
    EXPECT_THAT(PlotY(2), ElementsAre(3));
    EXPECT_EQ(PlotText(2, tk::PlotAttr::Color), std::to_string(0xFFFF00));
    // One message after the file dialog names each file that was left out, and why.
    ASSERT_EQ(fe_->shown().size(), 2u);
    EXPECT_EQ(fe_->shown()[0].title, "Select Files");
    EXPECT_EQ(fe_->shown()[1].title, "Add File");
    EXPECT_EQ(fe_->shown()[1].text, Path("bad.csv") +
                                        "\nhas no number of lines in its first line\n" +
                                        Path("wide.csv") + "\nis UTF-16 text");
    logging::InitLogFile(log);
}

// The output thread feeds points while the UI thread resizes, clears and
// deletes: the buffers stay consistent (run under ThreadSanitizer too).
TEST_F(GraphTest, FeedingNeverRacesTheUiHandlers) {
    BindTimeGraph();
    Start();
    std::atomic<bool> stop{false};
    // This thread alone writes now_, so reading and storing it in two steps loses nothing. No
    // ASSERT may stand before the join: returning early would destroy a running std::thread, which
    // ends the program.
    std::thread feeder([&] {
        for (int i = 0; !stop; ++i) {
            now_ = now_ + 0.25;
            // The remainder keeps field 0 within the five characters that are read, however long
            // the loop runs.
            logging::AddReplyPoints(g_, DLine({i % 1000, 1, 2, 3}));
        }
    });
    for (int round = 0; round < 200; ++round) {
        SetMinutes(10 + round);  // every round enlarges the buffers
        if (round % 10 == 0) tk::OperatorCommit(sub_, Ctrl("CLEAR_GRAPH"));
        if (round % 15 == 0) logging::DeletePlots(g_, -1);
        tk::OperatorSetValue(sub_, Ctrl("AUTO_SCAL"), static_cast<long long>(round % 2));
        std::this_thread::yield();
    }
    stop = true;
    feeder.join();
    std::lock_guard lock(g_.lock);
    // The last round sets 10 + 199 = 209 minutes at 120 points each. Clearing and deleting in
    // between must not have changed the sizes.
    EXPECT_EQ(g_.capacity, 209 * 120);
    EXPECT_LE(g_.pointCount, g_.capacity);
    for (const auto& b : g_.buffers) EXPECT_EQ(b.size(), 209u * 120 + 4);
}
