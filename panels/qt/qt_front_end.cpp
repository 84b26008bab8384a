// The Qt front end: model changes arrive from any thread as notifications,
// are collected under a small lock and applied on the GUI thread by one
// queued flush, which reads the model through snapshots.
#include "panels/qt/qt_front_end.h"

#include <QGuiApplication>
#include <QScreen>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <clocale>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "panels/model.h"
#include "panels/qt/control_view.h"
#include "panels/qt/help_window.h"
#include "panels/qt/keys.h"
#include "panels/qt/panel_view.h"
#include "panels/qt/popups.h"
#include "panels/qt/shared_palette_style.h"

#if __has_include("panels/graph3d.h")
#include "panels/graph3d.h"
#define QNL_HAVE_RECORDING_GRAPH3D 1
#endif

namespace tk {
namespace {

using qtfe::ControlView;
using qtfe::PanelView;

// No more than 25 graph redraws a second: a worker adding points every few
// milliseconds must not keep the GUI thread busy drawing.
constexpr qint64 kGraphIntervalMs = 40;
constexpr int kTrimIntervalMs = 30000;
// After this long without a key, a click or the wheel, the text cursor stops
// blinking and stays shown, as desktops do: an idle program then draws nothing
// twice a second. The next key, click or turn of the wheel starts it again.
constexpr int kCursorRestMs = 10000;
constexpr int kLargeBlockBytes = 128 * 1024;

void SetUpLook(QApplication& app) {
    app.setStyle(new qtfe::SharedPaletteStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    app.setPalette(app.style()->standardPalette());
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(9);
    font.setStyleHint(QFont::SansSerif);
    app.setFont(font);
    // Panels close when the program says so, never by themselves.
    app.setQuitOnLastWindowClosed(false);
}

// The panel a widget belongs to: the nearest carrier of a panel handle within
// its window. 0 for windows that are no panels (pop-ups, menus).
int PanelOfWidget(const QWidget* w) {
    for (; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        const QVariant panel = w->property(qtfe::kPanelProperty);
        if (panel.isValid()) return panel.toInt();
    }
    return 0;
}

// A key press that no control takes goes to the panel's callback, in the same
// form a control's callback gets it (control 0 for the panel).
void PanelKeyPress(int panel, int keyData) {
    PanelCallback fn = nullptr;
    void* data = nullptr;
    if (GetPanelCallback(panel, fn, data) == kOk && fn)
        fn(panel, 0, EVENT_KEYPRESS, data, keyData, 0);
}

// Key presses reach the focused control's callback before the widget acts on
// them (Enter first as a key press, then as the string's commit); with no
// control focused they reach the panel's callback. Shortcut keys never get
// here: Qt runs a matching shortcut instead of delivering the press.
class KeyForwarder : public QObject {
  public:
    bool eventFilter(QObject* obj, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !obj->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(obj);
        // A key event travels on to inner widgets (a spin box's line edit) and
        // out to parents; only its first delivery counts: to the focused widget,
        // or to the window itself when nothing in it has the focus.
        QWidget* focus = w->window()->focusWidget();
        if (w != (focus ? focus : w->window())) return false;
        const int key = qtfe::KeyDataFromEvent(*static_cast<QKeyEvent*>(event));
        if (key == 0) return false;
        const QVariant panel = w->property(qtfe::kPanelProperty);
        const QVariant control = w->property(qtfe::kControlProperty);
        if (panel.isValid() && control.isValid()) {
            OperatorKeyPress(panel.toInt(), control.toInt(), key);
            return false;
        }
        // Keys that walk the menu bar are the menu's.
        if (qobject_cast<QMenuBar*>(w)) return false;
        if (const int p = PanelOfWidget(w); p > 0) PanelKeyPress(p, key);
        return false;
    }
};

// Lets the text cursor rest (see kCursorRestMs); a desktop that does not make
// it blink is left alone.
class CursorRest : public QObject {
  public:
    CursorRest() : blinkMs_(QApplication::cursorFlashTime()) {
        timer_.setSingleShot(true);
        timer_.setInterval(kCursorRestMs);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { rest(); });
        timer_.start();
    }
    ~CursorRest() override {
        if (blinkMs_ > 0) QApplication::setCursorFlashTime(blinkMs_);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::MouseButtonPress:
            case QEvent::Wheel:
            case QEvent::InputMethod:
                if (QApplication::cursorFlashTime() == 0 && blinkMs_ > 0)
                    QApplication::setCursorFlashTime(blinkMs_);
                timer_.start();
                break;
            default:
                break;
        }
        return false;
    }

    void rest() {
        timer_.stop();
        if (blinkMs_ > 0) QApplication::setCursorFlashTime(0);
    }

  private:
    const int blinkMs_;  // the desktop's blink period
    QTimer timer_;
};

class QtFrontEnd final : public FrontEnd {
  public:
    QtFrontEnd(int& argc, char** argv) {
        if (!QApplication::instance()) ownedApp_ = std::make_unique<QApplication>(argc, argv);
        // QApplication takes the desktop's locale for the C library too. With a decimal
        // comma there, "%f" would send "2,50" to the device and write it into data files,
        // and replies such as "2.5" would read as 2. The program's own number text is the
        // device's, always with a point; so is every number its widgets show, and what the
        // operator types reads either mark as the decimal mark (panels/qt/number_box.h).
        std::setlocale(LC_NUMERIC, "C");
        SetUpLook(*qApp);
        anchor_ = std::make_unique<QObject>();
        keys_ = std::make_unique<KeyForwarder>();
        qApp->installEventFilter(keys_.get());
        cursorRest_ = std::make_unique<CursorRest>();
        qApp->installEventFilter(cursorRest_.get());
        graphTimer_ = std::make_unique<QTimer>();
        graphTimer_->setSingleShot(true);
        QObject::connect(graphTimer_.get(), &QTimer::timeout, anchor_.get(),
                         [this] { flushGraphs(false); });
#if defined(__GLIBC__)
        // A live graph allocates and frees some fifty thousand blocks a second
        // while it draws, a dozen of them over 128 kB. Once the first of those is
        // freed, the C library raises its threshold and takes the rest from the
        // heap, where the pages freed between blocks that stay are kept: a
        // program left running for hours held ever more memory it no longer
        // used (a soak: 20 MB more in 35 minutes over a live heap of 4 MB). Large
        // blocks stay mapped on their own, and free pages go back now and then.
        mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
        // Counted from the first change after the last trim: a program with
        // nothing to show frees nothing, and is not woken to give it back.
        trimTimer_ = std::make_unique<QTimer>();
        trimTimer_->setSingleShot(true);
        trimTimer_->setInterval(kTrimIntervalMs);
        QObject::connect(trimTimer_.get(), &QTimer::timeout, anchor_.get(), [] { malloc_trim(0); });
#endif
    }

    ~QtFrontEnd() override {
        trimTimer_.reset();
        graphTimer_.reset();
        cursorRest_.reset();
        keys_.reset();
        anchor_.reset();  // drops queued flushes and posted calls
        for (auto& [handle, view] : panels_) {
            if (view->parentHandle() == 0) delete view;  // children go with their parents
        }
        panels_.clear();
        help_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ownedApp_.reset();
    }

    int run() override {
        if (quitRequested_.exchange(false)) return quitCode_;
        const int code = QApplication::exec();
        quitRequested_ = false;
        return code;
    }

    void quit(int code) override {
        quitCode_ = code;
        quitRequested_ = true;
        QMetaObject::invokeMethod(
            anchor_.get(), [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    }

    void post(std::function<void()> fn) override {
        QMetaObject::invokeMethod(anchor_.get(), std::move(fn), Qt::QueuedConnection);
    }

    void processEvents() override {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    void notify(const Change& c) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            switch (c.type) {
                case Change::PanelCreated:
                case Change::PanelDiscarded:
                case Change::PanelChanged:
                    dirtyPanels_.insert(c.panel);
                    break;
                case Change::ControlCreated:
                case Change::ControlDiscarded:
                case Change::ControlChanged:
                    dirtyControls_.insert({c.panel, c.control});
                    break;
                case Change::GraphChanged:
                    dirtyGraphs_.insert({c.panel, c.control});
                    break;
                case Change::MenuChanged:
                    dirtyMenus_ = true;
                    break;
                case Change::ActivePanel:
                    dirtyActive_ = true;
                    break;
            }
            if (flushQueued_) return;
            flushQueued_ = true;
        }
        QMetaObject::invokeMethod(
            anchor_.get(), [this] { flush(); }, Qt::QueuedConnection);
    }

    PopupAnswer popup(const PopupRequest& request) override {
        // Asked to end (a signal during start-up): a pop-up now would hold the end up
        // until someone answers it, perhaps nobody, after a logout.
        if (quitRequested_) {
            PopupAnswer declined;
            if (request.kind == PopupRequest::Prompt) declined.result = -1;
            return declined;
        }
        return qtfe::ShowPopup(request, popupParent());
    }
    void beep() override {
        QApplication::beep();
    }
    void screenSize(int& width, int& height) const override {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            width = area.width();
            height = area.height();
        }
    }
    bool openDocument(const std::string& pathOrUrl) override {
        return qtfe::OpenDocumentUrl(pathOrUrl);
    }
    bool showHelpDocument(const std::string& path) override {
        if (QThread::currentThread() != qApp->thread()) {
            post([this, path] { showHelpDocument(path); });
            return QFileInfo(QString::fromStdString(path)).isFile();
        }
        if (!help_) help_ = std::make_unique<qtfe::HelpWindow>();
        return help_->showFile(QString::fromStdString(path));
    }
    bool launchExecutable(const std::string& path, const std::vector<std::string>& args) override {
        return qtfe::StartDetached(path, args);
    }
    std::shared_ptr<Graph3D> create3DGraph(int panel, int control) override {
#ifdef QNL_HAVE_RECORDING_GRAPH3D
        (void)panel;
        (void)control;
        return std::make_shared<RecordingGraph3D>();
#else
        (void)panel;
        (void)control;
        return nullptr;
#endif
    }

    // ---- GUI thread ------------------------------------------------------------
    void flush() {
        if (flushing_) {
            // Reached again from inside a flush (a nested event loop): the outer
            // one is still working, so come back afterwards.
            requeue();
            return;
        }
        flushing_ = true;
        if (trimTimer_ && !trimTimer_->isActive()) trimTimer_->start();
        std::set<int> panels;
        std::set<std::pair<int, int>> controls, graphs;
        bool menus, active;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            panels.swap(dirtyPanels_);
            controls.swap(dirtyControls_);
            graphs.swap(dirtyGraphs_);
            menus = std::exchange(dirtyMenus_, false);
            active = std::exchange(dirtyActive_, false);
            flushQueued_ = false;
        }
        std::set<int> synced;  // panels whose controls were all applied just now
        for (int handle : panels) syncPanel(handle, synced);
        for (const auto& [panel, control] : controls) {
            if (!synced.count(panel)) syncControl(panel, control);
        }
        if (menus) syncMenus();
        if (active) applyActivePanel();
        pendingGraphs_.insert(graphs.begin(), graphs.end());
        flushing_ = false;
        flushGraphs(false);
    }

    void flushGraphs(bool force) {
        if (pendingGraphs_.empty()) return;
        // Read once: read again, the clock may have passed the interval and the
        // timer refuses the negative rest, leaving the last points undrawn.
        const qint64 since = sinceGraphs_.isValid() ? sinceGraphs_.elapsed() : kGraphIntervalMs;
        if (!force && since < kGraphIntervalMs) {
            if (!graphTimer_->isActive())
                graphTimer_->start(static_cast<int>(kGraphIntervalMs - since));
            return;
        }
        sinceGraphs_.start();
        auto pending = std::exchange(pendingGraphs_, {});
        for (const auto& [panel, control] : pending) {
            ControlView* view = controlView(panel, control);
            if (!view) continue;
            if (view->kind() == Kind::ActiveX) {
                view->applyGraph3D();
                continue;
            }
            if (auto s = SnapshotControl(panel, control); s && s->graph)
                view->applyGraph(*s->graph);
        }
    }

    void flushAll() {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        flush();
        flushGraphs(true);
    }

    QWidget* helpWindow() const { return help_.get(); }

    void restCursor() {
        if (cursorRest_) cursorRest_->rest();
    }

    PanelView* panelView(int handle) const {
        auto it = panels_.find(handle);
        return it == panels_.end() ? nullptr : it->second;
    }

    ControlView* controlView(int panel, int control) const {
        PanelView* view = panelView(panel);
        return view ? view->control(control) : nullptr;
    }

  private:
    void requeue() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (flushQueued_) return;
            flushQueued_ = true;
        }
        QMetaObject::invokeMethod(
            anchor_.get(), [this] { flush(); }, Qt::QueuedConnection);
    }

    QSize designSize(const PanelState& s) {
        // Scaling is relative to the size the panel was drawn at.
        auto it = definitions_.find(s.definition);
        if (it == definitions_.end()) {
            it = definitions_
                     .emplace(s.definition, FindDefinition(DefinitionsFolder(), s.definition).def)
                     .first;
        }
        if (it->second) {
            if (const PanelDef* def = it->second->panel(s.number)) return {def->width, def->height};
        }
        return {s.width, s.height};
    }

    PanelView* ensurePanel(int handle, std::set<int>& synced) {
        if (PanelView* view = panelView(handle)) return view;
        auto s = SnapshotPanel(handle);
        if (!s) return nullptr;
        QWidget* parentContent = nullptr;
        if (s->parent != 0) {
            PanelView* parent = ensurePanel(s->parent, synced);
            if (!parent) return nullptr;
            parentContent = parent->content();
        }
        auto* view = new PanelView(handle, s->parent, parentContent, designSize(*s));
        panels_[handle] = view;
        applyPanel(view, *s);
        synced.insert(handle);
        return view;
    }

    void applyPanel(PanelView* view, const PanelState& s) {
        view->apply(s);
        syncControlList(view, s.order);
        if (view->isTopLevelPanel() && s.menuBar != view->menuBarHandle()) {
            view->applyMenuBar(s.menuBar ? SnapshotMenuBar(s.menuBar) : std::nullopt);
        }
    }

    void syncPanel(int handle, std::set<int>& synced) {
        auto s = SnapshotPanel(handle);
        if (!s) {
            destroyPanel(handle);
            return;
        }
        if (PanelView* view = panelView(handle)) {
            applyPanel(view, *s);
            synced.insert(handle);
        } else {
            ensurePanel(handle, synced);
        }
    }

    void syncControlList(PanelView* view, const std::vector<int>& order) {
        const std::set<int> wanted(order.begin(), order.end());
        std::vector<int> gone;
        for (const auto& [id, cv] : view->controls()) {
            if (!wanted.count(id)) gone.push_back(id);
        }
        for (int id : gone) view->dropControl(id);
        bool created = false;
        for (int id : order) {
            // Text boxes read only what is new themselves (TextBoxView).
            auto s = SnapshotControl(view->handle(), id, false);
            if (!s) continue;
            if (ControlView* cv = view->control(id)) {
                cv->apply(*s);
            } else {
                createControl(view, *s);
                created = true;
            }
        }
        if (created) raiseChildPanels(view->handle());
    }

    void createControl(PanelView* view, const ControlState& s) {
        ControlView* cv = qtfe::MakeControlView(view->handle(), s, view->content());
        cv->setParent(view);
        cv->setScale(view->scale());
        view->controls()[s.id] = cv;
        cv->apply(s);
    }

    void raiseChildPanels(int parent) {
        for (auto& [handle, view] : panels_) {
            if (view->parentHandle() == parent) view->raise();
        }
    }

    void syncControl(int panel, int control) {
        std::set<int> synced;
        PanelView* view = ensurePanel(panel, synced);
        if (!view || synced.count(panel)) return;
        auto s = SnapshotControl(panel, control, false);
        if (!s) {
            view->dropControl(control);
            return;
        }
        if (ControlView* cv = view->control(control)) {
            cv->apply(*s);
        } else {
            createControl(view, *s);
            raiseChildPanels(panel);
        }
    }

    void destroyPanel(int handle) {
        std::vector<int> children;
        for (const auto& [h, view] : panels_) {
            if (view->parentHandle() == handle) children.push_back(h);
        }
        for (int child : children) destroyPanel(child);
        auto it = panels_.find(handle);
        if (it == panels_.end()) return;
        // Deleted later: the discard may come from inside one of its handlers.
        it->second->retire();
        it->second->deleteLater();
        panels_.erase(it);
    }

    void syncMenus() {
        for (auto& [handle, view] : panels_) {
            if (!view->isTopLevelPanel()) continue;
            auto s = SnapshotPanel(handle);
            if (!s) continue;
            view->applyMenuBar(s->menuBar ? SnapshotMenuBar(s->menuBar) : std::nullopt);
        }
    }

    void applyActivePanel() {
        PanelView* view = panelView(GetActivePanel());
        while (view && !view->isTopLevelPanel()) view = panelView(view->parentHandle());
        if (!view || !view->isVisible()) return;
        view->raise();
        view->activateWindow();
    }

    QWidget* popupParent() const {
        if (QWidget* w = QApplication::activeWindow()) return w;
        PanelView* view = panelView(GetActivePanel());
        while (view && !view->isTopLevelPanel()) view = panelView(view->parentHandle());
        return view && view->isVisible() ? view : nullptr;
    }

    std::unique_ptr<QApplication> ownedApp_;
    std::unique_ptr<QObject> anchor_;  // GUI-thread target of queued calls
    std::unique_ptr<KeyForwarder> keys_;
    std::unique_ptr<CursorRest> cursorRest_;
    std::unique_ptr<QTimer> graphTimer_;
    std::unique_ptr<QTimer> trimTimer_;
    std::unique_ptr<qtfe::HelpWindow> help_;  // made when help is first asked for
    QElapsedTimer sinceGraphs_;
    std::atomic<bool> quitRequested_{false};
    std::atomic<int> quitCode_{0};

    std::mutex mutex_;  // guards the dirty sets and flushQueued_
    bool flushQueued_ = false;
    std::set<int> dirtyPanels_;
    std::set<std::pair<int, int>> dirtyControls_, dirtyGraphs_;
    bool dirtyMenus_ = false, dirtyActive_ = false;

    // GUI thread only.
    bool flushing_ = false;
    std::set<std::pair<int, int>> pendingGraphs_;
    std::map<int, PanelView*> panels_;
    std::map<std::string, std::shared_ptr<const Definition>> definitions_;
};

QtFrontEnd* Current() {
    return dynamic_cast<QtFrontEnd*>(GetFrontEnd());
}

}  // namespace

std::unique_ptr<FrontEnd> MakeQtFrontEnd(int& argc, char** argv) {
    return std::make_unique<QtFrontEnd>(argc, argv);
}

namespace qt {

QWidget* PanelWidget(int panel) {
    QtFrontEnd* fe = Current();
    return fe ? fe->panelView(panel) : nullptr;
}

QWidget* ControlWidget(int panel, int control) {
    QtFrontEnd* fe = Current();
    ControlView* view = fe ? fe->controlView(panel, control) : nullptr;
    return view ? view->body() : nullptr;
}

QWidget* ControlCaption(int panel, int control) {
    QtFrontEnd* fe = Current();
    ControlView* view = fe ? fe->controlView(panel, control) : nullptr;
    return view ? view->caption() : nullptr;
}

void RestTextCursor() {
    if (QtFrontEnd* fe = Current()) fe->restCursor();
}

void Flush() {
    if (QtFrontEnd* fe = Current()) fe->flushAll();
}

QWidget* HelpWindow() {
    QtFrontEnd* fe = Current();
    return fe ? fe->helpWindow() : nullptr;
}

}  // namespace qt
}  // namespace tk
