// What the operator sees of the engine's run-time panels on the Qt front end:
// the LED rows that the builder adds to a dynamic product panel, and the time
// graph that the engine lays over a product panel and the output thread feeds.
// Both write screenshots for review.
#include <QAbstractButton>
#include <QChart>
#include <QChartView>
#include <QFontMetrics>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTest>
#include <QValueAxis>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>

#include "core/config.h"
#include "engine/behaviours/behaviours.h"
#include "engine/engine.h"
#include "gui_fixture.h"
#include "logging/logging.h"
#include "panels/model.h"
#include "ports/port_chooser.h"
#include "tests/support/data_line.h"
#include "tests/support/program_folder.h"

namespace guitest {
namespace {

// Where a widget sits in the panel's content area, for messages.
std::string Describe(const QWidget* w) {
    std::string name = w->objectName().toStdString();
    const QVariant control = w->property("tkControl");
    if (name.empty() && control.isValid()) name = "control " + control.toString().toStdString();
    const QRect g = w->geometry();
    char where[96];
    std::snprintf(where, sizeof where, " %s (%d,%d %dx%d)", w->metaObject()->className(), g.x(),
                  g.y(), g.width(), g.height());
    return name + where;
}

// The visible widgets the panel's controls put in its content area; frames
// (decorations) are left out, since they are meant to enclose others.
std::vector<QWidget*> VisibleParts(int panel, QWidget* content) {
    std::set<QWidget*> frames;
    for (int id : tk::ControlIds(panel)) {
        const auto s = tk::SnapshotControl(panel, id);
        if (s && s->kind == tk::Kind::Decoration) frames.insert(tk::qt::ControlWidget(panel, id));
    }
    std::vector<QWidget*> out;
    for (auto* w : content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisible() && !frames.count(w)) out.push_back(w);
    return out;
}

// What a widget shows: for a plain caption, only its text (the label's
// rectangle has some spare room that draws nothing).
QRect Shown(const QWidget* w) {
    const auto* label = qobject_cast<const QLabel*>(w);
    if (!label || label->text().isEmpty() || label->textFormat() == Qt::RichText ||
        label->frameShape() != QFrame::NoFrame || label->autoFillBackground()) {
        return w->geometry();
    }
    const QFontMetrics fm(label->font());
    const QSize text(fm.horizontalAdvance(label->text()), fm.height());
    return QStyle::alignedRect(label->layoutDirection(), label->alignment(), text,
                               label->contentsRect())
        .translated(label->geometry().topLeft());
}

// Nothing sticks out of the content area and no two parts cover each other.
void ExpectTidyLayout(int panel) {
    QWidget* body = tk::qt::ControlWidget(panel, tk::ControlIds(panel).front());
    ASSERT_NE(body, nullptr);
    QWidget* content = body->parentWidget();
    const auto parts = VisibleParts(panel, content);
    for (std::size_t a = 0; a < parts.size(); ++a) {
        EXPECT_TRUE(content->rect().contains(Shown(parts[a])))
            << Describe(parts[a]) << " leaves the " << content->width() << "x" << content->height()
            << " panel";
        for (std::size_t b = a + 1; b < parts.size(); ++b)
            EXPECT_FALSE(parts[a]->geometry().intersects(parts[b]->geometry()))
                << Describe(parts[a]) << " overlaps " << Describe(parts[b]);
    }
}

// ---- LED rows built at run time ---------------------------------------------------

// The anchor "LED_LEFTPIX" of the stored panel: left 40, top 130, 600 wide.
constexpr int kAnchorLeft = 40, kAnchorTop = 130, kAnchorWidth = 600;

class DinamicLedsView : public GuiTest, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        engine::InitContext(context_);
        engine::InitDynamicControls(ledRows_);
        ledRows_.owner = &context_;
        context_.ledRows = &ledRows_;
        ports::InitPortChooser(chooser_);
        // The chooser lays the product panel out, as the program's wiring has it.
        context_.neighbours.link.widenLayout = [this](int width) {
            ports::SetProductSize(chooser_, width, 0,
                                  ports::kParentSizeGrowOnly | ports::kParentSizeApply);
        };
    }
    void TearDown() override { GuiTest::TearDown(); }

    // The stored panel shown and bound as the product panel, with the port
    // chooser's record holding its size so that the builder can widen it.
    int ShowProduct() {
        const int panel = show("DINAMIC_LEDS.UIR");
        if (panel <= 0) return panel;
        context_.mainBinding.panel.store(panel);
        engine::BindControls(context_.mainBinding, panel, nullptr);
        chooser_.productPanel = panel;
        chooser_.productWidth =
            static_cast<int>(tk::GetPanelAttrInt(panel, tk::Attr::Width));
        chooser_.productHeight =
            static_cast<int>(tk::GetPanelAttrInt(panel, tk::Attr::Height));
        return panel;
    }

    // The build as the engine starts it once the device has said how many
    // LEDs it drives: posted from another thread, run on the UI thread.
    int Build(int panel, int n) {
        // Shared: a call that runs late must not write into a finished test.
        auto built = std::make_shared<std::atomic<int>>(-1);
        onWorker([&] {
            tk::PostDeferredCall([this, built, panel, n] {
                built->store(engine::AddLedRows(ledRows_, panel, n));
            });
        });
        EXPECT_TRUE(WaitFor([&] { return built->load() >= 0; }));
        return built->load();
    }

    engine::Context context_;
    engine::DynamicControls ledRows_;
    ports::PortChooser chooser_;
};

TEST_P(DinamicLedsView, RowsShowWhereTheBuilderPutThemAndFitThePanel) {
    const int n = GetParam();
    const int panel = ShowProduct();
    ASSERT_GT(panel, 0);
    ASSERT_EQ(context_.ledLeftPixCtrl, ctrl(panel, "LED_LEFTPIX"));
    ASSERT_EQ(Build(panel, n), 1);
    const auto name = [n](const std::string& prefix, int i) {
        return n == 1 ? prefix : prefix + "_" + std::to_string(i);
    };
    const int lastButton = engine::FindPanelControl(panel, name("1_P_F_INW", n - 1));
    ASSERT_GT(lastButton, 0);
    ASSERT_TRUE(WaitFor([&] { return tk::qt::ControlWidget(panel, lastButton) != nullptr; }));

    const int span = 100 * (n + n / 2);
    const int x0 = kAnchorWidth > span ? kAnchorLeft + (kAnchorWidth - span) / 2 + (n == 1 ? 39 : 0)
                                       : kAnchorLeft + 39;
    std::vector<QRect> captions;
    for (int i = 0; i < n; ++i) {
        const int left = x0 + 113 * i;
        auto* slider = as<QSlider>(panel, name("P_F_INW", i));
        ASSERT_NE(slider, nullptr) << i;
        EXPECT_TRUE(slider->isVisible());
        EXPECT_EQ(slider->orientation(), Qt::Vertical);
        EXPECT_EQ(slider->geometry().center().x(), left + 6) << i;
        EXPECT_EQ(slider->geometry().top(), kAnchorTop);
        EXPECT_EQ(slider->geometry().height(), 300);
        auto* caption =
            qobject_cast<QLabel*>(tk::qt::ControlCaption(panel, ctrl(panel, name("P_F_INW", i))));
        ASSERT_NE(caption, nullptr);
        EXPECT_TRUE(caption->isVisible());
        EXPECT_EQ(caption->text().toStdString(), name("Power", i));
        EXPECT_EQ(caption->font().pointSize(), 13);
        EXPECT_LE(std::abs(caption->geometry().center().x() - slider->geometry().center().x()), 1);
        EXPECT_LE(caption->geometry().bottom(), slider->geometry().top());
        captions.push_back(caption->geometry());

        auto* button = as<QPushButton>(panel, name("1_P_F_INW", i));
        ASSERT_NE(button, nullptr) << i;
        EXPECT_TRUE(button->isVisible());
        EXPECT_TRUE(button->isCheckable());
        EXPECT_EQ(button->geometry(), QRect(left - 35, kAnchorTop + 345, 78, 28)) << i;
        const std::string text = i < 11 ? "On / Off (F" + std::to_string(i + 1) + ")"
                                        : std::string("On/Off(Ctrl") + char('A' + i - 11) + ")";
        EXPECT_EQ(button->text().toStdString(), text);
        // The whole caption shows inside the button.
        EXPECT_LT(QFontMetrics(button->font()).horizontalAdvance(button->text()), button->width())
            << text;
    }

    if (n > 1) {
        auto* onAll = as<QPushButton>(panel, "B_OTH_5_1");
        auto* offAll = as<QPushButton>(panel, "B_OTH_5_0");
        ASSERT_NE(onAll, nullptr);
        ASSERT_NE(offAll, nullptr);
        const int xa = x0 - 35 + 113 * (n - 1);  // nothing occupies the strip on this panel
        EXPECT_EQ(onAll->text(), QStringLiteral("On All"));
        EXPECT_EQ(offAll->text(), QStringLiteral("Off All"));
        EXPECT_EQ(onAll->geometry().topLeft(), QPoint(xa, kAnchorTop + 385));
        EXPECT_EQ(offAll->geometry().topLeft(), QPoint(xa, kAnchorTop + 423));
        EXPECT_EQ(onAll->width(), 78);
        EXPECT_TRUE(onAll->isVisible() && offAll->isVisible());
    } else {
        EXPECT_LE(engine::FindPanelControl(panel, "B_OTH_5_1"), 0);
        EXPECT_LE(engine::FindPanelControl(panel, "B_OTH_5_0"), 0);
    }
    QWidget* group = widget(panel, "B_OUD_5");
    ASSERT_NE(group, nullptr);
    EXPECT_FALSE(group->isVisible());

    // The window grew with the row: the last button and the "All" buttons fit.
    QWidget* window = tk::qt::PanelWidget(panel);
    const int rowEnd = x0 - 35 + 113 * (n - 1) + 78;
    EXPECT_GE(window->width(), rowEnd + 5);
    EXPECT_EQ(window->width(), tk::GetPanelAttrInt(panel, tk::Attr::Width));
    ExpectTidyLayout(panel);

    const std::string file =
        "/DINAMIC_LEDS_" + std::to_string(n) + (n == 1 ? "led" : "leds") + ".png";
    EXPECT_TRUE(window->grab().save(QString::fromStdString(ScreenshotFolder() + file), "PNG"));
}

INSTANTIATE_TEST_SUITE_P(Counts, DinamicLedsView, ::testing::Values(1, 3, 12),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + (info.param == 1 ? "Led" : "Leds");
                         });

// ---- the running time graph ------------------------------------------------------

// Contrast ratio of two colours (1 to 21): text wants 4.5 or more, lines 3.
double Contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](int v) {
            const double x = v / 255.0;
            return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
    };
    const double la = luminance(a) + 0.05, lb = luminance(b) + 0.05;
    return std::max(la, lb) / std::min(la, lb);
}

using testsupport::DLine;

class TimeGraphView : public GuiTest {
  protected:
    void SetUp() override {
        // Display labels name the plots of fields 0 and 1 over these names;
        // field 3 has no display on the panel and keeps its configured name.
        folder_.WriteConfig("[GRAPH]\r\nNAME=x,Field A,Field B,Reference,\r\n");
        engine::InitContext(context_);
        logging::InitGraph(graph_);
        // The engine's binding hands the placeholder and the display labels
        // to the graph, as the program's wiring does.
        engine::Neighbours& e = context_.neighbours;
        e.owners.Register("GRAPH", engine::ControlOwners::Match::Anywhere,
                          [this](engine::Binding&, int panel, int control, const std::string& name) {
                              return logging::TakeGraph(graph_, panel, control, name);
                          });
        e.replies.nameGraphChannel = [this](const std::string& label, int index) {
            logging::NamePlot(graph_, label, index);
        };
    }
    void TearDown() override {
        graph_.running.store(0);
        GuiTest::TearDown();
    }

    std::string Label(int panel, const std::string& name) {
        return tk::GetCtrlAttrText(panel, ctrl(panel, name), tk::Attr::LabelText);
    }

    // A program folder of the test's own for the configuration file.
    testsupport::ProgramFolder folder_{testsupport::TestFolderName("qnl_gui_graph_"),
                                       testsupport::ProgramFolder::Definitions::None};
    engine::Context context_;
    logging::Graph graph_;
};

TEST_F(TimeGraphView, RunningGraphScrollsWithThreeNamedColouredPlots) {
    const int product = show("KORVALIS.UIR");
    ASSERT_GT(product, 0);
    context_.mainBinding.panel.store(product);
    engine::BindControls(context_.mainBinding, product, nullptr);
    ASSERT_EQ(graph_.initialised.load(), 1);
    const int sub = graph_.panel;
    const int graph = graph_.graph;
    ASSERT_EQ(tk::GetPanelParent(sub), product);
    ASSERT_EQ(graph_.plotCount, 3);
    const std::vector<std::string> names = {Label(product, "D_S_OUT_0"),
                                            Label(product, "D_D_OUT_1"), "Reference"};
    EXPECT_EQ(std::vector<std::string>(graph_.names.begin(),
                                       graph_.names.begin() + 3),
              names);

    // The operator switches the graph on.
    const int runStop = ctrl(sub, "RUN_STOP_GRAPH");
    ASSERT_TRUE(WaitFor([&] { return tk::qt::ControlWidget(sub, runStop) != nullptr; }));
    auto* run = qobject_cast<QAbstractButton*>(tk::qt::ControlWidget(sub, runStop));
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(run->isVisible());
    QTest::mouseClick(run, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return graph_.running.load() == 1; }));

    // One reply line a second (the panel's poll period) for fifteen minutes,
    // on a clock the test moves: past the ten-minute window, so it scrolls.
    constexpr int kLines = 900;
    const double t0 = tk::CurrentDateTime();
    std::atomic<double> now{t0};
    graph_.clock = [&now] { return now.load(); };
    std::vector<int> last(3);
    onWorker([&] {
        for (int k = 0; k < kLines; ++k) {
            now.store(t0 + k);
            const int sensor = static_cast<int>(2000 + 600 * std::sin(k / 45.0));
            const int light = 900 + k / 2 + (k * 37) % 40;
            const int reference = 400 + (k * 53) % 25;
            last = {sensor, light, reference};
            const std::string line = DLine({sensor, light, 7, reference});
            logging::AddReplyPoints(graph_, line);
        }
    });
    const double newest = kLines - 1;
    const double window = graph_.timeWindow;
    ASSERT_EQ(window, 600);

    auto* view = qobject_cast<QChartView*>(tk::qt::ControlWidget(sub, graph));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitFor([&] {
        const auto plots = Plots(view);
        return plots.size() == 3 && std::all_of(plots.begin(), plots.end(), [&](auto* s) {
                   return s->count() > 0 && s->at(s->count() - 1).x() == newest;
               });
    }));
    const auto plots = Plots(view);
    std::set<QRgb> colours;
    const QColor back = view->chart()->backgroundBrush().color();
    for (int j = 0; j < 3; ++j) {
        QLineSeries* s = plots[j];
        EXPECT_TRUE(s->isVisible()) << j;
        EXPECT_EQ(s->name().toStdString(), names[static_cast<std::size_t>(j)]);
        EXPECT_EQ(s->at(s->count() - 1).y(), last[static_cast<std::size_t>(j)]) << j;
        // The plot starts one point before the window: the oldest points are gone.
        EXPECT_EQ(s->at(0).x(), newest - window - 1) << j;
        EXPECT_GE(Contrast(s->color(), back), 3.0) << j;
        colours.insert(s->color().rgb());
    }
    EXPECT_EQ(colours.size(), 3u);

    QLabel* legend = Legend(sub, graph);
    ASSERT_NE(legend, nullptr);
    EXPECT_TRUE(legend->isVisible());
    for (const auto& n : names)
        EXPECT_TRUE(legend->text().contains(QString::fromStdString(n))) << n;
    // The names are drawn in the colour of the label's foreground role, on
    // its background role: readable on the dark plot area too.
    const QColor legendText = legend->palette().color(legend->foregroundRole());
    const QColor legendBack = legend->palette().color(legend->backgroundRole());
    EXPECT_GE(Contrast(legendText, legendBack), 4.5)
        << "legend names " << legendText.name().toStdString() << " on "
        << legendBack.name().toStdString();

    auto* x = qobject_cast<QValueAxis*>(view->chart()->axes(Qt::Horizontal)[0]);
    auto* y = qobject_cast<QValueAxis*>(view->chart()->axes(Qt::Vertical)[0]);
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(x->titleText(), QStringLiteral("Time (s)"));
    EXPECT_TRUE(x->isTitleVisible());
    EXPECT_GE(Contrast(x->titleBrush().color(), back), 4.5);
    EXPECT_GE(Contrast(x->labelsBrush().color(), back), 4.5);
    EXPECT_GE(Contrast(y->labelsBrush().color(), back), 4.5);
    // The axis follows the data: the whole window up to the newest point.
    EXPECT_GE(x->max(), newest);
    EXPECT_LE(x->min(), newest - window);
    EXPECT_GT(x->min(), 0);
    double lo = 1e9, hi = -1e9;
    for (auto* s : plots)
        for (const QPointF& p : s->points()) {
            lo = std::min(lo, p.y());
            hi = std::max(hi, p.y());
        }
    EXPECT_LE(y->min(), lo);
    EXPECT_GE(y->max(), hi);

    // The sub-panel lies over the placeholder inside the product window.
    QWidget* window_ = tk::qt::PanelWidget(product);
    QWidget* subWidget = tk::qt::PanelWidget(sub);
    ASSERT_NE(subWidget, nullptr);
    const QRect subRect(subWidget->mapTo(window_, QPoint(0, 0)), subWidget->size());
    EXPECT_TRUE(window_->rect().contains(subRect));
    ExpectTidyLayout(sub);
    EXPECT_EQ(run->text(), QStringLiteral("Graph ON"));

    EXPECT_TRUE(window_->grab().save(
        QString::fromStdString(ScreenshotFolder() + "/graph_running.png"), "PNG"));
}

}  // namespace
}  // namespace guitest
