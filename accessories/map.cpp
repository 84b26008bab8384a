// The map record: binding of its controls, loading a scan and drawing it.
#include "accessories/map.h"

#include <charconv>
#include <string_view>

#include "accessories/map_internal.h"
#include "panels/toolkit.h"

namespace accessories {

namespace mapint {

// Negative results are refusals and are shown to the operator. Callers stop their sequence on
// false, so one broken graph doesn't raise a message for every remaining step.
bool GraphOk(int result) {
    if (result >= 0) return true;
    tk::MessagePopup("ActiveX Error",
                     "The graph refused the operation (error " + std::to_string(result) + ").");
    return false;
}

// Looks the control up by name on the bound panel. Lookup failures and an unbound map both become
// 0, so callers test a single value for "not there".
int Control(const Map& map, const char* name) {
    const int panel = map.panel.load();
    if (panel <= 0) return 0;
    const int control = tk::GetCtrlByName(panel, name);
    return control > 0 ? control : 0;
}

// Panels may lack a control, so a missing one and a failed read both give the caller's fallback.
double ControlDouble(const Map& map, const char* name, double otherwise) {
    const int control = Control(map, name);
    double value = otherwise;
    if (control == 0 || tk::GetCtrlVal(map.panel.load(), control, value) < 0) return otherwise;
    return value;
}

void SetControlDouble(const Map& map, const char* name, double value) {
    if (const int control = Control(map, name)) tk::SetCtrlVal(map.panel.load(), control, value);
}

// std::to_chars ignores the locale, so the decimal sign is always a point: 3.14159 becomes "3.14".
// A value too long for the buffer, such as 1e70, comes out as "0.00".
std::string TwoDecimals(double value) {
    char text[64];
    const auto [end, ec] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    return ec == std::errc() ? std::string(text, end) : std::string("0.00");
}

// Takes the first name of the shared list; path is left untouched when the result is false.
bool ChosenFile(const Map& map, std::string& path) {
    if (!map.files.names) return false;
    const std::vector<std::string> names = map.files.names();
    if (names.empty()) return false;
    path = names.front();
    return true;
}

bool Bound(const Profile& profile) {
    return profile.panel > 0 && profile.graph > 0;
}

void DrawProfile(Profile& profile, std::span<const float> x, std::span<const float> y) {
    if (!Bound(profile)) return;
    // The previous curve goes first, so a profile graph holds one curve from here however often
    // the cuts are redrawn.
    if (profile.plot > 0) tk::DeleteGraphPlot(profile.panel, profile.graph, profile.plot);
    const int plot = tk::PlotXY(profile.panel, profile.graph, x, y, profile.colour);
    // A failed plot is stored as 0, which keeps the next call from deleting a handle that was
    // never given.
    profile.plot = plot > 0 ? plot : 0;
}

}  // namespace mapint

using namespace mapint;

namespace {

// substr stops at the end of the text, so a text shorter than the prefix simply compares unequal.
bool BeginsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Scan files give coordinates in hundredths of a millimetre: 1250 divided by 100 is 12.5 mm.
constexpr double kDefaultDivider = 100;
constexpr int kSurfaceStyle = 5;
constexpr int kWhite = 0xFFFFFF;
constexpr int kBlack = 0x000000;

// The profiles draw in black on white until the operator turns the background.
void BindProfile(Profile& profile, int panel, int control) {
    // The plot handle starts at 0, so the first DrawProfile has nothing to delete.
    profile = Profile{panel, control, 0, kBlack};
    tk::DeleteGraphPlot(panel, control, -1);
    tk::SetCtrlAttribute(panel, control, tk::Attr::BackColor, static_cast<long long>(kWhite));
    tk::SetCtrlAttribute(panel, control, tk::Attr::TextColor, static_cast<long long>(kBlack));
}

// The two displays are bound one by one and stay 0 until then; an unbound one is skipped.
void ShowRange(const Map& map, double zmin, double zmax) {
    const int panel = map.panel.load();
    if (map.maxDisplay > 0) tk::SetCtrlVal(panel, map.maxDisplay, TwoDecimals(zmax));
    if (map.minDisplay > 0) tk::SetCtrlVal(panel, map.minDisplay, TwoDecimals(zmin));
}

// Both 3D graphs show the surface; false after a refused operation.
bool PaintSurface(Map& map) {
    // Both graphs are cleared before either is drawn, so a refusal while plotting can't leave the
    // old scan beside the new one.
    for (tk::Graph3D* g : {map.mainGraph.get(), map.secondGraph.get()}) {
        if (g && !GraphOk(g->clearData())) return false;
    }
    // An empty grid counts as success: the graphs are blank and the caller still goes on to the
    // colour scale.
    if (map.grid.z.empty()) return true;
    for (tk::Graph3D* g : {map.mainGraph.get(), map.secondGraph.get()}) {
        if (g && !GraphOk(g->plotSurface(kSurfacePlot, map.grid.x, map.grid.y, map.grid.z)))
            return false;
    }
    if (map.mainGraph)
        ShowRange(map, map.mainGraph->axisMinimum(tk::Graph3D::kZ),
                  map.mainGraph->axisMaximum(tk::Graph3D::kZ));
    return true;
}

// The main plot takes the style the "Plot Style" ring shows.
void StyleFromRing(Map& map) {
    const int ring = Control(map, "GR3D_CNGSTYL");
    int style = 0;
    if (ring == 0 || !map.mainGraph || tk::GetCtrlVal(map.panel.load(), ring, style) < 0) return;
    if (style >= 1 && style <= 9) GraphOk(map.mainGraph->setPlotStyle(kSurfacePlot, style));
}

void ShowSizes(Map& map, const ScanSizes& sizes) {
    SetControlDouble(map, "GR3D_SIZEX", sizes.sizeX);
    SetControlDouble(map, "GR3D_SIZEY", sizes.sizeY);
    SetControlDouble(map, "GR3D_STEPX", sizes.stepX);
    SetControlDouble(map, "GR3D_STEPY", sizes.stepY);
}

// A finished scan shows the sizes the operator gave it rather than their
// rounding in the file.
void ShowScanPanelSizes(Map& map) {
    if (!map.scanSizes) return;
    if (const std::optional<ScanSizes> sizes = map.scanSizes()) ShowSizes(map, *sizes);
}

// The boxes say whether an axis runs against the scan's direction; without
// them both axes run as the scan moved. Both graphs always agree with them.
void ApplyInversion(Map& map) {
    for (const auto& [box, axis] :
         {std::pair{"GR3D_INVERTX", tk::Graph3D::kX}, std::pair{"GR3D_INVERTY", tk::Graph3D::kY}}) {
        const bool inverted = ControlDouble(map, box, 0) != 0;
        for (tk::Graph3D* g : {map.mainGraph.get(), map.secondGraph.get()}) {
            // Only an axis that differs from its box is changed, so repeated calls during binding
            // cost no graph operation. A refusal leaves both loops at once, which limits the
            // operator to one message.
            if (g && g->axisInverted(axis) != inverted &&
                !GraphOk(g->setAxisInverted(axis, inverted)))
                return;
        }
    }
}

// Shows what a read found; a finished scan then shows the scan panel's sizes.
void ShowReadOf(Map& map, ScanRead read, const std::string& path, bool scanned) {
    // Taken before the read is moved away. The scan panel's sizes have to be written after
    // ShowRead, because ShowGrid fills the same controls from the file.
    const bool shown = read.grid.has_value();
    ShowRead(map, std::move(read), path);
    if (shown && scanned) ShowScanPanelSizes(map);
}

void ReadInBackground(Map& map, const std::string& path, bool scanned) {
    // The divider is read from its control before the work leaves this thread, so the pool task
    // touches no control. The map is captured by reference and has to outlive both the task and
    // the deferred call; the shared pointer carries the grid between them without a copy.
    const double divider = CoordinateDivider(map);
    tk::ScheduleOnPool([&map, path, divider, scanned] {
        auto read = std::make_shared<ScanRead>(ReadScanFile(path, divider));
        tk::PostDeferredCall(
            [&map, read, path, scanned] { ShowReadOf(map, std::move(*read), path, scanned); });
    });
}

}  // namespace

// The file list and the scanSizes callback are left alone, as they are wired from outside. With
// the panel at 0, every lookup through Control finds nothing until the next binding.
void InitMap(Map& map) {
    map.mainGraph.reset();
    map.secondGraph.reset();
    map.barGraph.reset();
    map.panel.store(0);
    map.interpolationOff = 0;
    map.levelsSetting = 0;
    map.constantYProfile = {};
    map.constantXProfile = {};
    map.minDisplay = map.maxDisplay = 0;
    map.grid = {};
    map.normalisation = Normalisation::NoData;
}

void CloseMap(Map& map) {
    InitMap(map);
}

// ---- binding ------------------------------------------------------------------------

engine::Handover TakeMapControl(Map& map, int panel, int control, const std::string& name) {
    // The prefix also matches "GR3D_GRPH_MINZ" and "GR3D_GRPH_MAXZ", so those names bind the whole
    // panel too.
    if (BeginsWith(name, "GR3D_GRPH"))
        BindMapPanel(map, panel);
    else
        BindMapControl(map, panel, control);
    return engine::Handover::Stop;
}

void BindMapPanel(Map& map, int panel) {
    for (int control : tk::ControlIds(panel)) BindMapControl(map, panel, control);
}

// Gives a control its role by its constant name; a name that matches no branch is left without a
// handler.
void BindMapControl(Map& map, int panel, int control) {
    const std::string name = tk::GetCtrlConstantName(panel, control);
    // Stored before the branches, because ApplyInversion and StyleFromRing find their controls
    // through map.panel.
    map.panel.store(panel);
    auto handler = [&](tk::CtrlCallback fn) { tk::InstallCtrlCallback(panel, control, fn, &map); };
    // The graphs are compared by full name: as a prefix, "GR3D_GRPH" would also catch the minimum
    // and maximum displays handled at the end of this chain. Inversion is applied here as well as
    // at the boxes, so the order of the controls on the panel doesn't matter.
    if (name == "GR3D_GRPH" || name == "GR3D_SRFCE") {
        (name == "GR3D_GRPH" ? map.mainGraph : map.secondGraph) = tk::Get3DGraph(panel, control);
        ApplyInversion(map);
        StyleFromRing(map);
        // The second graph and the bar always show a plain surface.
        if (name == "GR3D_SRFCE" && map.secondGraph)
            map.secondGraph->setPlotStyle(kSurfacePlot, kSurfaceStyle);
    } else if (name == "GR3D_BARGRPH") {
        map.barGraph = tk::Get3DGraph(panel, control);
        if (map.barGraph) map.barGraph->setPlotStyle(kSurfacePlot, kSurfaceStyle);
    } else if (BeginsWith(name, "GR3D_BRWSE")) {
        handler(AddFileHandler);
    } else if (BeginsWith(name, "GR3D_CNGSTYL")) {
        handler(StyleHandler);
        StyleFromRing(map);
    } else if (BeginsWith(name, "GR3D_CNG_CNST")) {
        handler(CutHandler);
    } else if (BeginsWith(name, "GR3D_PRJCTION")) {
        handler(ProjectionHandler);
    } else if (BeginsWith(name, "GR3D_INVERTY") || BeginsWith(name, "GR3D_INVERTX")) {
        handler(InvertHandler);
        ApplyInversion(map);
    } else if (BeginsWith(name, "GR3D_CLEAR")) {
        handler(ClearHandler);
    } else if (BeginsWith(name, "GR3D_YFIX")) {
        BindProfile(map.constantYProfile, panel, control);
    } else if (BeginsWith(name, "GR3D_XFIX")) {
        BindProfile(map.constantXProfile, panel, control);
    } else if (BeginsWith(name, "GR3D_GRPH_MINZ")) {
        map.minDisplay = control;
    } else if (BeginsWith(name, "GR3D_GRPH_MAXZ")) {
        map.maxDisplay = control;
    }
}

// ---- loading and drawing -------------------------------------------------------------

double CoordinateDivider(const Map& map) {
    return ControlDouble(map, "GR3D_DEVIDE", kDefaultDivider);
}

// Markers are moved to the floor before anything is drawn; left at -10 or -100 they would stretch
// the value axis and with it the colour scale. New data also ends any normalisation of the
// previous grid.
void ShowGrid(Map& map, ScanGrid grid, const std::string&) {
    map.grid = std::move(grid);
    PutMarkersOnFloor(map.grid);
    map.normalisation = Normalisation::Original;
    ShowSizes(map, SizesOf(map.grid));
    Repaint(map);
}

void ShowRead(Map& map, ScanRead read, const std::string& path) {
    if (read.grid)
        ShowGrid(map, std::move(*read.grid), path);
    else
        tk::MessagePopup("Scan File", path + "\n" + read.problem);
}

int LoadFile(Map& map, const std::string& path) {
    ScanRead read = ReadScanFile(path, CoordinateDivider(map));
    // Decided before the move, while the read still holds its grid.
    const int result = read.grid ? 1 : -1;
    ShowRead(map, std::move(read), path);
    return result;
}

void LoadFileInBackground(Map& map, const std::string& path) {
    // Passing false keeps the sizes found in the file, since the scan panel's settings say nothing
    // about a file the operator picked.
    ReadInBackground(map, path, false);
}

// Makes the path the single entry of the file list, then takes one of two routes: on the
// user-interface thread the read goes to the pool, on any other thread it is done right here and
// only the showing is posted. The map has to outlive the posted call.
void LoadScanIntoMap(Map& map, const std::string& path) {
    if (map.files.setSingle) map.files.setSingle(path);
    if (tk::IsUiThread()) {
        ReadInBackground(map, path, true);
        return;
    }
    // The scan's worker reads the file itself, off the user-interface thread.
    auto read = std::make_shared<ScanRead>(ReadScanFile(path, CoordinateDivider(map)));
    tk::PostDeferredCall([&map, read, path] { ShowReadOf(map, std::move(*read), path, true); });
}

// The surface comes first because ApplyColourScale takes its range from the graph's axis after
// drawing. The cuts return to the peak here, even if the operator had set them at angles before.
void Repaint(Map& map) {
    if (!PaintSurface(map)) return;
    ApplyColourScale(map);
    if (!map.grid.z.empty()) DrawCuts(map, Cuts::ThroughMaximum);
}

void ApplyColourScale(Map& map) {
    if (!map.mainGraph) return;
    tk::Graph3D& main = *map.mainGraph;
    // The value axis spans the drawn values, markers on its floor included:
    // nothing is drawn outside the box and no measured value is cut off.
    const double zmin = main.axisMinimum(tk::Graph3D::kZ);
    const double zmax = main.axisMaximum(tk::Graph3D::kZ);
    ShowRange(map, zmin, zmax);
    const ColourScale scale = MakeColourScale(map.levelsSetting, zmin, zmax);
    std::vector<int> bgr;
    // Red and blue change places for the graph: orange 0xFF8000 becomes 0x0080FF.
    for (int rgb : scale.rgb) bgr.push_back(RgbToBgr(rgb));
    const bool interpolate = map.interpolationOff == 0;
    // All three graphs get the same values and colours, so the bar stays a valid key to the
    // surfaces. A refusal ends the method before the bar is redrawn.
    for (tk::Graph3D* g : {map.mainGraph.get(), map.secondGraph.get(), map.barGraph.get()}) {
        if (g && !GraphOk(g->setColorMap(kSurfacePlot, scale.values, bgr, interpolate))) return;
    }
    if (!map.barGraph) return;
    tk::Graph3D& bar = *map.barGraph;
    // The bar is the scale seen from above: two columns of the levels, highest first.
    const std::vector<float> x{0, 1};
    // The heights are stored column by column. With levels 0, 1, 2 and 3, y is 0, 1, 2, 3 and z is
    // 3, 2, 1, 0, 3, 2, 1, 0: eight heights for a grid of two by four.
    std::vector<float> y, z;
    for (double v : scale.values) y.push_back(static_cast<float>(v));
    for (int column = 0; column < 2; ++column)
        for (auto it = scale.values.rbegin(); it != scale.values.rend(); ++it)
            z.push_back(static_cast<float>(*it));
    if (!GraphOk(bar.setProjections(kSurfacePlot, true, true, false))) return;
    if (!GraphOk(bar.setView(0, 90))) return;
    GraphOk(bar.plotSurface(kSurfacePlot, x, y, z));
}

// ---- control handlers -----------------------------------------------------------------

int AddFileHandler(int, int, int event, void* data, int, int) {
    if (event != tk::EVENT_COMMIT || !data) return 0;
    Map& map = *static_cast<Map*>(data);
    // A result of 0 or less means no file was chosen, and the map stays as it was.
    if (!map.files.choose || map.files.choose() <= 0) return 0;
    std::string path;
    if (ChosenFile(map, path)) LoadFileInBackground(map, path);
    return 0;
}

int StyleHandler(int panel, int control, int event, void* data, int, int) {
    if (event != tk::EVENT_COMMIT || !data) return 0;
    Map& map = *static_cast<Map*>(data);
    // Starting at 0 puts a failed read outside 1 to 9, so the style stays unchanged. Only the main
    // graph follows the ring.
    int style = 0;
    tk::GetCtrlVal(panel, control, style);
    if (style >= 1 && style <= 9 && map.mainGraph)
        GraphOk(map.mainGraph->setPlotStyle(kSurfacePlot, style));
    return 0;
}

// Redraws the profiles from the panel's constants and angles; surface and colour scale are
// untouched.
int CutHandler(int, int, int event, void* data, int, int) {
    if (event == tk::EVENT_COMMIT && data) DrawCuts(*static_cast<Map*>(data), Cuts::AtAngles);
    return 0;
}

// Switches the main graph between a view from straight above with projections and the tilted view
// without them. The view changes only once the projections were accepted, so a refusal doesn't
// leave half of the switch behind.
int ProjectionHandler(int panel, int control, int event, void* data, int, int) {
    if (event != tk::EVENT_COMMIT || !data) return 0;
    Map& map = *static_cast<Map*>(data);
    if (!map.mainGraph) return 0;
    int on = 0;
    tk::GetCtrlVal(panel, control, on);
    tk::Graph3D& main = *map.mainGraph;
    if (on) {
        if (GraphOk(main.setProjections(kSurfacePlot, true, true, true)))
            GraphOk(main.setView(0, 90));
    } else {
        if (GraphOk(main.setProjections(kSurfacePlot, false, false, false)))
            GraphOk(main.setView(45, 45));
    }
    return 0;
}

int InvertHandler(int, int, int event, void* data, int, int) {
    // Both boxes are read again instead of the one that changed, so the graphs match the panel
    // whichever box was clicked.
    if (event == tk::EVENT_COMMIT && data) ApplyInversion(*static_cast<Map*>(data));
    return 0;
}

// Blanks the two surfaces only. The grid, the colour bar and the profiles remain, so a later
// Repaint brings the same scan back.
int ClearHandler(int, int, int event, void* data, int, int) {
    if (event != tk::EVENT_COMMIT || !data) return 0;
    Map& map = *static_cast<Map*>(data);
    for (tk::Graph3D* g : {map.mainGraph.get(), map.secondGraph.get()}) {
        if (g && !GraphOk(g->clearData())) break;
    }
    return 0;
}

}  // namespace accessories
