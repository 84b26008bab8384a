// The map in the Qt front end: a tilted beam loaded into GRAPH3DUI.UIR, with
// a screenshot of the screen for review (what the X server shows, 3D views
// included). Run under Xvfb to see the surfaces; without OpenGL the graphs
// are placeholders and only the 2D parts are checked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "accessories/map.h"
#include "panels/qt/qt_front_end.h"
#include "panels/toolkit.h"
#include "tests/accessories/map/scan_text.h"
#include "tests/support/qt_display_environment.h"

namespace {

namespace fs = std::filesystem;

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new qnl_test::QtDisplayEnvironment("accessories_map_view_tests"));

void RunEvents(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        tk::ProcessSystemEvents();
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// A Gaussian beam of 5 mm radius centred at (1, -1) mm, on a plane tilted
// along X, with a little noise.
int TiltedBeam(int ix, int iy) {
    const double x = (ix - 20) * 0.5, y = (iy - 20) * 0.5;
    const double r2 = (x - 1) * (x - 1) + (y + 1) * (y + 1);
    const double noise = ((ix * 7919 + iy * 104729) % 13) - 6;
    return static_cast<int>(900 * std::exp(-r2 / 25.0) + 12 * x + 150 + noise);
}

TEST(MapView, ATiltedBeamShowsAsAColouredSurfaceWithItsProfiles) {
    const fs::path folder = fs::path(QNL_BUILD_DIR) / "screenshots";
    fs::create_directories(folder);
    const std::string scan = (fs::temp_directory_path() / "qnl_map_view_scan.txt").string();
    std::ofstream(scan, std::ios::binary) << maptest::ScanText(41, 41, 50, 50, TiltedBeam);

    accessories::Map map;
    accessories::InitMap(map);
    const int panel = tk::LoadPanel(0, "GRAPH3DUI.UIR", 1);
    ASSERT_GT(panel, 0);
    tk::DisplayPanel(panel);
    accessories::BindMapPanel(map, panel);
    RunEvents(300);
    ASSERT_EQ(accessories::LoadFile(map, scan), 1);
    RunEvents(2500);

    // The profiles are 2D graphs with one curve each.
    EXPECT_EQ(tk::GraphPlots(panel, tk::GetCtrlByName(panel, "GR3D_YFIX")).size(), 1u);
    EXPECT_EQ(tk::GraphPlots(panel, tk::GetCtrlByName(panel, "GR3D_XFIX")).size(), 1u);
    QWidget* window = tk::qt::PanelWidget(panel);
    ASSERT_NE(window, nullptr);
    const bool onScreen = QGuiApplication::platformName() != QStringLiteral("offscreen");
    if (onScreen) {
        window->move(0, 0);
        window->raise();
        RunEvents(1500);
        QScreen* screen = QGuiApplication::primaryScreen();
        ASSERT_NE(screen, nullptr);
        const QPixmap shot = screen->grabWindow(0).copy(window->frameGeometry());
        EXPECT_TRUE(shot.save(QString::fromStdString((folder / "map_tilted_beam.png").string())));
        // The colour map: at least the hot end of the scale shows on screen.
        const QImage image = shot.toImage();
        int reddish = 0;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 150 && c.green() < 110 && c.blue() < 110) ++reddish;
            }
        if (QOpenGLContext().create()) {
            EXPECT_GT(reddish, 50) << "no hot colour of the scale on screen";
        }
        // The projection view from above, with the stepped scale of 5 levels.
        tk::SetCtrlVal(panel, tk::GetCtrlByName(panel, "GR3D_PRJCTION"), 1);
        tk::CallCtrlCallback(panel, tk::GetCtrlByName(panel, "GR3D_PRJCTION"), tk::EVENT_COMMIT, 0,
                             0);
        map.levelsSetting = 4;
        map.interpolationOff = 1;
        accessories::ApplyColourScale(map);
        RunEvents(2000);
        EXPECT_TRUE(screen->grabWindow(0)
                        .copy(window->frameGeometry())
                        .save(QString::fromStdString((folder / "map_projection.png").string())));
    }
    accessories::InitMap(map);
    tk::DiscardPanel(panel);
    RunEvents(100);
    fs::remove(scan);
}

}  // namespace
