// A desktop at 200 % on a 1600 x 1000 screen has 800 x 500 of room: a product
// panel larger than that scrolls inside a window that fits, so every control
// can be reached.
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include "gui_fixture.h"

namespace guitest {
namespace {

TEST_F(GuiTest, PanelLargerThanTheScreenScrollsToItsLastControl) {
    ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
    const int panel = show("KORVALIS.UIR");
    ASSERT_GT(panel, 0);
    QWidget* window = tk::qt::PanelWidget(panel);
    ASSERT_TRUE(WaitFor([&] { return window->isVisible(); }));
    const QRect room = window->screen()->availableGeometry();
    EXPECT_TRUE(room.contains(window->frameGeometry())) << window->width() << "x" << window->height();

    auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("PanelScrollArea"));
    ASSERT_NE(scroll, nullptr);
    // The panel keeps its size: controls stay where the definition puts them.
    EXPECT_EQ(scroll->widget()->size(), QSize(int(tk::GetPanelAttrInt(panel, tk::Attr::Width)),
                                              int(tk::GetPanelAttrInt(panel, tk::Attr::Height))));

    // The control reaching furthest right and down, out of sight at first (frames
    // are backgrounds, some wider than any screen).
    QWidget* last = nullptr;
    for (int id : tk::ControlIds(panel)) {
        QWidget* w = tk::qt::ControlWidget(panel, id);
        if (!w || !w->isVisible() ||
            tk::GetCtrlAttrInt(panel, id, tk::Attr::Kind) == static_cast<int>(tk::Kind::Decoration))
            continue;
        if (!last || w->geometry().right() + w->geometry().bottom() >
                         last->geometry().right() + last->geometry().bottom())
            last = w;
    }
    ASSERT_NE(last, nullptr);
    const auto inView = [&] {
        const QRect r(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
        return scroll->viewport()->rect().contains(r);
    };
    EXPECT_FALSE(inView());
    // The whole control, not only a text field's cursor (what ensureWidgetVisible keeps in view).
    const QPoint centre = last->mapTo(scroll->widget(), last->rect().center());
    scroll->ensureVisible(centre.x(), centre.y(), last->width() / 2 + 1, last->height() / 2 + 1);
    EXPECT_TRUE(inView());
    EXPECT_GT(scroll->horizontalScrollBar()->value(), 0);
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);

    EXPECT_TRUE(window->grab().save(
        QString::fromStdString(ScreenshotFolder() + "/korvalis_scale2_scrolled.png"), "PNG"));
}

// A panel that fits is shown whole, without a scroll area.
TEST_F(GuiTest, PanelThatFitsTheScaledScreenDoesNotScroll) {
    const int panel = show("COMCOMBO.UIR");
    QWidget* window = tk::qt::PanelWidget(panel);
    ASSERT_TRUE(WaitFor([&] { return window->isVisible(); }));
    EXPECT_EQ(window->findChild<QScrollArea*>(QStringLiteral("PanelScrollArea")), nullptr);
}

}  // namespace
}  // namespace guitest
