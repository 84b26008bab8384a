// The map panel as the operator sees it: the whole program wired as main()
// wires it, in the Qt front end under X with software OpenGL, on GRAPH3DUI
// with the scan panel's menu, against qnl-devsim's stage. What counts here is
// what reaches the screen: the test compares the X server's own pixels with
// what each widget paints, and clicks through the window as a pointer would.
// Each test process has an X server of its own. Screenshots go to
// build/screenshots.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QChartView>
#include <QFileDialog>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QValueAxis>
#include <QWheelEvent>
#include <QWindow>
#include <QtDataVisualization/Q3DCamera>
#include <QtDataVisualization/Q3DScene>
#include <QtDataVisualization/Q3DSurface>
#include <QtDataVisualization/QSurface3DSeries>
#include <QtDataVisualization/QSurfaceDataProxy>
#include <QtDataVisualization/QValue3DAxis>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "accessories/map.h"
#include "accessories/scan.h"
#include "app/app.h"
#include "app/program.h"
#include "engine/engine.h"
#include "link/link.h"
#include "logging/logging.h"
#include "panels/model.h"
#include "panels/qt/qt_front_end.h"
#include "ports/port_chooser.h"
#include "tests/accessories/map/scan_text.h"
#include "tests/support/menu_items.h"
#include "tests/support/program_folder.h"
#include "tests/support/simulator.h"

namespace {

namespace fs = std::filesystem;

// An X server of this process's own, so that no window of a test running
// beside it lies over the map while the screen is read: Xvfb when there is
// one, else the display the process was given.
class PrivateDisplay {
  public:
    PrivateDisplay() {
        int ready[2];
        if (::pipe(ready) != 0) return;
        const std::string fd = std::to_string(ready[1]);
        std::vector<std::string> args = {"Xvfb", "-displayfd",   fd,          "-screen",
                                         "0",    "1600x1000x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::close(ready[0]);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(ready[1]);
        // The server writes its display number and a line end once it takes connections.
        std::string number;
        char c = 0;
        while (pid_ > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(ready[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~PrivateDisplay() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // ":N", or empty when no server started.
    const std::string& name() const { return name_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

// One application object for every run of the program in this process.
class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (std::getenv("DISPLAY")) {
            display_ = std::make_unique<PrivateDisplay>();
            if (!display_->name().empty()) setenv("DISPLAY", display_->name().c_str(), 1);
        }
        setenv("QT_QPA_PLATFORM", std::getenv("DISPLAY") ? "xcb" : "offscreen", 1);
        // Mesa's software renderer: the same pictures on every machine.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override {
        app_.reset();
        display_.reset();
    }

  private:
    int argc_ = 1;
    char name_[32] = "accessories_map_panel_gui_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<PrivateDisplay> display_;
    std::unique_ptr<QApplication> app_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

bool OnScreen() {
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

// Runs the program's events until `done` holds.
bool Until(const std::function<bool()>& done, int ms = 8000) {
    return QTest::qWaitFor(
        [&] {
            tk::qt::Flush();
            return done();
        },
        ms);
}

// What the X server shows where the widget is.
QImage OnScreenAt(QWidget* w) {
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, at.x(), at.y(), w->width(), w->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The share of pixels where the screen differs from what the widget paints.
double Mismatch(QWidget* w) {
    const QImage screen = OnScreenAt(w);
    const QImage own = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (screen.size() != own.size() || own.isNull()) return 1;
    long differ = 0;
    for (int y = 0; y < own.height(); ++y)
        for (int x = 0; x < own.width(); ++x) {
            const QRgb a = screen.pixel(x, y), b = own.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) > 8 || std::abs(qGreen(a) - qGreen(b)) > 8 ||
                std::abs(qBlue(a) - qBlue(b)) > 8)
                ++differ;
        }
    return static_cast<double>(differ) / (static_cast<double>(own.width()) * own.height());
}

int DarkPixels(const QImage& image) {
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 100;
    return dark;
}

// The centre of the hot end of the colour scale in an image; nullopt when it shows none.
std::optional<QPointF> HotCentre(const QImage& image) {
    double sx = 0, sy = 0;
    long n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 120 && c.green() < 60 && c.blue() < 80) {
                sx += x;
                sy += y;
                ++n;
            }
        }
    if (n < 20) return std::nullopt;
    return QPointF(sx / n, sy / n);
}

// A click where the pointer is, delivered to the window as the window system
// delivers it: whatever lies on top at that point gets it.
void ClickThroughWindow(QWidget* w) {
    QWindow* window = w->window()->windowHandle();
    const QPoint at = window->mapFromGlobal(w->mapToGlobal(QPoint(8, w->height() / 2)));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
}

// Answers the next file dialog with `path` (the program's own dialog, shown
// modally from wherever the program asks), again until it has closed.
void AnswerFileDialog(const QString& path) {
    auto* timer = new QTimer;
    timer->setInterval(50);
    struct Answer {
        QPointer<QFileDialog> dialog;
        bool given = false;
    };
    auto answer = std::make_shared<Answer>();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, path, answer] {
        // Gone or closed: answered.
        if (answer->given && (!answer->dialog || !answer->dialog->isVisible())) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || (answer->given && dialog != answer->dialog)) return;
        answer->dialog = dialog;
        answer->given = true;
        // Typed as the operator types it: selectFile() leaves a focused name field alone.
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(path);
        else
            dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();
    });
    timer->start();
}

Q3DSurface* SurfaceOf(QWidget* view) {
    return view ? qobject_cast<Q3DSurface*>(view->property("surfaceGraph").value<QObject*>())
                : nullptr;
}

class MapPanelGui : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_.emplace(testsupport::TestFolderName("qnl_mapgui_"));
        // A fast stage, so that a scan of 35 points takes a second or two.
        sim_ = std::make_unique<testsupport::Simulator>(
            folder_->path(), "SIM", "scan", std::vector<std::string>{"--stage-speed", "100000"});
        ASSERT_TRUE(sim_->running());
        folder_->WriteConfig(
            "[Section]\nKey=GRAPH3DUI.uir\nMenu=ScanFile.uir\nCOM_Port=9\n"
            "[PORTS]\nCOM9=" +
            sim_->link() + "\n");
    }

    void TearDown() override {
        engine::StopExchange(program_.context);
        tk::WaitForPool();
        serial::ClosePort(program_.port);
        logging::CloseLog(program_.logFile);
        sim_.reset();
        folder_.reset();
    }

    // The program runs on this thread; `scenario` runs inside its event loop,
    // once the start panel is up, and the program ends after it.
    void RunProgram(const std::function<void()>& scenario) {
        app::ShellModules modules = app::WireProgram(program_);
        program_.scan.beepCount.store(0);
        const auto attach = modules.attachPortChooser;
        modules.attachPortChooser = [&scenario, attach](int panel, int control) {
            if (attach) attach(panel, control);
            tk::PostDeferredCall([&scenario] {
                struct Quit {
                    ~Quit() { tk::QuitUserInterface(0); }
                } quit;
                scenario();
            });
        };
        int argc = 1;
        char name[] = "qnl";
        char* argv[] = {name, nullptr};
        app::RunProgram(tk::MakeQtFrontEnd(argc, argv), modules);
    }

    // The map panel, shown and connected to the simulator.
    bool Connected() {
        return Until([&] {
            const auto top = tk::TopLevelPanels();
            panel_ = top.empty() ? 0 : top.front();
            const int chooser = program_.portChooser.chooserPanel.load();
            const int status = program_.portChooser.statusCtrl.load();
            std::string text;
            if (chooser > 0 && status > 0) tk::GetCtrlVal(chooser, status, text);
            return panel_ > 0 && text == "Connected";
        });
    }

    int Ctrl(int panel, const char* name) const { return tk::GetCtrlByName(panel, name); }
    QWidget* Widget(int panel, const char* name) const {
        return tk::qt::ControlWidget(panel, Ctrl(panel, name));
    }
    double Value(const char* name) const {
        double value = -1;
        tk::GetCtrlVal(panel_, Ctrl(panel_, name), value);
        return value;
    }
    void Menu(const char* item) {
        const int bar = tk::GetPanelMenuBar(panel_);
        tk::OperatorMenuItem(bar, testsupport::ItemByName(bar, item));
    }

    int OpenScanDialog() {
        Menu("LOAD2_ScanFile");
        int dialog = 0;
        Until([&] {
            for (int p : tk::ChildPanels(panel_)) {
                const auto state = tk::SnapshotPanel(p);
                if (state && state->definition == "SCANFILE.UIR") dialog = p;
            }
            QWidget* status = dialog > 0 ? Widget(dialog, "SCN_X_Y") : nullptr;
            return status && status->isVisible();
        });
        return dialog;
    }

    // "Add File" with the file dialog answered; waits until the map shows the file.
    void AddFile(const std::string& path) {
        AnswerFileDialog(QString::fromStdString(path));
        tk::OperatorCommit(panel_, Ctrl(panel_, "GR3D_BRWSE"));
        ASSERT_TRUE(Until([&] {
            const auto names = logging::FileNames(program_.logFile);
            return names == std::vector<std::string>{path} && !program_.map.grid.z.empty();
        }));
    }

    std::string WriteScan(const std::string& name, const std::string& text) {
        const std::string path = (folder_->path() / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    void Screenshot(const char* name) {
        const fs::path folder = fs::path(QNL_BUILD_DIR) / "screenshots";
        fs::create_directories(folder);
        QWidget* window = tk::qt::PanelWidget(panel_);
        const QRect frame = window->frameGeometry();
        EXPECT_TRUE(QGuiApplication::primaryScreen()
                        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                        .save(QString::fromStdString((folder / name).string())));
    }

    // Both 3D views have drawn the map (their surface holds data).
    bool SurfacesDrawn() {
        for (const char* name : {"GR3D_GRPH", "GR3D_SRFCE"}) {
            Q3DSurface* graph = SurfaceOf(Widget(panel_, name));
            if (!graph || graph->seriesList().isEmpty() ||
                graph->seriesList().front()->dataProxy()->rowCount() == 0)
                return false;
        }
        return true;
    }

    std::optional<testsupport::ProgramFolder> folder_;
    std::unique_ptr<testsupport::Simulator> sim_;
    // The test's own program records, wired by RunProgram as main() wires them.
    app::Program program_;
    int panel_ = 0;
};

// A beam on a floor of 100, brightest at (x0, y0) in mm, on a 9 x 9 grid of 1 mm.
std::string BeamAt(double x0, double y0) {
    return maptest::ScanText(9, 9, 100, 100, [=](int ix, int iy) {
        const double x = ix - 4, y = iy - 4;
        return static_cast<int>(100 +
                                900 * std::exp(-((x - x0) * (x - x0) + (y - y0) * (y - y0)) / 2.0));
    });
}

TEST_F(MapPanelGui, TheScanDialogOverTheMapIsSeenWholeAndTakesClicks) {
    if (!OnScreen()) GTEST_SKIP() << "needs an X display";
    RunProgram([&] {
        ASSERT_TRUE(Connected());
        AddFile(WriteScan("beam.csv", BeamAt(1, 1)));
        // The map's 3D view is on the screen.
        QWidget* view = Widget(panel_, "GR3D_GRPH");
        ASSERT_TRUE(Until([&] { return DarkPixels(OnScreenAt(view)) > 200; }));

        const int dialog = OpenScanDialog();
        ASSERT_GT(dialog, 0);
        // No window of its own lies in the panel's window, where it would
        // paint over the panels and widgets above it.
        for (QWindow* child : view->window()->windowHandle()->findChildren<QWindow*>())
            EXPECT_FALSE(child->isVisible()) << "a native window inside the panel";
        tk::SetCtrlVal(dialog, Ctrl(dialog, "SCN_X_Y"), "X=1.20 Y=0.70 V=2282");
        for (const char* name : {"SCN_X_Y", "SCN_MAKERADUS", "SCN_SETRADUIS", "SCN_GETUV",
                                 "Z_D_INQ", "E_D_INQ_1", "E_D_INQ_3", "S_D_INQ", "R_D_AL1"}) {
            QWidget* w = Widget(dialog, name);
            ASSERT_NE(w, nullptr) << name;
            EXPECT_TRUE(Until([&] { return Mismatch(w) < 0.02; }, 3000))
                << name << " is not on the screen as it paints itself (" << Mismatch(w)
                << " of its pixels differ)";
        }
        EXPECT_GT(DarkPixels(OnScreenAt(Widget(dialog, "SCN_X_Y"))), 40) << "no text shows";

        // A click where "Scan Only Radius" shows ticks it.
        ClickThroughWindow(Widget(dialog, "SCN_MAKERADUS"));
        EXPECT_TRUE(Until([&] {
            int ticked = 0;
            tk::GetCtrlVal(dialog, Ctrl(dialog, "SCN_MAKERADUS"), ticked);
            return ticked == 1;
        }));
        EXPECT_TRUE(Until([&] { return Mismatch(Widget(dialog, "SCN_MAKERADUS")) < 0.02; }));
        Screenshot("map_scan_dialog.png");
    });
}

TEST_F(MapPanelGui, AScanShowsItsSizesAndStepsAndALoadedFileItsOwn) {
    RunProgram([&] {
        ASSERT_TRUE(Connected());
        const int dialog = OpenScanDialog();
        ASSERT_GT(dialog, 0);
        tk::OperatorSetValue(dialog, Ctrl(dialog, "SCN_SIZEX"), tk::Value(5LL));
        tk::OperatorSetValue(dialog, Ctrl(dialog, "SCN_SIZEY"), tk::Value(2LL));
        tk::OperatorSetValue(dialog, Ctrl(dialog, "SCN_STEPX"), tk::Value(1.2));
        tk::OperatorSetValue(dialog, Ctrl(dialog, "SCN_STEPY"), tk::Value(0.7));
        const int finished = program_.scan.finished.load();
        const std::string scanned = (folder_->path() / "scanned.csv").string();
        AnswerFileDialog(QString::fromStdString(scanned));
        tk::OperatorCommit(dialog, Ctrl(dialog, "SCN_SCN"));
        ASSERT_TRUE(
            Until([&] { return program_.scan.finished.load() == finished + 1; }, 60000));
        ASSERT_EQ(accessories::LastOutcome(program_.scan).end,
                  accessories::ScanOutcome::End::Completed);
        auto shown = [&] {
            return std::vector<double>{Value("GR3D_SIZEX"), Value("GR3D_SIZEY"),
                                       Value("GR3D_STEPX"), Value("GR3D_STEPY")};
        };
        // 7 lines of 5 points, -3.6 ... 3.6 by -1.4 ... 1.4 mm, shown beside the map.
        EXPECT_TRUE(Until([&] { return program_.map.grid.nX() == 7; }));
        EXPECT_EQ(program_.map.grid.nY(), 5);
        EXPECT_TRUE(Until([&] {
            return shown() == std::vector<double>{5, 2, 1.2, 0.7};
        })) << shown()[0]
            << " " << shown()[1] << " " << shown()[2] << " " << shown()[3];
        // The map hears of the scan from the scan module itself.
        ASSERT_TRUE(program_.map.scanSizes);
        const auto given = program_.map.scanSizes();
        ASSERT_TRUE(given);
        EXPECT_EQ(given->stepY, 0.7);
        if (auto* box = qobject_cast<QAbstractSpinBox*>(Widget(panel_, "GR3D_STEPX")))
            EXPECT_TRUE(box->text().startsWith(QStringLiteral("1.2"))) << box->text().toStdString();

        // The scan dialog closed itself; a file written by hand: 6 x 3 mm at 1.5 x 0.5 mm.
        ASSERT_TRUE(Until([&] { return !tk::PanelExists(dialog); }));
        AddFile(WriteScan("by_hand.csv", maptest::ScanText(5, 7, 150, 50, [](int ix, int iy) {
                              return 200 + 10 * ix + iy;
                          })));
        EXPECT_TRUE(Until([&] {
            return shown() == std::vector<double>{6, 3, 1.5, 0.5};
        })) << shown()[0]
            << " " << shown()[1] << " " << shown()[2] << " " << shown()[3];
    });
}

TEST_F(MapPanelGui, MarkersLieOnTheFloorAndANormalisedMapReadsInTenths) {
    if (!OnScreen()) GTEST_SKIP() << "needs an X display with OpenGL";
    RunProgram([&] {
        ASSERT_TRUE(Connected());
        // A beam with a reading that never came (-10) and two points outside
        // the radius (-100).
        AddFile(WriteScan("markers.csv", maptest::ScanText(9, 9, 100, 100, [](int ix, int iy) {
                              if (ix == 2 && iy == 6) return -10;
                              if ((ix == 0 || ix == 8) && iy == 0) return -100;
                              const double x = ix - 4, y = iy - 4;
                              return static_cast<int>(300 + 600 * std::exp(-(x * x + y * y) / 6));
                          })));
        ASSERT_TRUE(Until([&] { return SurfacesDrawn(); }));
        // Every drawn point lies inside its view's box; the floor is 0.
        for (const char* name : {"GR3D_GRPH", "GR3D_SRFCE"}) {
            Q3DSurface* graph = SurfaceOf(Widget(panel_, name));
            const float lo = graph->axisY()->min(), hi = graph->axisY()->max();
            EXPECT_FLOAT_EQ(lo, 0) << name;
            int points = 0;
            for (QSurface3DSeries* series : graph->seriesList()) {
                const QSurfaceDataArray* rows = series->dataProxy()->array();
                for (const QSurfaceDataRow* row : *rows)
                    for (const QSurfaceDataItem& item : *row) {
                        ++points;
                        EXPECT_GE(item.y(), lo) << name;
                        EXPECT_LE(item.y(), hi) << name;
                    }
            }
            EXPECT_GE(points, 81) << name;
        }
        std::string minimum;
        tk::GetCtrlVal(panel_, Ctrl(panel_, "GR3D_GRPH_MINZ"), minimum);
        EXPECT_EQ(minimum, "0.00");
        QTest::qWait(300);
        Screenshot("map_markers.png");

        // Normalised, the value axes run 0 ... 1 and read 0.0, 0.2 ... 1.0.
        Menu("GR3D_NIRMUL1");
        ASSERT_TRUE(Until([&] {
            Q3DSurface* graph = SurfaceOf(Widget(panel_, "GR3D_GRPH"));
            return graph && graph->axisY()->max() == 1.0f;
        }));
        for (const char* name : {"GR3D_GRPH", "GR3D_SRFCE"}) {
            Q3DSurface* graph = SurfaceOf(Widget(panel_, name));
            EXPECT_TRUE(Until([&] { return graph->axisY()->max() == 1.0f; })) << name;
            EXPECT_EQ(graph->axisY()->labelFormat().toStdString(), "%.1f") << name;
        }
        for (const char* name : {"GR3D_YFIX", "GR3D_XFIX"}) {
            auto* chart = qobject_cast<QChartView*>(Widget(panel_, name));
            ASSERT_NE(chart, nullptr) << name;
            QValueAxis* values = nullptr;
            EXPECT_TRUE(Until([&] {
                const auto axes = chart->chart()->axes(Qt::Vertical);
                values = axes.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(axes.front());
                return values && values->max() <= 1.1 && values->max() > 0.9;
            })) << name;
            if (values) EXPECT_EQ(values->labelFormat().toStdString(), "%.1f") << name;
        }
        QTest::qWait(300);
        Screenshot("map_normalised.png");

        // The operator turns a view with the right button held and zooms with the wheel.
        QWidget* view = Widget(panel_, "GR3D_GRPH");
        Q3DCamera* camera = SurfaceOf(view)->scene()->activeCamera();
        const float turned = camera->xRotation(), zoom = camera->zoomLevel();
        const QImage shown = OnScreenAt(view);
        QTest::mousePress(view, Qt::RightButton, Qt::NoModifier, QPoint(200, 160));
        QTest::mouseMove(view, QPoint(230, 160));
        QTest::mouseMove(view, QPoint(280, 160));
        QTest::mouseRelease(view, Qt::RightButton, Qt::NoModifier, QPoint(280, 160));
        EXPECT_TRUE(Until([&] { return camera->xRotation() != turned; }));
        QWheelEvent wheel(QPointF(200, 160), view->mapToGlobal(QPointF(200, 160)), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &wheel);
        EXPECT_TRUE(Until([&] { return camera->zoomLevel() > zoom; }));
        EXPECT_TRUE(Until([&] { return OnScreenAt(view) != shown; })) << "the view did not follow";
    });
}

TEST_F(MapPanelGui, TheMapReadsAsTheScanMovedAndEachBoxInvertsItsAxis) {
    if (!OnScreen()) GTEST_SKIP() << "needs an X display with OpenGL";
    RunProgram([&] {
        ASSERT_TRUE(Connected());
        // The beam sits at +X, +Y: seen from above, right and up.
        AddFile(WriteScan("corner.csv", BeamAt(2.5, 2.5)));
        ASSERT_TRUE(Until([&] { return SurfacesDrawn(); }));
        QWidget* view = Widget(panel_, "GR3D_GRPH");
        ClickThroughWindow(Widget(panel_, "GR3D_PRJCTION"));
        struct Case {
            int invertX, invertY;
            bool right, up;
        };
        for (const Case c : {Case{0, 0, true, true}, Case{1, 0, false, true},
                             Case{1, 1, false, false}, Case{0, 1, true, false}}) {
            for (const auto& [box, ticked] :
                 {std::pair{"GR3D_INVERTX", c.invertX}, std::pair{"GR3D_INVERTY", c.invertY}}) {
                int now = 0;
                tk::GetCtrlVal(panel_, Ctrl(panel_, box), now);
                if (now != ticked) ClickThroughWindow(Widget(panel_, box));
            }
            const std::string name = std::string("invert X ") + std::to_string(c.invertX) +
                                     ", invert Y " + std::to_string(c.invertY);
            // Both views' axes follow the boxes.
            for (const char* graph : {"GR3D_GRPH", "GR3D_SRFCE"}) {
                Q3DSurface* surface = SurfaceOf(Widget(panel_, graph));
                EXPECT_TRUE(Until([&] {
                    return surface->axisX()->reversed() == (c.invertX != 0) &&
                           surface->axisZ()->reversed() == (c.invertY != 0);
                })) << graph
                    << ", " << name;
            }
            // Where the beam shows from above.
            std::optional<QPointF> hot;
            EXPECT_TRUE(Until([&] {
                hot = HotCentre(OnScreenAt(view));
                if (!hot) return false;
                const QPointF centre(view->width() / 2.0, view->height() / 2.0);
                return (hot->x() > centre.x()) == c.right && (hot->y() < centre.y()) == c.up;
            })) << name;
        }
        ClickThroughWindow(Widget(panel_, "GR3D_INVERTY"));
        QTest::qWait(300);
        Screenshot("map_from_above.png");
    });
}

}  // namespace
