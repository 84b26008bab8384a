// Panels as windows and child widgets, menu bars, graphs and pop-ups.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "gui_fixture.h"
#include "panels/graph3d.h"

namespace guitest {
namespace {

using tk::Attr;

QWidget* Content(int panel) {
    QWidget* w = tk::qt::PanelWidget(panel);
    // The content area is the panel's first child widget after its menu bar.
    for (QObject* child : w->children()) {
        // children() also lists objects that are not widgets, such as layouts, so the cast filters
        // them out before the menu bar is skipped. The result is nullptr when nothing else is
        // left; the panel itself must have a widget when this is called.
        auto* cw = qobject_cast<QWidget*>(child);
        if (cw && !qobject_cast<QMenuBar*>(cw)) return cw;
    }
    return nullptr;
}

TEST_F(GuiTest, PanelWindowFollowsTheModelsTitleSizeAndVisibility) {
    const int panel = show("GUITEST.UIR");
    QWidget* window = tk::qt::PanelWidget(panel);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Kinds"));
    // The size is measured on the content area because a menu bar would add to the window's own
    // height.
    EXPECT_EQ(Content(panel)->size(), QSize(700, 520));
    onWorker([&] {
        tk::SetPanelAttribute(panel, Attr::Title, std::string("Renamed"));
        tk::SetPanelAttribute(panel, Attr::Width, 640LL);
        tk::SetPanelAttribute(panel, Attr::Height, 300LL);
    });
    // The wait is for the title alone, yet the size is checked straight after it, so the three
    // changes must have been applied by the time the title shows.
    ASSERT_TRUE(WaitFor([&] { return window->windowTitle() == QStringLiteral("Renamed"); }));
    EXPECT_EQ(Content(panel)->size(), QSize(640, 300));
    tk::HidePanel(panel);
    ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }));
    tk::DiscardPanel(panel);
    ASSERT_TRUE(WaitFor([&] { return tk::qt::PanelWidget(panel) == nullptr; }));
}

TEST_F(GuiTest, PanelPlacedPastTheScreenEdgeIsKeptOnScreen) {
    const int panel = show("COMCOMBO.UIR");
    QWidget* window = tk::qt::PanelWidget(panel);
    // The available geometry leaves out space the desktop reserves, such as a task bar, so the
    // panel has to stay clear of that too.
    const QRect screen = window->screen()->availableGeometry();
    onWorker([&] {
        // QRect::right() is the last column inside the rectangle. On a 1920 by 1080 area at the
        // origin this asks for Left 1919 + 500 = 2419 and Top 1079 + 300 = 1379, both well
        // outside.
        tk::SetPanelAttribute(panel, Attr::Left, static_cast<long long>(screen.right() + 500));
        tk::SetPanelAttribute(panel, Attr::Top, static_cast<long long>(screen.bottom() + 300));
    });
    // The wait ends once the left edge is back on screen; the check after it then takes in the
    // whole window rectangle.
    ASSERT_TRUE(WaitFor([&] { return window->x() < screen.right(); }));
    EXPECT_TRUE(screen.contains(window->geometry()))
        << window->geometry().x() << "," << window->geometry().y();
    // The model learns where the panel went.
    EXPECT_EQ(tk::GetPanelAttrInt(panel, Attr::Left), window->geometry().x());
    EXPECT_EQ(tk::GetPanelAttrInt(panel, Attr::Top), window->geometry().y());
}

TEST_F(GuiTest, CloseBoxTellsTheProgramAndLeavesTheWindowOpen) {
    const int panel = show("GUITEST.UIR");
    Recorder rec;
    rec.watchPanel(panel);
    QWidget* window = tk::qt::PanelWidget(panel);
    // close() delivers its event before it returns, so the count is read without waiting. The
    // event must be refused on the Qt side: the program learns of the click and decides for itself
    // whether the panel goes.
    window->close();
    ASSERT_EQ(rec.count(tk::EVENT_CLOSE), 1);
    EXPECT_EQ(rec.last(tk::EVENT_CLOSE)->panel, panel);
    EXPECT_EQ(rec.last(tk::EVENT_CLOSE)->control, 0);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(tk::PanelExists(panel));
}

TEST_F(GuiTest, LosingActivationSendsLostFocus) {
    const int first = show("GUITEST.UIR");
    Recorder rec;
    rec.watchPanel(first);
    QWidget* window = tk::qt::PanelWidget(first);
    window->activateWindow();
    // The first panel has to be really active, or there would be no activation for it to lose.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const int second = show("COMCOMBO.UIR");
    QWidget* other = tk::qt::PanelWidget(second);
    other->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(other));
    // At least one, since both showing the second panel and activating it may move the activation.
    EXPECT_GE(rec.count(tk::EVENT_LOST_FOCUS), 1);
}

// The opposite direction to the attribute tests: the widget is resized and the model must follow.
// It is read without waiting, so the new size has to be stored while the resize is being handled.
TEST_F(GuiTest, OperatorResizeReachesTheModel) {
    const int panel = show("GUITEST.UIR");
    QWidget* window = tk::qt::PanelWidget(panel);
    window->resize(500, 400);
    EXPECT_EQ(tk::GetPanelAttrInt(panel, Attr::Width), 500);
    EXPECT_EQ(tk::GetPanelAttrInt(panel, Attr::Height), 400);
}

TEST_F(GuiTest, ChildPanelSitsInsideItsParentAndScalesItsContents) {
    const int parent = show("GUITEST.UIR");
    const int child = show("GUITEST.UIR", 2, parent);
    ASSERT_GT(child, 0);
    QWidget* cw = tk::qt::PanelWidget(child);
    ASSERT_NE(cw, nullptr);
    EXPECT_FALSE(cw->isWindow());
    // The parent is the content area rather than the window, so a child's Left and Top do not
    // count the menu bar.
    EXPECT_EQ(cw->parentWidget(), Content(parent));
    const int ok = ctrl(child, "OK");
    EXPECT_EQ(tk::qt::ControlWidget(child, ok)->geometry(), QRect(100, 50, 80, 30));

    // Moved and doubled by the program, as the port chooser does with its
    // panel: the contents scale with it.
    onWorker([&] {
        tk::SetPanelAttribute(child, Attr::Left, 30LL);
        tk::SetPanelAttribute(child, Attr::Top, 40LL);
        tk::SetPanelAttribute(child, Attr::Width, 400LL);
        tk::SetPanelAttribute(child, Attr::Height, 200LL);
    });
    // Doubling the panel doubles each number of the button's rectangle: 100, 50, 80, 30 becomes
    // 200, 100, 160, 60.
    ASSERT_TRUE(WaitFor([&] { return cw->geometry() == QRect(30, 40, 400, 200); }));
    EXPECT_EQ(tk::qt::ControlWidget(child, ok)->geometry(), QRect(200, 100, 160, 60));

    // Without scaling the controls keep their pixels.
    onWorker([&] {
        tk::SetPanelAttribute(child, Attr::ScaleContentsOnResize, 0LL);
        tk::SetPanelAttribute(child, Attr::Width, 300LL);
    });
    // The button returns to its loaded rectangle instead of staying at 160 by 60. Turning scaling
    // off therefore has to lay the controls out from the model's numbers, not from where the
    // widgets last were.
    ASSERT_TRUE(WaitFor([&] { return cw->width() == 300; }));
    EXPECT_EQ(tk::qt::ControlWidget(child, ok)->geometry(), QRect(100, 50, 80, 30));

    // Discarding the parent takes the child with it, though the child was not discarded by name.
    tk::DiscardPanel(parent);
    ASSERT_TRUE(WaitFor([&] { return tk::qt::PanelWidget(child) == nullptr; }));
}

TEST_F(GuiTest, ChildPanelShownAsAPopupHoldsTheOperatorUntilRemoved) {
    // The LED-off notice is such a panel: while it is up, the product panel must not take input.
    const int parent = show("GUITEST.UIR");
    const int child = show("GUITEST.UIR", 2, parent);
    ASSERT_GT(child, 0);
    QWidget* cw = tk::qt::PanelWidget(child);
    ASSERT_NE(cw, nullptr);
    onWorker([&] { tk::InstallPopup(child); });
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeModalWidget() == cw; }));
    // Qt's modality works on windows, so the child widget has to become one while it is a pop-up.
    EXPECT_TRUE(cw->isWindow());
    // A window is placed in screen coordinates, so the content's origin is mapped to the screen
    // before the two are compared.
    EXPECT_EQ(cw->geometry().topLeft(), Content(parent)->mapToGlobal(QPoint(0, 0)));
    const int ok = ctrl(child, "OK");
    EXPECT_EQ(tk::qt::ControlWidget(child, ok)->geometry(), QRect(100, 50, 80, 30));

    onWorker([&] { tk::RemovePopup(child); });
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeModalWidget() == nullptr; }));
    // Displaying the panel after the pop-up is removed must make it an embedded child again,
    // inside the same content area as before.
    onWorker([&] { tk::DisplayPanel(child); });
    ASSERT_TRUE(WaitFor([&] { return cw->isVisible(); }));
    EXPECT_FALSE(cw->isWindow());
    EXPECT_EQ(cw->parentWidget(), Content(parent));
    tk::DiscardPanel(parent);
}

// data is the vector given when the callback was installed, so that vector must live as long as
// the menu can call back. Each call is kept as bar, item, panel.
void RecordMenu(int bar, int item, void* data, int panel) {
    auto* calls = static_cast<std::vector<std::array<int, 3>>*>(data);
    calls->push_back({bar, item, panel});
}

TEST_F(GuiTest, MenuBarItemsRunTheirCallbacksAndShowTheirCheckMarks) {
    const int panel = show("GUITEST.UIR");
    const int bar = tk::LoadMenuBar(panel, "GUITEST.UIR", 1);
    ASSERT_GT(bar, 0);
    std::vector<std::array<int, 3>> calls;
    int open = 0, autoItem = 0;
    // Both walks end at an id of zero or less. Items are told apart by their constant names, so
    // the test does not rest on particular id values.
    for (int m = tk::GetFirstMenu(bar); m > 0; m = tk::GetNextMenu(bar, m))
        for (int i = tk::GetFirstMenuItem(bar, m); i > 0; i = tk::GetNextMenuItem(bar, i)) {
            tk::InstallMenuCallback(bar, i, RecordMenu, &calls);
            if (tk::GetMenuConstantName(bar, i) == "OPEN") open = i;
            if (tk::GetMenuConstantName(bar, i) == "AUTO") autoItem = i;
        }
    // The bar was loaded into the model; the flush lets the Qt side build its widgets before they
    // are looked up.
    tk::qt::Flush();
    auto* menuBar = tk::qt::PanelWidget(panel)->findChild<QMenuBar*>();
    ASSERT_NE(menuBar, nullptr);
    ASSERT_EQ(menuBar->actions().size(), 1);
    EXPECT_EQ(menuBar->actions()[0]->text(), QStringLiteral("&File"));
    // The content area keeps the panel's size below the bar.
    EXPECT_EQ(Content(panel)->size(), QSize(700, 520));
    EXPECT_EQ(Content(panel)->y(), menuBar->height());

    QMenu* file = menuBar->actions()[0]->menu();
    // The three actions are OPEN, a separator and AUTO, in that order, and the indexes below rely
    // on it.
    ASSERT_EQ(file->actions().size(), 3);
    EXPECT_TRUE(file->actions()[1]->isSeparator());
    QAction* autoAction = file->actions()[2];
    EXPECT_TRUE(autoAction->isChecked());

    file->actions()[0]->trigger();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::array<int, 3>{bar, open, panel}));

    // Triggering does not flip the mark by itself: the program decides.
    autoAction->trigger();
    ASSERT_EQ(calls.size(), 2u);
    // A checkable QAction flips itself when triggered, so a mark that is still set shows the
    // model's state being put back.
    EXPECT_TRUE(autoAction->isChecked());
    onWorker([&] { tk::SetMenuItemChecked(bar, autoItem, false); });
    ASSERT_TRUE(WaitFor([&] { return !autoAction->isChecked(); }));
    onWorker([&] { tk::SetMenuItemDimmed(bar, open, true); });
    ASSERT_TRUE(WaitFor([&] { return !file->actions()[0]->isEnabled(); }));
}

TEST_F(GuiTest, GraphShowsNamedPlotsAndFollowsTheirRemoval) {
    const int panel = show("GUITEST.UIR");
    const int graph = ctrl(panel, "GRAPH");
    int plot = 0;
    // Both plots and the axis settings come from a worker, as measured data would, and the view is
    // then read on the GUI thread.
    onWorker([&] {
        const std::vector<double> x{0, 1, 2, 3}, y{5, 7, 6, 9};
        plot = tk::PlotXY(panel, graph, x, y, 0xFF0000, "Sensor 1");
        tk::PlotXY(panel, graph, x, y, 0x0000FF, "Sensor 2");
        tk::SetAxisScalingMode(panel, graph, tk::Axis::X, tk::kManual, -1, 4);
        tk::SetCtrlAttribute(panel, graph, Attr::XName, std::string("Time (s)"));
    });
    auto* view = as<QChartView>(panel, "GRAPH");
    ASSERT_NE(view, nullptr);
    // Waiting for two series makes the index 0 below valid and shows that the plots keep the order
    // in which they were made.
    ASSERT_TRUE(WaitFor([&] { return Plots(view).size() == 2; }));
    QLineSeries* series = Plots(view)[0];
    EXPECT_EQ(series->name(), QStringLiteral("Sensor 1"));
    // The toolkit's colour number is read as red, green, blue, so 0xFF0000 is pure red.
    EXPECT_EQ(series->color(), QColor(0xFF, 0, 0));
    EXPECT_EQ(series->count(), 4);
    EXPECT_EQ(series->at(3), QPointF(3, 9));
    QLabel* legend = Legend(panel, graph);
    ASSERT_NE(legend, nullptr);
    EXPECT_TRUE(legend->isVisible());
    EXPECT_TRUE(legend->text().contains(QStringLiteral("Sensor 1")));
    EXPECT_TRUE(legend->text().contains(QStringLiteral("#ff0000")));
    EXPECT_TRUE(legend->text().contains(QStringLiteral("Sensor 2")));
    // The chart and its legend share the control's rectangle.
    EXPECT_EQ(view->geometry().united(legend->geometry()).bottom(),
              widget(panel, "GRAPH")->geometry().top() + 210 - 1);
    auto* x = qobject_cast<QValueAxis*>(view->chart()->axes(Qt::Horizontal)[0]);
    EXPECT_DOUBLE_EQ(x->min(), -1);
    EXPECT_DOUBLE_EQ(x->max(), 4);
    EXPECT_EQ(x->titleText(), QStringLiteral("Time (s)"));
    auto* y = qobject_cast<QValueAxis*>(view->chart()->axes(Qt::Vertical)[0]);
    // The vertical axis was left to scale itself. It must take in the data from 5 to 9, but where
    // exactly it ends is left open.
    EXPECT_LE(y->min(), 5);
    EXPECT_GE(y->max(), 9);
    EXPECT_TRUE(tk::qt::PanelWidget(panel)->grab().save(
        QString::fromStdString(ScreenshotFolder() + "/graph_plots.png"), "PNG"));

    // The plot is removed by the handle PlotXY returned, and the second one keeps its name and
    // moves up to index 0.
    onWorker([&] { tk::DeleteGraphPlot(panel, graph, plot); });
    ASSERT_TRUE(WaitFor([&] { return Plots(view).size() == 1; }));
    EXPECT_EQ(Plots(view)[0]->name(), QStringLiteral("Sensor 2"));
    EXPECT_FALSE(legend->text().contains(QStringLiteral("Sensor 1")));

    // Unnamed plots stay out of the legend; one named later joins it.
    int late = 0;
    // The handle -1 clears the graph of its plots, which is why the single new plot is the one
    // left in the view.
    onWorker([&] {
        tk::DeleteGraphPlot(panel, graph, -1);
        const std::vector<double> xs{0, 1}, ys{1, 2};
        late = tk::PlotXY(panel, graph, xs, ys, 0x00FF00);
    });
    ASSERT_TRUE(WaitFor([&] { return Plots(view).size() == 1 && !legend->isVisible(); }));
    onWorker(
        [&] { tk::SetPlotAttribute(panel, graph, late, tk::PlotAttr::Name, std::string("Late")); });
    ASSERT_TRUE(WaitFor([&] { return legend->isVisible(); }));
    EXPECT_TRUE(legend->text().contains(QStringLiteral("Late")));
    // The attribute overrides the names: the legend goes although a named plot is still there.
    onWorker([&] { tk::SetCtrlAttribute(panel, graph, Attr::LegendVisible, 0LL); });
    ASSERT_TRUE(WaitFor([&] { return !legend->isVisible(); }));
}

// The graph's axes as its data jumps: one plot at a time, replaced.
class GraphAxesTest : public GraphViewTest {
  protected:
    // Replaces the plot with (x, y) and waits until the view shows it.
    void plotOnly(const std::vector<double>& x, const std::vector<double>& y) {
        onWorker([&] {
            // A negative handle means nothing has been plotted yet. Removing the old plot and
            // adding the new one in the same worker call keeps the graph at one plot for the
            // checks below.
            if (plot >= 0) tk::DeleteGraphPlot(panel, graph, plot);
            plot = tk::PlotXY(panel, graph, x, y, 0xFF0000, "Sensor");
        });
        tk::qt::Flush();
        ASSERT_TRUE(WaitFor([&] {
            const auto plots = Plots(view);
            // The number of points and both end points are compared, not just the number of plots,
            // because the view also held one plot before the change and that would pass for the
            // new one.
            return plots.size() == 1 && plots[0]->count() == static_cast<int>(x.size()) &&
                   plots[0]->at(0) == QPointF(x[0], y[0]) &&
                   plots[0]->at(plots[0]->count() - 1) == QPointF(x.back(), y.back());
        }));
    }

    using Case = std::pair<std::vector<double>, std::vector<double>>;
    // Starts below zero because 0 counts as a real handle in plotOnly.
    int plot = -1;
};

// Qt Charts lays an axis out again at each of its setters, a label per tick.
// A range given before the interval that suits it (or the other way round)
// made thousands of labels for a moment: a live graph's first value far from
// the last range took megabytes, in the middle of a long run.
TEST_F(GraphAxesTest, NeverHoldMoreThanAFewTicksWhileTheRangeJumps) {
    // The largest number of ticks seen at any signal, shared by both axes.
    double most = 0;
    for (QAbstractAxis* a : view->chart()->axes()) {
        auto* axis = qobject_cast<QValueAxis*>(a);
        ASSERT_NE(axis, nullptr);
        // Span divided by interval gives the tick count: 0 to 10 in steps of 2 counts as 5. The
        // interval matters for dynamic ticks alone, and the check for a positive one keeps the
        // division valid.
        auto count = [axis, &most] {
            if (axis->tickType() == QValueAxis::TicksDynamic && axis->tickInterval() > 0)
                most = std::max(most, (axis->max() - axis->min()) / axis->tickInterval());
        };
        // Listening to both setters catches the state between them, which the final range would
        // hide. A range of 0 to 700 set while the interval is still 1 would count as 700 here.
        QObject::connect(axis, &QValueAxis::rangeChanged, axis, count);
        QObject::connect(axis, &QValueAxis::tickIntervalChanged, axis, count);
    }
    // Small, far and large, then small again, on both axes.
    for (const auto& [x, y] : std::vector<Case>{{{0, 1, 2}, {1, 5, 9}},
                                                {{300, 301}, {500, 700}},
                                                {{0, 0.5}, {0.001, 0.002}}})
        plotOnly(x, y);
    // Without this the limit below would also hold if no signal had been counted.
    EXPECT_GT(most, 0);
    EXPECT_LE(most, 20);
}

// Values so large that a tick step is below their precision: Qt Charts would
// add the step to a tick that does not move, for ever.
TEST_F(GraphAxesTest, ValuesBeyondTheTickStepsPrecisionAreDrawn) {
    // Near 1e17 neighbouring doubles lie 16 apart, so the first case spans a single step of the
    // number format, and adding 1 to its lower value gives that value back. The last case spans
    // 2e300, which a double still holds.
    const std::vector<Case> cases{{{0, 1}, {1e17, 1e17 + 16}},
                                  {{-1e12, -1e12 + 1}, {0, 1}},
                                  {{0, 1}, {-1e300, 1e300}}};
    for (std::size_t k = 0; k < cases.size(); ++k) {
        plotOnly(cases[k].first, cases[k].second);
        // Drawn: the grab returns once the axes are laid out.
        EXPECT_TRUE(tk::qt::PanelWidget(panel)->grab().save(
            QString::fromStdString(ScreenshotFolder() + "/graph_huge_values_" +
                                   std::to_string(k) + ".png"),
            "PNG"));
    }
}

// Relative luminance: each channel is turned from its stored value into linear light, then
// weighted by how bright the eye finds it. The weights add up to 1, so black gives 0 and white
// gives 1.
double Luminance(const QColor& c) {
    auto linear = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

// The lighter colour goes on top, so the order of the arguments does not matter. Equal colours
// give 1 and white on black gives 1.05 / 0.05 = 21; the added 0.05 also keeps black from causing a
// division by zero.
double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Every trace stands out from its plot area: on a dark one, the dark colours
// of a colour table are lifted, the others drawn as they are, in their order.
TEST_F(GraphViewTest, TracesReadOnTheirPlotAreaInTheirOwnHue) {
    const QColor back(0x10, 0x10, 0x10);
    // Against the 0x101010 background red reaches about 4.8 and yellow far more, so both stay as
    // given. Blue reaches about 2.2, dark red 1.7, dark blue 1.2 and black 1.1, so these four must
    // be lifted to at least 3.
    const std::vector<int> table{0xFF0000, 0x0000FF, 0x800000, 0x000080, 0x000000, 0xFFFF00};
    onWorker([&] {
        tk::SetCtrlAttribute(panel, graph, Attr::BackColor, 0x101010LL);
        const std::vector<double> x{0, 1, 2}, y{1, 2, 3};
        // Plotted in table order, so series k in the view can be held against table[k].
        for (int colour : table) tk::PlotXY(panel, graph, x, y, colour, "Trace");
    });
    ASSERT_TRUE(WaitFor([&] { return Plots(view).size() == table.size(); }));
    for (std::size_t k = 0; k < table.size(); ++k) {
        // The table's numbers have no alpha; fromRgb ignores that byte and makes the colour
        // opaque.
        const QColor given = QColor::fromRgb(static_cast<QRgb>(table[k]));
        const QColor drawn = Plots(view)[static_cast<qsizetype>(k)]->pen().color();
        EXPECT_GE(Contrast(drawn, back), 3.0) << given.name().toStdString();
        if (Contrast(given, back) >= 3.0) {
            EXPECT_EQ(drawn, given);
        } else {
            // Lifted towards white: brighter, the strongest channel still the strongest.
            EXPECT_GT(drawn.lightness(), given.lightness()) << given.name().toStdString();
            // Equal red and blue, as in black, fit neither test, so black just has to become
            // lighter.
            if (given.blue() > given.red()) EXPECT_GT(drawn.blue(), drawn.red());
            if (given.red() > given.blue()) EXPECT_GT(drawn.red(), drawn.blue());
        }
        // The legend must name the colour that is drawn, not the one the program gave, or the two
        // would no longer match on screen.
        EXPECT_TRUE(Legend(panel, graph)->text().contains(drawn.name()));
    }
    // On a white area the light ones are darkened instead.
    onWorker([&] { tk::SetCtrlAttribute(panel, graph, Attr::BackColor, 0xFFFFFFLL); });
    // Yellow on white starts at a contrast of about 1.1 and has to be darkened, while blue, lifted
    // before, must return to exactly 0x0000FF. The drawn colour is therefore worked out afresh
    // from the given one at each change of background.
    EXPECT_TRUE(WaitFor([&] {
        return Contrast(Plots(view).back()->pen().color(), Qt::white) >= 3.0 &&
               Plots(view)[1]->pen().color() == QColor(0, 0, 0xFF);
    }));
}

// A curve of one point has no line to draw: it shows as a dot.
TEST_F(GraphViewTest, ACurveOfOnePointShowsAsADot) {
    onWorker([&] {
        const std::vector<double> x{2}, y{5};
        tk::PlotXY(panel, graph, x, y, 0xFF0000, "One");
        // The ordinary two-point curve is the counterpart: it must not get dots.
        const std::vector<double> xs{0, 1}, ys{4, 6};
        tk::PlotXY(panel, graph, xs, ys, 0x0000FF, "Two");
    });
    ASSERT_TRUE(WaitFor([&] { return Plots(view).size() == 2; }));
    EXPECT_TRUE(Plots(view)[0]->pointsVisible());
    EXPECT_FALSE(Plots(view)[1]->pointsVisible());
    const QImage image = view->grab().toImage();
    QChart* chart = view->chart();
    // The data point goes through three systems: chart coordinates by the axes of its series, then
    // the scene, then the pixels of the view, which are those of the grabbed image.
    const QPoint at =
        view->mapFromScene(chart->mapToScene(chart->mapToPosition(QPointF(2, 5), Plots(view)[0])));
    // Counts clearly red pixels in the 13 by 13 square around the point. The colour limits allow
    // for softened edges and leave out the blue curve, which may pass nearby.
    int red = 0;
    for (int y = at.y() - 6; y <= at.y() + 6; ++y)
        for (int x = at.x() - 6; x <= at.x() + 6; ++x) {
            // Near an edge the square can reach past the image, where there is no pixel to read.
            if (!image.rect().contains(x, y)) continue;
            const QColor c = image.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }
    // At least 13 red pixels are asked for, so a stray one or two do not pass as a dot.
    EXPECT_GT(red, 12) << "no dot where the point is";
}

// Answers the next modal dialog from inside its event loop.
void AnswerNextDialog(std::function<void(QWidget*)> answer) {
    // The timer fires once an event loop runs, and the blocking dialog provides that loop. The
    // answer therefore has to be set up before the call that opens the dialog. It is captured by
    // copy because this function has returned by then; whatever the answer itself refers to must
    // still exist.
    QTimer::singleShot(0, [answer] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) {
            AnswerNextDialog(answer);  // not up yet
            return;
        }
        answer(dialog);
    });
}

TEST_F(GuiTest, PopupsAnswerWithTheOperatorsChoice) {
    // The returned id is not needed; the panel is just there while the dialogs open.
    show("GUITEST.UIR");
    AnswerNextDialog([](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QStringLiteral("Really?"));
        box->button(QMessageBox::Yes)->click();
    });
    // The call blocks until the prepared answer clicks a button, then returns 1 for Yes; the
    // second round shows 0 for No.
    EXPECT_EQ(tk::ConfirmPopup("Question", "Really?"), 1);
    AnswerNextDialog(
        [](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::No)->click(); });
    EXPECT_EQ(tk::ConfirmPopup("Question", "Really?"), 0);

    AnswerNextDialog([](QWidget* w) {
        auto* edit = w->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->maxLength(), 2);
        // Three digits are typed into a box that takes two, so "567" leaves "56" in the response.
        QTest::keyClicks(edit, "567");
        static_cast<QInputDialog*>(w)->accept();
    });
    std::string response;
    EXPECT_EQ(tk::PromptPopup("Colors", "Get Number Colors(3-7)", response, 2), 0);
    EXPECT_EQ(response, "56");
    AnswerNextDialog([](QWidget* w) { static_cast<QInputDialog*>(w)->reject(); });
    // Cancelling is told by a negative result, apart from the 0 of an accepted entry.
    EXPECT_LT(tk::PromptPopup("Colors", "Get Number Colors(3-7)", response, 2), 0);
}

// A worker's pop-up blocks that worker until the operator answers on the GUI thread.
TEST_F(GuiTest, WorkerPopupWaitsForTheOperator) {
    show("GUITEST.UIR");
    // Starts at -5, which neither answer gives, so it marks a worker that is still waiting. It is
    // atomic because the worker writes it while the GUI thread reads it.
    std::atomic<int> result{-5};
    int seenWhileOpen = 0;
    AnswerNextDialog([&](QWidget* w) {
        // Read while the dialog is open: anything but -5 would mean the worker's call had returned
        // before the operator answered.
        seenWhileOpen = result.load();
        qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click();
    });
    std::thread worker([&] { result = tk::ConfirmPopup("From a worker", "Go on?"); });
    // This thread must keep handling events here, since the dialog runs on it. Joining the worker
    // first would block both, each waiting for the other.
    ASSERT_TRUE(WaitFor([&] { return result.load() != -5; }));
    EXPECT_EQ(seenWhileOpen, -5);
    worker.join();
    EXPECT_EQ(result.load(), 1);
}

}  // namespace
}  // namespace guitest

namespace guitest {
namespace {

// The port chooser's two layouts: the product panel shrunk around the
// chooser, then restored with the chooser scaled into its placeholder and a
// coloured status text.
TEST_F(GuiTest, PortChooserLayoutsShowTheChooserWhereTheProgramPutsIt) {
    const int product = show("KORVALIS.UIR");
    const int chooser = show("COMCOMBO.UIR", 1, product);
    ASSERT_GT(chooser, 0);
    const int status = ctrl(chooser, "CONNECT_STATUS");
    const int ring = ctrl(chooser, "PORTCOMBO");
    // The full size is noted before the panel is shrunk, because the second layout has to restore
    // it.
    const int fullW = static_cast<int>(tk::GetPanelAttrInt(product, Attr::Width));
    const int fullH = static_cast<int>(tk::GetPanelAttrInt(product, Attr::Height));
    const int chooserW = static_cast<int>(tk::GetPanelAttrInt(chooser, Attr::Width));
    const int chooserH = static_cast<int>(tk::GetPanelAttrInt(chooser, Attr::Height));
    onWorker([&] {
        // Scaling is switched on before the second layout resizes the chooser, so that its
        // controls follow.
        tk::SetPanelAttribute(chooser, Attr::ScaleContentsOnResize, 1LL);
        tk::SetPanelAttribute(product, Attr::Width, static_cast<long long>(chooserW));
        tk::SetPanelAttribute(product, Attr::Height, static_cast<long long>(chooserH + 20));
        tk::SetPanelAttribute(chooser, Attr::Left, 0LL);
        tk::SetPanelAttribute(chooser, Attr::Top, 20LL);
        // Position -1 appends, so the prompt gets index 0 and COM3 index 1, the two indexes
        // selected in the two layouts.
        tk::InsertListItem(chooser, ring, -1, "Select Port / Refresh",
                           std::string("Select Port / Refresh"));
        tk::InsertListItem(chooser, ring, -1, "COM3", std::string("COM3"));
        tk::SetCtrlIndex(chooser, ring, 0);
        tk::SetCtrlVal(chooser, status, "Fail connect");
        tk::SetCtrlAttribute(chooser, status, Attr::BackColor, 0xFF0000LL);
    });
    QWidget* window = tk::qt::PanelWidget(product);
    QWidget* cw = tk::qt::PanelWidget(chooser);
    // The chooser starts 20 pixels down, so the product panel needs its height plus 20 to show it
    // whole.
    ASSERT_TRUE(
        WaitFor([&] { return Content(product)->size() == QSize(chooserW, chooserH + 20); }));
    EXPECT_EQ(cw->geometry(), QRect(0, 20, chooserW, chooserH));
    EXPECT_TRUE(cw->isVisible());
    EXPECT_TRUE(window->grab().save(
        QString::fromStdString(ScreenshotFolder() + "/port_chooser_compact.png"), "PNG"));

    // Restored: the chooser over the placeholder, inset by 2 pixels.
    const int placeholder = ctrl(product, "PORTCOMBOUI");
    // The placeholder's rectangle comes from the model, which is where the program would look for
    // it as well.
    const auto ph = tk::SnapshotControl(product, placeholder);
    onWorker([&] {
        tk::SetPanelAttribute(product, Attr::Width, static_cast<long long>(fullW));
        tk::SetPanelAttribute(product, Attr::Height, static_cast<long long>(fullH));
        tk::SetPanelAttribute(chooser, Attr::Left, static_cast<long long>(ph->left + 2));
        tk::SetPanelAttribute(chooser, Attr::Top, static_cast<long long>(ph->top + 2));
        tk::SetPanelAttribute(chooser, Attr::Width, static_cast<long long>(ph->width - 4));
        tk::SetPanelAttribute(chooser, Attr::Height, static_cast<long long>(ph->height - 4));
        tk::SetCtrlVal(chooser, status, "Connected");
        tk::SetCtrlAttribute(chooser, status, Attr::BackColor, 0x00FF00LL);
        tk::SetCtrlIndex(chooser, ring, 1);
    });
    // Two pixels on each side take 4 off width and height: a placeholder at 100, 60 of 300 by 50
    // gives a chooser at 102, 62 of 296 by 46.
    const QRect inset(ph->left + 2, ph->top + 2, ph->width - 4, ph->height - 4);
    ASSERT_TRUE(WaitFor([&] { return cw->geometry() == inset; }));
    EXPECT_EQ(Content(product)->size(), QSize(fullW, fullH));
    // Every control of the chooser stays inside it after scaling.
    for (int id : tk::ControlIds(chooser))
        EXPECT_TRUE(QRect(QPoint(0, 0), inset.size())
                        .contains(tk::qt::ControlWidget(chooser, id)->geometry()))
            << tk::GetCtrlConstantName(chooser, id);
    auto* label = as<QLabel>(chooser, "CONNECT_STATUS");
    EXPECT_EQ(label->text(), QStringLiteral("Connected"));
    // The green set from the worker must arrive as the label's background colour, replacing the
    // red of the first layout.
    EXPECT_EQ(label->palette().color(QPalette::Window), QColor(0, 0xFF, 0));
    EXPECT_TRUE(window->grab().save(
        QString::fromStdString(ScreenshotFolder() + "/port_chooser_restored.png"), "PNG"));
}

}  // namespace
}  // namespace guitest

namespace guitest {
namespace {

TEST_F(GuiTest, FileDialogsReturnTheChosenPathAndWhetherItExists) {
    show("GUITEST.UIR");
    const std::string dir = QDir::tempPath().toStdString();
    const std::string existing = dir + "/qnl_gui_existing.csv";
    // The unnamed stream closes at the end of the statement, so the file is complete on disk
    // before the dialog looks for it.
    std::ofstream(existing) << "1,2\n";
    const std::string fresh = dir + "/qnl_gui_fresh.csv";
    // A file left by an earlier run would turn the new-file answer below into an existing one.
    std::remove(fresh.c_str());

    QStringList filters;
    AnswerNextDialog([&](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(fd, nullptr);
        filters = fd->nameFilters();
        fd->selectFile(QString::fromStdString(existing));
        // accept() is protected in QFileDialog but public in QDialog, hence the cast.
        static_cast<QDialog*>(fd)->accept();
    });
    std::string path;
    EXPECT_EQ(tk::FileSelectPopup(dir, "", "*.csv;*.txt", "Load", tk::FileDialog::Load, path),
              tk::kExistingFileSelected);
    EXPECT_EQ(path, existing);
    EXPECT_TRUE(filters.contains(QStringLiteral("Files (*.csv *.txt)")));

    AnswerNextDialog([&](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        fd->selectFile(QString::fromStdString(fresh));
        static_cast<QDialog*>(fd)->accept();
    });
    // The suggested name data.csv is replaced by the one chosen in the dialog. That file does not
    // exist, so the result says new, and the path is returned all the same.
    EXPECT_EQ(tk::FileSelectPopup(dir, "data.csv", "*.csv", "Save", tk::FileDialog::Save, path),
              tk::kNewFileSelected);
    EXPECT_EQ(path, fresh);

    // A cancelled dialog has its own result, so callers can tell it from either kind of chosen
    // file.
    AnswerNextDialog([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    EXPECT_EQ(tk::FileSelectPopup(dir, "", "*.csv", "Load", tk::FileDialog::Load, path),
              tk::kNoFileSelected);

    // A file that is added to is chosen without the question of replacing it;
    // one that is emptied still asks.
    for (const auto mode : {tk::FileDialog::Append, tk::FileDialog::Save}) {
        bool asks = false;
        AnswerNextDialog([&](QWidget* w) {
            auto* fd = qobject_cast<QFileDialog*>(w);
            // The option is read while the dialog is open, and rejecting it afterwards leaves the
            // files untouched.
            asks = !fd->testOption(QFileDialog::DontConfirmOverwrite);
            filters = fd->nameFilters();
            static_cast<QDialog*>(fd)->reject();
        });
        tk::FileSelectPopup(dir, "*.csv",
                            "csv files(*.csv);txt files(*.txt);log files(*.log);all files(*.*)",
                            "New log file", mode, path);
        // Append must not ask and Save must, with the same folder, filter and title in both
        // rounds.
        EXPECT_EQ(asks, mode == tk::FileDialog::Save);
        // value(0) gives an empty string for an empty list, so a missing filter fails the
        // comparison instead of reading past the end.
        EXPECT_EQ(filters.value(0), QStringLiteral("csv files (*.csv)"));
    }
    std::remove(existing.c_str());
}

TEST_F(GuiTest, MissingDocumentIsNotOpened) {
    // A negative result is how a missing file is reported.
    EXPECT_LT(tk::OpenDocument("/nonexistent/qnl/manual.pdf"), 0);
}

TEST_F(GuiTest, ActiveXContainerHasAWorking3DGraph) {
    const int panel = show("GUITEST.UIR");
    auto graph = tk::Get3DGraph(panel, ctrl(panel, "AX"));
    ASSERT_NE(graph, nullptr);
    // Set and read back through the object returned for the control, which shows that it keeps
    // state of its own.
    graph->setAxisMinimum(tk::Graph3D::kZ, 2.0);
    EXPECT_DOUBLE_EQ(graph->axisMinimum(tk::Graph3D::kZ), 2.0);
}

// Discards the panel whose button is being clicked, while Qt is still delivering that click. Other
// events are passed over, so the discard happens on the commit alone.
int DiscardOwnPanel(int panel, int, int event, void*, int, int) {
    if (event == tk::EVENT_COMMIT) {
        tk::DiscardPanel(panel);
        // The program may run events inside a callback; the widgets that
        // raised the click must survive until the click is over.
        tk::ProcessSystemEvents();
    }
    return 0;
}

TEST_F(GuiTest, CallbackMayDiscardItsOwnPanel) {
    const int panel = show("GUITEST.UIR");
    tk::InstallCtrlCallback(panel, ctrl(panel, "BUTTON"), DiscardOwnPanel, nullptr);
    QTest::mouseClick(widget(panel, "BUTTON"), Qt::LeftButton);
    // The model drops the panel at once, during the click; the widget may follow later, hence the
    // wait after it.
    EXPECT_FALSE(tk::PanelExists(panel));
    ASSERT_TRUE(WaitFor([&] { return tk::qt::PanelWidget(panel) == nullptr; }));
    // Runs the pending deletions now, so trouble in destroying the widgets shows up in this test
    // and not in a later one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace guitest
