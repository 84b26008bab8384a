// The panel toolkit: one API over a thread-safe model of panels, controls,
// menu bars and graphs, shown by a front end (headless for tests and CI, Qt
// for the operator). Every module talks to panels only through this header.
//
// Results follow the program's convention: 0 or a handle for success, a
// negative value for failure. Values and attributes may be read and set from
// any thread; callbacks always run on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "panels/definition.h"

namespace tk {

// ---- errors -------------------------------------------------------------
enum Error {
    kOk = 0,
    kErrNotStarted = -1,
    kErrBadPanel = -2,
    kErrBadControl = -3,
    kErrBadAttribute = -4,
    kErrBadType = -5,
    kErrBadIndex = -6,
    kErrNoDefinition = -7,
    kErrNoPanelInDefinition = -8,
    kErrBadMenu = -9,
    kErrBadPlot = -10,
    kErrOperatorChanged = -11,  // see SetCtrlValUnlessOperated
};

// ---- events ---------------------------------------------------------------
enum Event {
    EVENT_NONE = 0,
    EVENT_COMMIT = 1,
    EVENT_KEYPRESS = 2,
    EVENT_CLOSE = 3,
    EVENT_LOST_FOCUS = 4,
    EVENT_GOT_FOCUS = 5,
    EVENT_3D_MOUSEUP = 6,
    EVENT_VAL_CHANGED = 7,
    EVENT_PANEL_SIZE = 8,
};

// Key press data word: ASCII character in the low byte, virtual-key code in the
// second byte, modifiers above.
enum Key {
    VKEY_ENTER = 0x0D00,
    VKEY_ESC = 0x1B00,
    VKEY_F1 = 0x7000,  // F1..F12 are consecutive: VKEY_F1 + (n - 1) * 0x100
    VKEY_F10 = 0x7900,
    VKEY_F11 = 0x7A00,
    VKEY_F12 = 0x7B00,
    KEY_CTRL = 0x10000,
    KEY_SHIFT = 0x20000,
    KEY_ALT = 0x40000,
    KEY_VKEY_MASK = 0xFF00,
    KEY_ASCII_MASK = 0x00FF,
    KEY_MODIFIER_MASK = 0x70000,
};
inline int FunctionKey(int n) { return VKEY_F1 + (n - 1) * 0x100; }
inline int CtrlKey(char letter) { return KEY_CTRL | static_cast<unsigned char>(letter); }

// ---- callbacks --------------------------------------------------------------
// (panel, control, event, callback data, event data 1, event data 2) -> 0.
// Panel callbacks get control 0.
using CtrlCallback = int (*)(int, int, int, void*, int, int);
using PanelCallback = CtrlCallback;
// (menu bar, menu item, callback data, panel)
using MenuCallback = void (*)(int, int, void*, int);
using DeferredFn = void (*)(void*);

// Callbacks named in definitions ("ExitCallBak") are bound through this registry.
void RegisterCallbackName(const std::string& name, CtrlCallback fn);

// ---- attributes -------------------------------------------------------------
enum class Attr {
    // controls and panels
    Left,
    Top,
    Width,
    Height,
    Visible,
    Dimmed,
    // controls
    ConstantName,  // read only
    Kind,          // read only, as int(tk::Kind)
    DataType,      // read only, as int(tk::ValueType)
    LabelText,
    LabelVisible,
    TextColor,
    BackColor,
    OnColor,
    OffColor,
    OnText,
    OffText,
    MinValue,
    MaxValue,
    Precision,
    ShortcutKey,
    CtrlIndex,         // rings, list boxes, radio groups: selected item, -1 none
    NumItems,          // read only
    FirstVisibleLine,  // text boxes
    StringLength,      // read only: length of the value as text
    TextPointSize,
    LabelPointSize,
    CallbackData,  // as std::intptr_t
    // panels
    Title,
    ScaleContentsOnResize,
    PanelConstantName,  // read only
    Active,             // read only for panels: 1 when it is the active panel
    // graphs
    LegendVisible,
    XName,
    YName,
};

using AttrValue = std::variant<long long, double, std::string>;

// ---- graphs -----------------------------------------------------------------
enum class Axis { X, Y };
enum AxisMode { kAutoScale = 0, kManual = 1 };
enum class PlotAttr { Name, Color, LineWidth, Visible };
enum class CursorAttr { Mode, Color, X, Y, Visible };

// ---- pop-ups ----------------------------------------------------------------
enum FileSelectStatus { kNoFileSelected = 0, kExistingFileSelected = 1, kNewFileSelected = 2 };
// Append: a save dialog for a file that is added to, so choosing an existing
// one is not a question of replacing it.
enum class FileDialog { Load, Save, Append };

// ---- the front end seam -------------------------------------------------------
struct Change {
    enum Type {
        PanelCreated,
        PanelDiscarded,
        PanelChanged,  // title, geometry, visibility, modality, menu bar
        ControlCreated,
        ControlDiscarded,
        ControlChanged,  // value, attributes, items
        GraphChanged,    // plots, axes
        MenuChanged,     // check marks, dimming
        ActivePanel,
    };
    Type type;
    int panel = 0;
    int control = 0;
};

struct PopupRequest {
    enum Kind { Message, Confirm, Prompt, FileSelect, MultiFileSelect } kind = Message;
    std::string title;
    std::string text;  // message text, or the file filter list
    std::string defaultDir;
    std::string defaultName;
    FileDialog mode = FileDialog::Load;
    int maxLength = 0;
};

struct PopupAnswer {
    int result = 0;                  // confirm: 1 yes; prompt: 0 ok, <0 cancel; file: FileSelectStatus
    std::string text;                // prompt response
    std::vector<std::string> files;  // selected files
};

class Graph3D;

class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // Runs the event loop on the calling thread until Quit(); returns its code.
    virtual int run() = 0;
    virtual void quit(int code) = 0;
    // Queues fn to run on the user-interface thread; callable from any thread.
    virtual void post(std::function<void()> fn) = 0;
    // Runs what is already queued when called on the UI thread.
    virtual void processEvents() = 0;
    // The model changed; called on any thread, with no toolkit lock held.
    virtual void notify(const Change& change) = 0;
    // Called on the UI thread only.
    virtual PopupAnswer popup(const PopupRequest& request) = 0;
    virtual void beep() {}
    // The usable desktop area, for centring windows.
    virtual void screenSize(int& width, int& height) const {
        width = 1920;
        height = 1080;
    }
    virtual bool openDocument(const std::string& pathOrUrl) = 0;
    // Shows a Markdown or HTML file in the program's own help window; false
    // when the front end has none or the file cannot be shown.
    virtual bool showHelpDocument(const std::string& path) {
        (void)path;
        return false;
    }
    virtual bool launchExecutable(const std::string& path, const std::vector<std::string>& args) = 0;
    // The embedded 3D graph object of an ActiveX container control.
    virtual std::shared_ptr<Graph3D> create3DGraph(int panel, int control) = 0;
};

// ---- start and event loop -----------------------------------------------------
// The calling thread becomes the user-interface thread. `definitionsFolder`
// holds the stored panel definitions.
int Init(std::unique_ptr<FrontEnd> frontEnd, const std::string& definitionsFolder);
bool IsStarted();
// Discards every panel and menu bar and drops the front end.
void Close();
FrontEnd* GetFrontEnd();
std::string DefinitionsFolder();
// One more party told of every model change, after the front end: on the thread
// that made the change, with no toolkit lock held. It must be quick and must not
// wait for the user-interface thread. Empty: none. Outlives Init and Close.
void SetChangeObserver(std::function<void(const Change&)> observer);

int RunUserInterface();
void QuitUserInterface(int code);
// Runs queued deferred calls and front-end events (UI thread only).
void ProcessSystemEvents();

// ---- threads ----------------------------------------------------------------
std::thread::id MainThreadId();
bool IsUiThread();
// Runs fn on a pool thread (a detached worker); returns 0.
int ScheduleOnPool(std::function<void()> fn);
// Waits for every pool function to end (shutdown and tests).
void WaitForPool();
// Queues a call to the UI thread.
int PostDeferredCall(DeferredFn fn, void* data);
int PostDeferredCall(std::function<void()> fn);
// Runs fn on the UI thread and waits for it (runs at once on the UI thread). After
// BeginClosing a call not yet started is dropped and the waiter returns at once.
void RunOnUiThreadAndWait(const std::function<void()>& fn);
// The last event loop has ended: workers must not wait for the UI thread any more.
void BeginClosing();
// The front end's display is gone: it must not be used again, not even to be torn down.
// The toolkit lets go of it for good (it is kept, never destroyed) and goes on without one:
// nothing is shown, pop-ups get their default answer, deferred calls are refused.
void AbandonFrontEnd();

// ---- panels -----------------------------------------------------------------
// Panel `number` of definition `file` (matched without regard to case), as a
// child of `parent` (0: top-level window). Returns the handle or a negative error;
// `error` (optional) gets "<file>: <fault>".
int LoadPanel(int parent, const std::string& file, int number, std::string* error = nullptr);
int DiscardPanel(int panel);
int DisplayPanel(int panel);
int HidePanel(int panel);
int SetActivePanel(int panel);
int GetActivePanel();
int InstallPopup(int panel);  // shows the panel modally
int RemovePopup(int panel);
int GetPanelParent(int panel);
bool PanelExists(int panel);
std::vector<int> TopLevelPanels();
std::vector<int> ChildPanels(int panel);
int InstallPanelCallback(int panel, PanelCallback fn, void* data);
int GetPanelCallback(int panel, PanelCallback& fn, void*& data);
int SetPanelAttribute(int panel, Attr attr, const AttrValue& value);
int GetPanelAttribute(int panel, Attr attr, AttrValue& value);
long long GetPanelAttrInt(int panel, Attr attr);   // 0 on error
std::string GetPanelAttrText(int panel, Attr attr);  // "" on error

// ---- controls ---------------------------------------------------------------
int GetFirstCtrl(int panel);               // 0 when none
int GetNextCtrl(int panel, int control);   // 0 at the end
std::vector<int> ControlIds(int panel);    // in walking order
int GetCtrlByName(int panel, const std::string& constantName);  // case-insensitive; <0 if none
std::string GetCtrlConstantName(int panel, int control);
bool ControlExists(int panel, int control);

int SetCtrlVal(int panel, int control, long long value);
int SetCtrlVal(int panel, int control, int value);
int SetCtrlVal(int panel, int control, double value);
int SetCtrlVal(int panel, int control, const std::string& value);
int SetCtrlVal(int panel, int control, const char* value);
int GetCtrlVal(int panel, int control, long long& value);
int GetCtrlVal(int panel, int control, int& value);
int GetCtrlVal(int panel, int control, double& value);
int GetCtrlVal(int panel, int control, float& value);
int GetCtrlVal(int panel, int control, std::string& value);
// Text boxes: replaces the text (setting the value appends).
int ResetTextBox(int panel, int control, const std::string& text);
int GetCtrlValStringLength(int panel, int control);

int SetCtrlAttribute(int panel, int control, Attr attr, const AttrValue& value);
int GetCtrlAttribute(int panel, int control, Attr attr, AttrValue& value);
long long GetCtrlAttrInt(int panel, int control, Attr attr);   // 0 on error
double GetCtrlAttrDouble(int panel, int control, Attr attr);   // 0 on error
std::string GetCtrlAttrText(int panel, int control, Attr attr);  // "" on error

// For a reply from another thread that answers an older state of a control: the operator's
// change must win over it. OperatorEdits counts the operator's changes of the control;
// SetCtrlValUnlessOperated sets as SetCtrlVal does, but changes nothing and returns
// kErrOperatorChanged when the operator changed the control after `edits` was read, or when
// the control's callback is still taking in an operator's change (before that callback has run,
// the change is in the value but not yet where its sender can see it).
unsigned long long OperatorEdits(int panel, int control);
int SetCtrlValUnlessOperated(int panel, int control, const Value& value, unsigned long long edits);

int InstallCtrlCallback(int panel, int control, CtrlCallback fn, void* data);
// A change watch: told, on whichever thread changed the control and after the
// model lock is released, each time the control changes (whoever sets it: the
// operator, a reply, a restore). A thread that would otherwise look at a value
// again and again sleeps until it is told. The toolkit holds a watch weakly: it
// ends when its owner lets it go, or with the control. A control keeps every
// live watch it is given, each once.
using ChangeWatch = std::shared_ptr<const std::function<void()>>;
int WatchCtrl(int panel, int control, const ChangeWatch& watch);
int GetCtrlCallback(int panel, int control, CtrlCallback& fn, void*& data);
// Calls the control's callback directly on the calling thread; returns its result.
int CallCtrlCallback(int panel, int control, int event, int data1, int data2);

// Creates a control at run time; returns its id (above every id in the panel).
int NewCtrl(int panel, Kind kind, ValueType type, const std::string& constantName,
            const std::string& label, int top, int left, int width = 0, int height = 0);
int DiscardCtrl(int panel, int control);

// Lists (rings, list boxes, radio groups). index -1 appends.
int InsertListItem(int panel, int control, int index, const std::string& label, const Value& value);
int DeleteListItem(int panel, int control, int index, int count);  // count -1: to the end
int ClearListCtrl(int panel, int control);
int GetNumListItems(int panel, int control);
int GetCtrlIndex(int panel, int control);
int SetCtrlIndex(int panel, int control, int index);
int GetLabelFromIndex(int panel, int control, int index, std::string& label);
int GetValueFromIndex(int panel, int control, int index, Value& value);
int GetValueLengthFromIndex(int panel, int control, int index);

// ---- menu bars ----------------------------------------------------------------
int LoadMenuBar(int panel, const std::string& file, int number, std::string* error = nullptr);
int DiscardMenuBar(int menuBar);
int GetPanelMenuBar(int panel);  // 0 when none
int GetFirstMenu(int menuBar);
int GetNextMenu(int menuBar, int menu);
int GetFirstMenuItem(int menuBar, int menu);
int GetNextMenuItem(int menuBar, int item);
std::string GetMenuConstantName(int menuBar, int menuOrItem);
std::string GetMenuLabel(int menuBar, int menuOrItem);
bool IsMenuSeparator(int menuBar, int item);
int InstallMenuCallback(int menuBar, int item, MenuCallback fn, void* data);
int SetMenuItemChecked(int menuBar, int item, bool checked);
bool GetMenuItemChecked(int menuBar, int item);
int SetMenuItemDimmed(int menuBar, int item, bool dimmed);

// ---- pop-ups (any thread; a worker blocks until the operator answers) -----------
int MessagePopup(const std::string& title, const std::string& text);
int ConfirmPopup(const std::string& title, const std::string& text);  // 1 yes, 0 no
// 0 with the answer in `response` (at most maxLength characters), negative on cancel.
int PromptPopup(const std::string& title, const std::string& text, std::string& response,
                int maxLength);
// filterList: "*.csv;*.txt"; returns FileSelectStatus and the chosen path.
int FileSelectPopup(const std::string& dir, const std::string& defaultName,
                    const std::string& filterList, const std::string& title, FileDialog mode,
                    std::string& path);
int MultiFileSelectPopup(const std::string& dir, const std::string& defaultName,
                         const std::string& filterList, const std::string& title,
                         std::vector<std::string>& paths);

// ---- x-y graphs -----------------------------------------------------------------
// Returns a plot handle (> 0) or a negative error.
int PlotXY(int panel, int control, std::span<const double> x, std::span<const double> y, int color,
           const std::string& name = {});
int PlotXY(int panel, int control, std::span<const float> x, std::span<const float> y, int color,
           const std::string& name = {});
// Replaces a plot's points in place (cheap redraw of a growing curve).
int SetPlotData(int panel, int control, int plot, std::span<const double> x,
                std::span<const double> y);
int DeleteGraphPlot(int panel, int control, int plot);  // plot -1: all
int RefreshGraph(int panel, int control);
std::vector<int> GraphPlots(int panel, int control);
int SetPlotAttribute(int panel, int control, int plot, PlotAttr attr, const AttrValue& value);
int GetPlotAttribute(int panel, int control, int plot, PlotAttr attr, AttrValue& value);
int GetPlotData(int panel, int control, int plot, std::vector<double>& x, std::vector<double>& y);
int SetAxisScalingMode(int panel, int control, Axis axis, int mode, double min, double max);
int GetAxisScalingMode(int panel, int control, Axis axis, int& mode, double& min, double& max);
int SetCursorAttribute(int panel, int control, int cursor, CursorAttr attr, const AttrValue& value);
int GetCursorAttribute(int panel, int control, int cursor, CursorAttr attr, AttrValue& value);

// The 3D graph object of an ActiveX container control (created on first use).
std::shared_ptr<Graph3D> Get3DGraph(int panel, int control);

// ---- environment ------------------------------------------------------------------
double CurrentDateTime();  // seconds since 1 January 1900 (universal time)
bool FileExists(const std::string& path);
int OpenDocument(const std::string& pathOrUrl);  // 1 opened, <0 failure
// The program's help window on a Markdown (.md) or HTML file; 1 shown, <0 when
// there is no such file or the front end cannot show it.
int ShowHelpDocument(const std::string& path);
int LaunchExecutable(const std::string& path, const std::vector<std::string>& args = {});
void Beep();
// The usable desktop area (1920 x 1080 when no front end can tell).
void ScreenSize(int& width, int& height);

// ---- operator input ---------------------------------------------------------------
// What a front end does when the operator acts: change the model, then run the
// control's callback with the event, on the UI thread. Tests use these to drive
// panels as an operator would; from another thread they are queued to the UI thread
// and return at once.
void OperatorSetValue(int panel, int control, const Value& value);
void OperatorSetIndex(int panel, int control, int index);
void OperatorCommit(int panel, int control);  // a button press
// Control 0: no control has the focus, so the key goes to the panel's callback.
void OperatorKeyPress(int panel, int control, int keyData);
// A shortcut key pressed anywhere on the panel: operates the first shown,
// enabled control that carries it (toggles flip, buttons press). False when
// none does.
bool OperatorShortcut(int panel, int keyData);
void OperatorClosePanel(int panel);
void OperatorLostFocus(int panel);
void OperatorMenuItem(int menuBar, int item);

}  // namespace tk
