/*
 * Brings the toolkit up once per test process on Qt's offscreen platform and tears it down after
 * the last test; between the two, the helpers let tests load panels, change the model and see what
 * arrives. The environment object fills a private folder with definitions and sets the variables
 * Qt reads at start, and only then initialises the toolkit on that folder. Model changes reach the
 * widgets through a flush, so the helpers that show, wait and clean up each flush before going on.
 * Callbacks are written into a recorder, which tests read back by event.
 */
#include "gui_fixture.h"

#include <unistd.h>
#include <QApplication>
#include <QTest>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace guitest {
namespace {

// A panel with one control of every kind, for the tests that operate them.
constexpr char kTestDefinition[] = R"({
  "panels": [
    {"number": 1, "name": "KINDS", "title": "Kinds", "width": 700, "height": 520,
     "controls": [
      {"id": 1, "name": "MSG", "kind": "text_message", "type": "text", "default": "Hello",
       "left": 10, "top": 10, "width": 200, "height": 20},
      {"id": 2, "name": "STR", "kind": "string", "type": "text", "default": "abc",
       "label": "String", "left": 10, "top": 50, "width": 150, "height": 24},
      {"id": 3, "name": "TBOX", "kind": "text_box", "type": "text", "default": "",
       "label": "Text box", "left": 10, "top": 100, "width": 300, "height": 100},
      {"id": 4, "name": "NUM", "kind": "numeric", "type": "int", "default": 5,
       "label": "Numeric", "min": 0, "max": 1000, "left": 200, "top": 50, "width": 90, "height": 24},
      {"id": 5, "name": "REAL", "kind": "numeric", "type": "double", "default": 1.5,
       "label": "Real", "precision": 3, "left": 300, "top": 50, "width": 90, "height": 24},
      {"id": 6, "name": "SLIDE", "kind": "slide", "type": "float", "default": 10,
       "label": "Slide", "min": 0, "max": 100, "precision": 1,
       "left": 400, "top": 50, "width": 200, "height": 28},
      {"id": 7, "name": "RING", "kind": "ring", "type": "int", "index": 0,
       "items": [{"label": "One", "value": 1}, {"label": "Two", "value": 2},
                 {"label": "Three", "value": 3}],
       "label": "Ring", "left": 330, "top": 110, "width": 120, "height": 24},
      {"id": 8, "name": "LIST", "kind": "list_box", "type": "text", "index": 0,
       "items": [{"label": "a", "value": "A"}, {"label": "b", "value": "B"}],
       "label": "List", "left": 470, "top": 110, "width": 120, "height": 80},
      {"id": 9, "name": "CHECK", "kind": "check_box", "type": "int", "default": 0,
       "label": "Check", "left": 10, "top": 220, "width": 120, "height": 22},
      {"id": 10, "name": "TOGGLE", "kind": "toggle_button", "type": "int", "default": 0,
       "on_text": "On", "off_text": "Off", "on_color": 6618880, "off_color": 12566463,
       "left": 140, "top": 220, "width": 80, "height": 28},
      {"id": 11, "name": "SWITCH", "kind": "binary_switch", "type": "int", "default": 0,
       "label": "Switch", "on_text": "ON", "off_text": "OFF",
       "left": 240, "top": 230, "width": 90, "height": 26},
      {"id": 12, "name": "LED", "kind": "led", "type": "int", "default": 1, "label": "Lamp",
       "on_color": 65280, "off_color": 8421504, "left": 350, "top": 230, "width": 20, "height": 20},
      {"id": 13, "name": "BUTTON", "kind": "command_button", "type": "int", "label": "__Go",
       "left": 400, "top": 225, "width": 90, "height": 28},
      {"id": 14, "name": "DECO", "kind": "decoration", "type": "int", "label": "Frame",
       "left": 5, "top": 270, "width": 690, "height": 240},
      {"id": 15, "name": "GRAPH", "kind": "graph", "type": "double", "label": "Graph",
       "left": 10, "top": 290, "width": 400, "height": 210},
      {"id": 16, "name": "AX", "kind": "activex", "type": "int",
       "left": 420, "top": 290, "width": 120, "height": 100},
      {"id": 17, "name": "RADIO", "kind": "radio_group", "type": "int", "index": 1,
       "items": [{"label": "Left", "value": 0}, {"label": "Right", "value": 1}],
       "label": "Side", "left": 560, "top": 300, "width": 120, "height": 60},
      {"id": 18, "name": "SPLIT", "kind": "splitter", "type": "int",
       "left": 420, "top": 400, "width": 260, "height": 4},
      {"id": 19, "name": "PIC", "kind": "picture", "type": "text", "default": "",
       "left": 420, "top": 420, "width": 60, "height": 60}
     ]},
    {"number": 2, "name": "SCALED", "title": "Scaled", "width": 200, "height": 100,
     "scale_on_resize": true,
     "controls": [
      {"id": 1, "name": "OK", "kind": "command_button", "type": "int", "label": "OK",
       "left": 100, "top": 50, "width": 80, "height": 30}
     ]}
  ],
  "menubars": [
    {"number": 1, "name": "MENUBAR",
     "menus": [{"name": "FILE", "label": "__File",
                "items": [{"name": "OPEN", "label": "Open"}, {"name": "SEPARATOR"},
                          {"name": "AUTO", "label": "Auto", "checked": true}]}]}
  ]
})";

// Set in the environment's SetUp, on the thread that then starts the toolkit. Tests compare it
// with the thread noted in each recorded call.
std::thread::id gGuiThread;
// Stays false where the de_DE.UTF-8 locale is not installed, so a test can tell which number
// format to expect.
bool gDecimalCommaDesktop = false;

class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // One folder per process: ctest runs test processes side by side.
        folder_ = fs::path(QNL_BUILD_DIR) / ("gui_test_definitions_" + std::to_string(getpid()));
        const fs::path& folder = folder_;
        // Process numbers get reused, so a folder from an earlier run may still be here. It has to
        // go: copy_file below throws if its target already exists.
        fs::remove_all(folder);
        fs::create_directories(folder);
        // Widgets render without a display; OpenGL is not needed here. The
        // screen is the test command's display (the offscreen platform's own
        // is 800 x 600), scaled as a desktop at QNL_GUI_SCALE would be.
        std::ofstream(folder / "screen.json") << R"({"screens": [{"name": "gui", "x": 0, "y": 0,
            "width": 1600, "height": 1000, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
        // Has to be set before tk::Init, because Qt picks its platform when the application object
        // is created. The stream above is a temporary, closed at the end of its statement, so the
        // screen file is complete by then.
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + (folder / "screen.json").string()).c_str(),
               1);
#ifdef QNL_GUI_SCALE
        setenv("QT_SCALE_FACTOR", QNL_GUI_SCALE, 1);
#endif
        // Tests get copies, so nothing they write to this folder reaches the stored definitions.
        // The source must hold plain files only, as copy_file throws on a subdirectory.
        for (const auto& entry : fs::directory_iterator(StoredDefinitions()))
            fs::copy_file(entry.path(), folder / entry.path().filename());
        std::ofstream(folder / "GUITEST.UIR") << kTestDefinition;
        gGuiThread = std::this_thread::get_id();
        // Where the locale is installed, the suite runs as on a desktop whose numbers take a
        // decimal comma: the application object reads it from the environment.
        if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
            // The call in the condition is only a probe: setlocale returns null for a locale that
            // is not installed, and otherwise has already switched the process. C is put back
            // here, leaving the environment to carry the choice.
            std::setlocale(LC_NUMERIC, "C");
            // LC_ALL outranks LC_NUMERIC, so a value left there would hide the setting below.
            unsetenv("LC_ALL");
            setenv("LC_NUMERIC", "de_DE.UTF-8", 1);
            gDecimalCommaDesktop = true;
        }
        // A fatal failure here keeps googletest from running the tests at all, rather than letting
        // each one fail without a toolkit.
        ASSERT_EQ(tk::Init(tk::MakeQtFrontEnd(argc_, argv_), folder.string()), tk::kOk);
    }
    void TearDown() override {
        // Closed first, so that the toolkit is finished with the folder before it is deleted.
        tk::Close();
        fs::remove_all(folder_);
    }

  private:
    fs::path folder_;
    // Members rather than locals of SetUp, because QApplication needs argc and argv to stay valid
    // for as long as it lives.
    int argc_ = 1;
    char name_[16] = "gui_tests";
    char* argv_[2] = {name_, nullptr};
};

// Registered during static initialisation, so it is in place before the tests run. Googletest
// takes ownership of the object and deletes it; the pointer exists only to give the call somewhere
// to happen.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// The callback behind both watch methods; `data` is the Recorder they passed in. Index and value
// are read during the call, so they show the model as the callback saw it, even if it changes
// later. A call without a positive control number keeps index -1 and an empty value.
int RecordCall(int panel, int control, int event, void* data, int data1, int) {
    auto* r = static_cast<Recorder*>(data);
    Recorder::Call c{panel, control, event, data1, std::this_thread::get_id(), -1, {}};
    if (control > 0) {
        c.index = tk::GetCtrlIndex(panel, control);
        tk::GetCtrlVal(panel, control, c.value);
    }
    r->calls.push_back(c);
    return 0;
}

}  // namespace

std::string StoredDefinitions() {
    return std::string(QNL_BIN_DIR) + "/definitions";
}

// Creates the folder on each call, which does nothing if it exists, because saving an image does
// not create missing directories.
std::string ScreenshotFolder() {
    const fs::path p = fs::path(QNL_BUILD_DIR) / "screenshots";
    fs::create_directories(p);
    return p.string();
}

std::thread::id GuiThread() {
    return gGuiThread;
}

bool DecimalCommaDesktop() {
    return gDecimalCommaDesktop;
}

// The flush is repeated before every check, so changes made by worker threads while waiting are
// seen too. `done` may run many times and should have no side effects. Returns false if it still
// does not hold after 5000 ms.
bool WaitFor(const std::function<bool()>& done) {
    return QTest::qWaitFor(
        [&] {
            tk::qt::Flush();
            return done();
        },
        5000);
}

// The toolkit is handed the bare address of this recorder, so it must stay in place while calls
// can still arrive.
void Recorder::watch(int panel, int control) {
    tk::InstallCtrlCallback(panel, control, RecordCall, this);
}

void Recorder::watchPanel(int panel) {
    tk::InstallPanelCallback(panel, RecordCall, this);
}

int Recorder::count(int event) const {
    int n = 0;
    for (const auto& c : calls) n += c.event == event;
    return n;
}

// Searches from the newest call back and returns null if the event never came. The pointer leads
// into `calls`, so recording another call or clearing the list can invalidate it.
const Recorder::Call* Recorder::last(int event) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
        if (it->event == event) return &*it;
    return nullptr;
}

// A test may have discarded a panel itself, hence the check. The flush passes the removals on to
// the front end. Objects released with deleteLater normally wait for an event loop, so their
// deletion is forced here instead of spilling into the next test.
void GuiTest::TearDown() {
    for (int p : panels_)
        if (tk::PanelExists(p)) tk::DiscardPanel(p);
    tk::qt::Flush();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// On failure this reports the toolkit's error without ending the test and returns the non-positive
// number, so callers must check it if they go on. Only top-level panels are noted for TearDown;
// one loaded under a parent is not.
int GuiTest::show(const std::string& file, int number, int parent) {
    std::string error;
    const int p = tk::LoadPanel(parent, file, number, &error);
    EXPECT_GT(p, 0) << error;
    if (p <= 0) return p;
    if (parent == 0) panels_.push_back(p);
    tk::DisplayPanel(p);
    tk::qt::Flush();
    return p;
}

int GuiTest::ctrl(int panel, const std::string& name) {
    const int id = tk::GetCtrlByName(panel, name);
    EXPECT_GT(id, 0) << name;
    return id;
}

QWidget* GuiTest::widget(int panel, const std::string& name) {
    return tk::qt::ControlWidget(panel, ctrl(panel, name));
}

// Joining makes the call synchronous, so `fn` may capture the caller's locals by reference. The
// calling thread is blocked meanwhile: `fn` must not wait for it, or both hang.
void GuiTest::onWorker(const std::function<void()>& fn) {
    std::thread(fn).join();
}

// The front end's own series is told apart by its object name, "axes". A series of another type
// than QLineSeries would appear in the list as null.
QList<QLineSeries*> Plots(QChartView* view) {
    QList<QLineSeries*> out;
    for (auto* s : view->chart()->series())
        if (s->objectName() != QStringLiteral("axes")) out << qobject_cast<QLineSeries*>(s);
    return out;
}

// Legends are searched for under the graph's parent widget, where several graphs may have theirs,
// so the tkControl property decides which one belongs to `graph`. Null if there is none.
QLabel* Legend(int panel, int graph) {
    QWidget* content = tk::qt::ControlWidget(panel, graph)->parentWidget();
    for (auto* label : content->findChildren<QLabel*>(QStringLiteral("legend")))
        if (label->property("tkControl").toInt() == graph) return label;
    return nullptr;
}

}  // namespace guitest
