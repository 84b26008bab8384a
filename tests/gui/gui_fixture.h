// Shared set-up of the GUI tests: one QApplication and one toolkit start for
// the whole run (Qt allows one application object per process), a folder with
// the stored definitions plus the tests' own, and helpers to reach widgets.
#pragma once

#include <gtest/gtest.h>

#include <QChartView>
#include <QLabel>
#include <QLineSeries>
#include <QWidget>
#include <functional>
#include <string>
#include <thread>

#include "panels/model.h"
#include "panels/qt/qt_front_end.h"
#include "panels/toolkit.h"

namespace guitest {

// The stored definitions as the build lays them out.
std::string StoredDefinitions();
// Where the tests write their screenshots: <build>/screenshots.
std::string ScreenshotFolder();
std::thread::id GuiThread();
// Whether the suite runs with a decimal-comma numeric locale in its environment.
bool DecimalCommaDesktop();

// Applies pending model changes, then runs events until `done` holds (at most
// a few seconds, for graph redraws that the front end spaces out).
bool WaitFor(const std::function<bool()>& done);

// The plots a chart shows (the front end keeps one empty series of its own
// that holds the axes).
QList<QLineSeries*> Plots(QChartView* view);
// The legend strip the front end shows below a graph control.
QLabel* Legend(int panel, int graph);

// Records the callback calls of the controls and panels it is installed on.
struct Recorder {
    struct Call {
        int panel, control, event, data1;
        std::thread::id thread;
        int index;  // the control's index in the model at the time of the call (lists)
        std::string value;
    };
    std::vector<Call> calls;

    void watch(int panel, int control);
    void watchPanel(int panel);
    int count(int event) const;
    const Call* last(int event) const;
};

class GuiTest : public ::testing::Test {
  protected:
    void TearDown() override;
    // Loads and shows a panel of the test definition (GUITEST.UIR) or a stored one.
    int show(const std::string& file, int number = 1, int parent = 0);
    int ctrl(int panel, const std::string& name);
    QWidget* widget(int panel, const std::string& name);
    template <typename W>
    W* as(int panel, const std::string& name) {
        return qobject_cast<W*>(widget(panel, name));
    }
    // Runs fn on a worker thread and waits for it, as the engine's threads do.
    static void onWorker(const std::function<void()>& fn);

    std::vector<int> panels_;
};

// The graph control of the test panel (GUITEST.UIR) and the chart view that shows it.
class GraphViewTest : public GuiTest {
  protected:
    void SetUp() override {
        panel = show("GUITEST.UIR");
        graph = ctrl(panel, "GRAPH");
        view = as<QChartView>(panel, "GRAPH");
        ASSERT_NE(view, nullptr);
    }

    int panel = 0, graph = 0;
    QChartView* view = nullptr;
};

}  // namespace guitest
