// Graph cursors: drawn as crosshairs where the model puts them, in their
// colour, following the model; moved by the operator's mouse, which reaches
// the model and the graph's callback.
#include <QChart>
#include <QChartView>
#include <QImage>
#include <QTest>

#include "gui_fixture.h"

namespace guitest {
namespace {

using tk::CursorAttr;

constexpr QRgb kMagenta = 0xFF00FF;
constexpr QRgb kGreen = 0x00A000;
constexpr QRgb kOrange = 0xFF8000;

class GraphCursorTest : public GraphViewTest {
  protected:
    void SetUp() override {
        GraphViewTest::SetUp();
        if (HasFatalFailure()) return;
        onWorker([&] {
            tk::SetAxisScalingMode(panel, graph, tk::Axis::X, tk::kManual, 0, 10);
            tk::SetAxisScalingMode(panel, graph, tk::Axis::Y, tk::kManual, 0, 100);
            const std::vector<double> x{0, 5, 10}, y{10, 90, 40};
            tk::PlotXY(panel, graph, x, y, 0x0000FF, "Curve");
        });
        tk::qt::Flush();
    }

    // From a worker thread, as the engine's threads set graphs.
    void place(int cursor, double x, double y, QRgb colour, bool visible = true) {
        onWorker([&] {
            tk::SetCursorAttribute(panel, graph, cursor, CursorAttr::Color,
                                   static_cast<long long>(colour));
            tk::SetCursorAttribute(panel, graph, cursor, CursorAttr::X, x);
            tk::SetCursorAttribute(panel, graph, cursor, CursorAttr::Y, y);
            tk::SetCursorAttribute(panel, graph, cursor, CursorAttr::Visible,
                                   static_cast<long long>(visible));
        });
    }

    double cursorValue(int cursor, CursorAttr attr) {
        tk::AttrValue v;
        EXPECT_EQ(tk::GetCursorAttribute(panel, graph, cursor, attr, v), tk::kOk);
        return std::holds_alternative<double>(v) ? std::get<double>(v) : -1e9;
    }

    // Viewport pixel of a graph position, with the axes the view shows now.
    QPoint at(double x, double y) const {
        QChart* chart = view->chart();
        const QPointF pos = chart->mapToPosition(QPointF(x, y), chart->series().front());
        return view->mapFromScene(chart->mapToScene(pos));
    }

    QRect plotArea() const {
        QChart* chart = view->chart();
        return view->mapFromScene(chart->mapRectToScene(chart->plotArea())).boundingRect();
    }

    QImage image() const { return view->viewport()->grab().toImage(); }

    static bool Is(const QImage& img, int x, int y, QRgb colour) {
        return img.valid(x, y) && (img.pixel(x, y) & 0xFFFFFF) == colour;
    }

    // Share of the plot area's height (or width) in `colour` along the column
    // (row) through the pixel, one pixel either side allowed.
    double column(const QImage& img, int x, QRgb colour) const {
        const QRect area = plotArea();
        int hits = 0;
        for (int y = area.top() + 1; y < area.bottom(); ++y) {
            hits += Is(img, x - 1, y, colour) || Is(img, x, y, colour) || Is(img, x + 1, y, colour);
        }
        return static_cast<double>(hits) / std::max(1, area.height() - 2);
    }

    double row(const QImage& img, int y, QRgb colour) const {
        const QRect area = plotArea();
        int hits = 0;
        for (int x = area.left() + 1; x < area.right(); ++x) {
            hits += Is(img, x, y - 1, colour) || Is(img, x, y, colour) || Is(img, x, y + 1, colour);
        }
        return static_cast<double>(hits) / std::max(1, area.width() - 2);
    }

    static int count(const QImage& img, QRgb colour) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) n += Is(img, x, y, colour);
        return n;
    }

    // Both lines of a crosshair at (x, y) in `colour`.
    bool crosshairAt(double x, double y, QRgb colour) const {
        const QImage img = image();
        const QPoint p = at(x, y);
        return column(img, p.x(), colour) > 0.8 && row(img, p.y(), colour) > 0.8;
    }

};

TEST_F(GraphCursorTest, CursorsAreDrawnWhereTheModelPutsThemAndFollowIt) {
    place(1, 4, 25, kMagenta);
    place(2, 7, 60, kGreen);
    ASSERT_TRUE(
        WaitFor([&] { return crosshairAt(4, 25, kMagenta) && crosshairAt(7, 60, kGreen); }));
    EXPECT_TRUE(tk::qt::PanelWidget(panel)->grab().save(
        QString::fromStdString(ScreenshotFolder() + "/graph_cursors.png"), "PNG"));

    // Moved: drawn at the new place, gone from the old one.
    const QPoint old = at(4, 25);
    place(1, 6, 75, kMagenta);
    ASSERT_TRUE(WaitFor([&] { return crosshairAt(6, 75, kMagenta); }));
    EXPECT_LT(column(image(), old.x(), kMagenta), 0.2);
    EXPECT_LT(row(image(), old.y(), kMagenta), 0.2);

    // The cursor keeps its graph position when the axis changes.
    const int before = at(6, 75).x();
    onWorker([&] { tk::SetAxisScalingMode(panel, graph, tk::Axis::X, tk::kManual, 0, 20); });
    ASSERT_TRUE(
        WaitFor([&] { return at(6, 75).x() < before - 20 && crosshairAt(6, 75, kMagenta); }));

    // A new colour; hidden, it is drawn no more while the other one stays.
    place(1, 6, 75, kOrange);
    ASSERT_TRUE(WaitFor([&] { return crosshairAt(6, 75, kOrange); }));
    EXPECT_EQ(count(image(), kMagenta), 0);
    place(1, 6, 75, kOrange, false);
    ASSERT_TRUE(WaitFor([&] { return count(image(), kOrange) == 0; }));
    EXPECT_TRUE(crosshairAt(7, 60, kGreen));
}

TEST_F(GraphCursorTest, DraggingACursorMovesItAndTellsTheCallback) {
    place(1, 4, 25, kMagenta);
    ASSERT_TRUE(WaitFor([&] { return crosshairAt(4, 25, kMagenta); }));
    Recorder rec;
    rec.watch(panel, graph);
    QWidget* vp = view->viewport();

    // Taken by its vertical line, away from the crossing.
    QTest::mousePress(vp, Qt::LeftButton, {}, at(4, 25) + QPoint(0, -40));
    QTest::mouseMove(vp, at(5, 50));
    // The crosshair follows the mouse before the model's change comes back.
    EXPECT_TRUE(crosshairAt(5, 50, kMagenta));
    QTest::mouseMove(vp, at(6, 50));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at(6, 50));

    EXPECT_NEAR(cursorValue(1, CursorAttr::X), 6.0, 0.1);
    EXPECT_NEAR(cursorValue(1, CursorAttr::Y), 50.0, 1.0);
    ASSERT_FALSE(rec.calls.empty());
    EXPECT_GE(rec.count(tk::EVENT_VAL_CHANGED), 2);
    EXPECT_EQ(rec.count(tk::EVENT_COMMIT), 1);
    EXPECT_EQ(rec.calls.back().event, tk::EVENT_COMMIT);
    for (const auto& c : rec.calls) {
        EXPECT_EQ(c.control, graph);
        EXPECT_EQ(c.data1, 1);
        EXPECT_EQ(c.thread, GuiThread());
    }
    ASSERT_TRUE(WaitFor([&] { return crosshairAt(6, 50, kMagenta); }));
}

TEST_F(GraphCursorTest, AClickTakesTheNearestCursorElseTheOneMovedLast) {
    place(1, 3, 30, kMagenta);
    place(2, 8, 70, kGreen);
    ASSERT_TRUE(WaitFor([&] { return crosshairAt(8, 70, kGreen); }));
    Recorder rec;
    rec.watch(panel, graph);
    QWidget* vp = view->viewport();

    // On cursor 2's vertical line.
    QTest::mouseClick(vp, Qt::LeftButton, {}, at(8, 55));
    EXPECT_NEAR(cursorValue(2, CursorAttr::X), 8.0, 0.1);
    EXPECT_NEAR(cursorValue(2, CursorAttr::Y), 55.0, 1.0);
    EXPECT_DOUBLE_EQ(cursorValue(1, CursorAttr::X), 3.0);
    EXPECT_DOUBLE_EQ(cursorValue(1, CursorAttr::Y), 30.0);
    ASSERT_NE(rec.last(tk::EVENT_COMMIT), nullptr);
    EXPECT_EQ(rec.last(tk::EVENT_COMMIT)->data1, 2);

    // Far from both: the cursor moved last goes there.
    QTest::mouseClick(vp, Qt::LeftButton, {}, at(5, 90));
    EXPECT_NEAR(cursorValue(2, CursorAttr::X), 5.0, 0.1);
    EXPECT_NEAR(cursorValue(2, CursorAttr::Y), 90.0, 1.0);
    EXPECT_DOUBLE_EQ(cursorValue(1, CursorAttr::X), 3.0);
    EXPECT_EQ(rec.count(tk::EVENT_COMMIT), 2);

    // Outside the plot area, or with every cursor hidden, a click moves nothing.
    rec.calls.clear();
    QTest::mouseClick(vp, Qt::LeftButton, {}, plotArea().topLeft() - QPoint(5, 5));
    place(1, 3, 30, kMagenta, false);
    place(2, 5, 90, kGreen, false);
    tk::qt::Flush();
    QTest::mouseClick(vp, Qt::LeftButton, {}, at(5, 50));
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_DOUBLE_EQ(cursorValue(2, CursorAttr::X), 5.0);
    EXPECT_DOUBLE_EQ(cursorValue(2, CursorAttr::Y), 90.0);
}

}  // namespace
}  // namespace guitest
