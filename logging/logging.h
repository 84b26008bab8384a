// Logging and graphs: the reply log, every data file other modules write or
// read, the file choosers and the file list, and the x-y graph record that
// draws "D" lines against time and serves as the plotting layer for curves.
//
// Threads: the reply log and the graph are fed from the engine's output
// thread while the user-interface thread opens, closes, clears and resizes
// them; both records guard that state with their own lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/neighbours.h"
#include "engine/reply.h"

namespace logging {

// ---- files ------------------------------------------------------------------

struct FileCloser {
    void operator()(std::FILE* file) const;
};
// An open data or log file; closing is releasing.
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// ---- the reply log and the file list ----------------------------------------

struct LogFile {
    // Guards logHandle, startTime and fieldIndex, and every change of `logging`,
    // so a line is never written to a handle that is being closed.
    std::mutex lock;
    FileHandle logHandle;
    std::atomic<bool> logging{false};
    // Every log line starts with the clock time and the seconds since the first
    // line; else fields only. The engine sets it before SetLoggedFields.
    std::atomic<bool> withTime{true};
    // Seconds since 1900 of the first line logged in this run; never reset.
    double startTime = 0;
    // Reply fields to log, in output order (fieldCount is its size).
    std::vector<int> fieldIndex;

    // Files last chosen for plotting or produced by a scan (fileCount is its
    // size). Changed only through the file-list operations below.
    std::mutex listLock;
    std::vector<std::string> fileNames;

    // Seconds since 1900; null means the system clock (tests fix the time).
    std::function<double()> clock;
};

// Back to the start state: no log, with the time columns, no fields, no files.
void InitLogFile(LogFile& record);

// Logged fields from section LOG key NUM when it has 2 characters or more,
// else from the numbers in the control's constant name (LGFILD_1_2_0: 1, 2, 0).
void SetLoggedFields(LogFile& record, int panel, int unused, std::string_view controlName);
// Asks for the log file and opens it for appending: 1, or -1 when the operator
// cancels or the file cannot be opened.
int StartLogging(LogFile& record);
// Logs to `path` without asking (a script named the file): opened for
// appending, made when missing; a log already open is closed first. 1, or -1
// when the file cannot be opened (the log is then as it was).
int StartLoggingTo(LogFile& record, const std::string& path);
int StopLogging(LogFile& record);  // closes; 1
// Handler of the "LGFIL" switch (callback data: the log record): on, it starts
// logging and goes back off when no file was chosen; off, it stops logging.
int LogSwitchHandler(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CloseLog(LogFile& record);     // 1
// One log line per "D" reply while logging; anything else is ignored. Called
// by the engine's output thread with every accepted reply.
void LogReplyLine(LogFile& record, const engine::Reply& reply);
// The same for a line the caller holds as text.
void LogReplyLine(LogFile& record, std::string_view line);
// A line of text in place of the fields ("link lost"), with the time columns
// when the log has them, so a gap in the data is marked rather than silent.
void MarkLogGap(LogFile& record, std::string_view text);

// What ChooseDataFile does with the file the operator chose.
enum class FileChoice {
    Emptied,   // a save dialog; the file is opened empty
    NameOnly,  // a dialog to add to a file; only its path is handed back
};
// File choice. 0 when cancelled. NameOnly: 1 with only the chosen path.
// Emptied: 1 with the chosen file opened empty in `file` (-1 when it cannot be
// opened). `path` and `file` may be null.
int ChooseDataFile(std::string* path, FileChoice choice, FileHandle* file = nullptr);
// Opens (creating) the file empty at its start; null when it cannot be opened.
FileHandle OpenEmptyFile(const std::string& path);

// The file list.
int ChooseFiles(LogFile& record);                             // the dialog's result
int SetSingleFile(LogFile& record, const std::string& path);  // 1
// 1, or 0 (list unchanged) when index is outside 0 .. count - 1.
int ReplaceFileName(LogFile& record, int index, const std::string& path);
void ClearFileList(LogFile& record);
// A copy of the list, safe to use while another thread changes it.
std::vector<std::string> FileNames(LogFile& record);

// ---- data files ---------------------------------------------------------------
// A bound (lower, upper) of 0 or less means no bound; points with x outside
// the bounds are left out.

// "count\n" then "%5.2f,%1.2f\n" per point kept. 1, or -1 when the file
// cannot be written (the count is the number of points passed in).
int WriteTwoColumnFile(LogFile& record, std::span<const double> x, std::span<const double> y,
                       const std::string& path, int lower, int upper);
// As the two-column file with ",%1.2f" for each further column. `count` lines
// at most, and no more than the shortest array holds. -1 without columns.
int WriteMultiColumnFile(LogFile& record, std::span<const double> x,
                         std::span<const std::vector<double>> columns, int count,
                         const std::string& path, int lower, int upper);

// Reads a two-column file: x and y hold exactly `count` points. -1 (outputs
// emptied) for a missing, unreadable or too short file, or a missing count;
// then `problem`, when given, says why, as the operator reads it after the
// file's name. Files larger than 16 MB, UTF-16 text and binary files are not
// read; an editor's UTF-8 byte-order mark is passed over.
int ReadTwoColumnFile(LogFile& record, const std::string& path, std::vector<double>& x,
                      std::vector<double>& y, int& count, int lower, int upper,
                      std::string* problem = nullptr);
// Reads an integer multi-column file into `columnCount` columns of `count`
// values each. Header kind 1: "rows,points,a,b,c" giving rows x points lines;
// any other kind: the line count alone. A missing value reads as -1. Refusals
// as the two-column reader's.
int ReadMultiColumnFile(LogFile& record, const std::string& path,
                        std::vector<std::vector<float>>& columns, int columnCount, int& count,
                        int lower, int upper, int headerKind, std::string* problem = nullptr);

// ---- text lines and the control dump ------------------------------------------

// How a line of text is written.
enum class LineStyle {
    Exact,    // the text exactly
    Stamped,  // "<date-time>,<text>\r\n"
    Plain,    // "<text>\r\n"
};
// Where a text goes in a file that exists: after what it holds, or over its first bytes.
enum class Placement { AtEnd, OverStart };

// 1, or -1 without a file.
int WriteTextLine(LogFile& record, std::string_view text, std::FILE* file, LineStyle style);
// Opens (creating) the file, writes as above at `where` and closes it. 1, or
// -1 when it cannot be opened.
int AppendTextLine(LogFile& record, std::string_view text, const std::string& path, LineStyle style,
                   Placement where = Placement::AtEnd);
// Asks for a text file (a dialog to add to one for AtEnd, a save dialog for
// OverStart) and writes "label : value" and a line of asterisks for every
// control of the panel. Always 1.
int WriteControlsText(int panel, Placement where);
// Handler of "WRITE_CTRL_HD" buttons (callback data: the log record).
int SaveControlsHandler(int panel, int control, int event, void* data, int eventData1,
                        int eventData2);

// ---- the graph record ------------------------------------------------------------

inline constexpr std::array<int, 11> kGraphColours = {0xFF0000, 0xFFFFFF, 0xFFFF00, 0x00FF00,
                                                      0x0000FF, 0x00FFFF, 0xFF00FF, 0x800000,
                                                      0x000080, 0x008000, 0x000000};

struct Graph {
    // Guards everything below except the two flags, so the output thread's
    // points never meet a clear or a buffer enlargement half-way.
    mutable std::mutex lock;
    int panel = 0;  // the panel holding the graph control
    int graph = 0;  // the graph control
    std::atomic<bool> initialised{false};
    std::atomic<bool> running{false};
    int multiPlot = 0;   // 1 for "GRAPH_SPC" and "GRAPH_N" graphs
    int timeWindow = 0;  // seconds shown once the graph scrolls
    int placeholderPanel = 0, placeholderControl = 0;
    double startTime = 0;  // time of the first point since the last clear
    int plotCount = 0;
    int capacity = 0;                // points per buffer; never shrinks
    int pointCount = 0;              // where the next point goes
    std::vector<int> plotHandles;    // plotCount + 2, -1 when not drawn
    std::vector<int> channels;       // "D" field per plot; empty without a channel list
    std::vector<std::string> names;  // plotCount + 2, empty when unnamed
    std::array<int, 11> colours = kGraphColours;
    // buffers[0]: time stamps; buffers[j + 1]: values of plot j. capacity + 4 each.
    std::vector<std::vector<double>> buffers;
    // The legend text each drawn plot carries, so it is set only when it changes.
    std::vector<std::string> legendShown;
    // Seconds; null means the toolkit's clock (tests drive time).
    std::function<double()> clock;
    // The log module's list of chosen files, which "Add File" fills and plots;
    // given by the owner of both (none: the button does nothing).
    LogFile* files = nullptr;
};

// Unbound, stopped, without buffers.
void InitGraph(Graph& record);

// Binds the record to a graph control. Names containing "GRAPH_SPC" give 80
// plots "Spectrum 1".."Spectrum 80"; "GRAPH_N" gives plotCount plots; any other
// name is a channel list (GRAPH/NUM or the numbers in the name). Returns 1.
int BindGraph(Graph& record, int panel, int graph, int plotCount, int capacity, int capacityAgain,
              std::string_view name);
// Lays the time graph (GraphUI.uir panel 2) or the spectrum graph
// (GraphSpectrum.uir panel 1, for "GRAPH_SPC") over the placeholder, binds its
// buttons, then runs BindGraph on it. 1, or the toolkit's error.
int PlaceGraph(Graph& record, int productPanel, int placeholder, int plotCount, int capacity,
               int capacityAgain, std::string_view name);
// One point per plot from a "D" reply while running; anything else is ignored.
// Plot j shows the number of field channels[j], 0 for a field without one
// (beyond the line, or damaged). Called by the engine's output thread with
// every accepted reply.
void AddReplyPoints(Graph& record, const engine::Reply& reply);
// The same for a line the caller holds as text.
void AddReplyPoints(Graph& record, std::string_view line);
// Names the first plot fed from `channel` (display labels of "D" controls).
void NamePlot(Graph& record, std::string_view name, int channel);
// index >= 1: that plot handle; otherwise every plot. The next point redraws.
void DeletePlots(Graph& record, int index);

// Draws a finished curve as plot `index` (modulo the plot count), replacing
// the one there; from > 0 drops leading points below it, to > 0 (and > from)
// trailing points above it. The plot handle, or a negative value.
int PlotCurve(Graph& record, std::span<const double> x, std::span<const double> y, int index,
              int colourIndex, double from, double to);
int PlotCurveFloat(Graph& record, std::span<const float> x, std::span<const float> y, int index,
                   int colourIndex, double from, double to);
// Removes every plot; the next point starts a new time base. 1.
int ClearGraph(Graph& record);
// Plots the files last chosen in the record's file list, file i as plot i; the files
// that cannot be read are named in one message ("Add File") with why. 1.
int PlotChosenFiles(Graph& record);

// Control handlers of the graph sub-panels (callback data: the graph record).
int TimeWindowHandler(int panel, int control, int event, void* data, int eventData1,
                      int eventData2);
int RunGraphHandler(int panel, int control, int event, void* data, int eventData1, int eventData2);
int ClearGraphHandler(int panel, int control, int event, void* data, int eventData1,
                      int eventData2);
int AutoScaleHandler(int panel, int control, int event, void* data, int eventData1, int eventData2);
int AddFileHandler(int panel, int control, int event, void* data, int eventData1, int eventData2);

// ---- controls handed over by binding ----------------------------------------------

// A log switch ("LGFIL" in its name): the record's file choice and time columns;
// the switch's handler is given the record itself.
engine::Handover TakeLogSwitch(LogFile& record, engine::Binding& binding, int panel, int control,
                               const std::string& name);
// "WRITE_CTRL_HD": saves the panel's control values to a file.
engine::Handover TakeHeaderButton(LogFile& record, int panel, int control);
// A graph ("GRAPH"): the time graph, on the panel or with its own sub-panel
// ("GRAPHUI", "GRAPH_SPC"); only the first graph bound is taken.
engine::Handover TakeGraph(Graph& record, int panel, int control, const std::string& name);

}  // namespace logging
