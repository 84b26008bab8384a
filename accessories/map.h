// The irradiance map: a scan file shown as a colour-mapped surface on two 3D
// graphs with a colour bar, and two profiles cut through it (one at constant
// Y along X, one at constant X along Y), straight through the peak or tilted.
//
// Threads: everything here runs on the user-interface thread, except
// LoadScanIntoMap, which reads the file on the calling thread (the scan's
// worker) and hands the grid to the user-interface thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/neighbours.h"
#include "panels/graph3d.h"

namespace accessories {

// ---- scan files ----------------------------------------------------------------

// The grid of a scan: X and Y in mm, ascending as the scan stores them, and
// z[ix * y.size() + iy].
struct ScanGrid {
    std::vector<float> x, y, z;
    // Where the file holds a marker instead of a measurement (the scan's -10
    // for a reading that never came, -100 for a point outside the radius).
    std::vector<bool> marker;
    // The header's sizes in mm; 0 when the header does not give them.
    double sizeX = 0, sizeY = 0;
    int nX() const { return static_cast<int>(x.size()); }
    int nY() const { return static_cast<int>(y.size()); }
};

struct ScanRead {
    std::optional<ScanGrid> grid;
    std::string problem;  // what the operator is told when there is no grid
};

// Header "lines,points,sizeX,sizeY,3" (the sizes in tenths of mm, and only
// the counts required), then lines x points records "x,y,reading" with x and
// y in hundredths of mm; both coordinates are divided by `divider`.
// An editor's UTF-8 byte-order mark is passed over; files larger than 16 MB,
// UTF-16 text and binary files are refused.
ScanRead ParseScanText(std::string_view text, double divider);
ScanRead ReadScanFile(const std::string& path, double divider);

// ---- colour scale ----------------------------------------------------------------

inline constexpr int kMinLevels = 4;
inline constexpr int kMaxLevels = 8;

struct ColourScale {
    std::vector<double> values;  // ascending, one per level
    std::vector<int> rgb;        // 0xRRGGBB, lowest level first
};

// The levels setting (3 ... 7 chooses setting + 1 levels, anything else 8).
int LevelCount(int setting);
// Levels evenly spread over [zmin, zmax].
ColourScale MakeColourScale(int setting, double zmin, double zmax);
// The 3D graph object takes colours as 0xBBGGRR.
int RgbToBgr(int rgb);

// ---- the map record ---------------------------------------------------------------

// Whether the values are the file's or scaled.
enum class Normalisation { NoData = -1, Original = 0, ToMaximum = 1, ToIrradiance = 2 };

// The size and step of a scan, in mm, as the map shows them beside it.
struct ScanSizes {
    double sizeX = 0, sizeY = 0;
    double stepX = 0, stepY = 0;
};
// What a scan file tells of them: the header's sizes and the grid's spacing
// (0 for an axis of one position).
ScanSizes SizesOf(const ScanGrid& grid);

// The floor of the map: the lowest measured value, and at most 0 when the
// grid holds markers, which are no light. 0 when nothing was measured.
float FloorOf(const ScanGrid& grid);
// Markers take the floor's value, so they are drawn on the bottom of the map
// and take the lowest colour; measured values stay as they are.
void PutMarkersOnFloor(ScanGrid& grid);

// A 2D graph control that shows one profile.
struct Profile {
    int panel = 0, graph = 0;
    int plot = 0;  // the drawn curve's handle, 0 when none
    int colour = 0x000000;
};

// The shared list of chosen files the map's file comes from (the log
// module's); the composition root fills it.
struct FileList {
    std::function<std::vector<std::string>()> names;
    // The operator's choice of files; above 0 when files were chosen.
    std::function<int()> choose;
    std::function<void(const std::string& path)> setSingle;
};

struct Map {
    std::shared_ptr<tk::Graph3D> mainGraph, secondGraph, barGraph;
    std::atomic<int> panel{0};
    // 1: the colour map changes in steps between levels.
    int interpolationOff = 0;
    int levelsSetting = 0;
    Profile constantYProfile, constantXProfile;
    int minDisplay = 0, maxDisplay = 0;
    ScanGrid grid;
    Normalisation normalisation = Normalisation::NoData;

    // The map's file is the first entry of this list.
    FileList files;
    // The sizes the scan panel was given, shown beside the map when a
    // finished scan comes in (a file the operator loads shows its own); empty
    // when no scan module is wired.
    std::function<std::optional<ScanSizes>()> scanSizes;
};

// No graphs, no data, interpolation on, 8 levels.
void InitMap(Map& map);
// Drops the graph objects and the data (the program quits).
void CloseMap(Map& map);

// Binding: a "GR3D_GRPH..." control binds the whole panel, any other "GR3D_"
// control itself. Stops the walk: the map owns these controls.
engine::Handover TakeMapControl(Map& map, int panel, int control, const std::string& name);
void BindMapPanel(Map& map, int panel);
void BindMapControl(Map& map, int panel, int control);

// Loads a scan file on the user-interface thread: 1, or -1 with the map
// unchanged and the operator told why.
int LoadFile(Map& map, const std::string& path);
// The map's divider of coordinates ("GR3D_DEVIDE", 100 without the control).
double CoordinateDivider(const Map& map);
// Shows a grid read elsewhere (user-interface thread).
void ShowGrid(Map& map, ScanGrid grid, const std::string& path);
// Shows what a read found, or tells the operator why it found no grid.
void ShowRead(Map& map, ScanRead read, const std::string& path);
// Reads on a pool thread and shows on the user-interface thread, so a big
// scan never holds the user interface ("Add File", "SHow Orginal").
void LoadFileInBackground(Map& map, const std::string& path);
// A finished scan: its file becomes the map's file and is shown. Any thread.
void LoadScanIntoMap(Map& map, const std::string& path);

// Redraws surface, colour scale and the cuts through the peak.
void Repaint(Map& map);
// The colour scale on both plots and the colour bar.
void ApplyColourScale(Map& map);
// Where the cuts go: through the first maximum, or at the panel's constants and angles.
enum class Cuts { ThroughMaximum, AtAngles };
// 1 when drawn, -1 when a constant lies outside the grid or the Y angle is too steep.
int DrawCuts(Map& map, Cuts where);

// A "GR3D_" menu item. -1, except "GR3D_AUTOSCAL": 1 when the profiles now
// scale automatically, 0 when manually (the item is ticked for 1).
int MenuAction(Map& map, const std::string& item);

// Control handlers (callback data: the map record).
int AddFileHandler(int panel, int control, int event, void* data, int, int);
int StyleHandler(int panel, int control, int event, void* data, int, int);
int CutHandler(int panel, int control, int event, void* data, int, int);
int ProjectionHandler(int panel, int control, int event, void* data, int, int);
int InvertHandler(int panel, int control, int event, void* data, int, int);
int ClearHandler(int panel, int control, int event, void* data, int, int);

}  // namespace accessories
