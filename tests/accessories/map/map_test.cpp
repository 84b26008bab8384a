// The map on the shipped GRAPH3DUI.UIR panel, on the headless toolkit, with
// the recording 3D graphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "accessories/map.h"
#include "accessories/map_internal.h"
#include "panels/graph3d.h"
#include "panels/headless.h"
#include "panels/toolkit.h"
#include "tests/accessories/map/scan_text.h"
#include "tests/support/program_folder.h"

namespace {

using tk::Graph3D;
using tk::RecordingGraph3D;

// A beam whose single peak sits at line 14, point 1.
int Beam(int ix, int iy) {
    // Falls off as a parabola, so it is negative far from the peak: Beam(0, 0) is 1000 - 3920 - 50
    // = -2970. On the example grid no value equals the markers -10 and -100, so the whole surface
    // counts as measured.
    return 1000 - 20 * (ix - 14) * (ix - 14) - 50 * (iy - 1) * (iy - 1);
}

// Sets up the headless toolkit, one loaded panel and a map bound to it for each test. The map's
// file hooks work on chosen_, popups are answered and recorded by fe_, and the helpers read
// results back from the panel's controls and recording graphs.
class MapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto fe = std::make_unique<tk::HeadlessFrontEnd>();
        // Init takes ownership of the front end, so the raw pointer has to be taken before the
        // move.
        fe_ = fe.get();
        ASSERT_EQ(tk::Init(std::move(fe), std::string(QNL_BIN_DIR) + "/definitions"), 0);
        accessories::InitMap(map_);
        // The three hooks stand in for the file dialog and share chosen_: an empty list acts as a
        // cancelled choice (0), and setSingle replaces the whole list with one path. They capture
        // this, so they are valid only as long as the fixture.
        map_.files.names = [this] { return chosen_; };
        map_.files.choose = [this] { return chosen_.empty() ? 0 : 1; };
        map_.files.setSingle = [this](const std::string& path) { chosen_ = {path}; };
        panel_ = tk::LoadPanel(0, "GRAPH3DUI.UIR", 1);
        ASSERT_GT(panel_, 0);
        // Binding meets the main graph and binds the whole panel.
        EXPECT_EQ(accessories::TakeMapControl(map_, panel_, Ctrl("GR3D_GRPH"), "GR3D_GRPH"),
                  engine::Handover::Stop);
    }

    void TearDown() override {
        accessories::InitMap(map_);
        // Background work is waited for before the toolkit closes. The fixture's members, which
        // the file hooks use, are destroyed only after TearDown.
        tk::WaitForPool();
        tk::Close();
    }

    int Ctrl(const char* name) const { return tk::GetCtrlByName(panel_, name); }

    std::string WriteScan(const std::string& text, const std::string& name = "scan.txt") {
        const std::string path = (folder_.path() / name).string();
        // Binary mode keeps line ends and zero bytes exactly as the test wrote them. The temporary
        // stream closes at the end of this statement, so the file is complete before its path is
        // returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // The operator's chosen file, loaded.
    std::string Load(const std::string& text) {
        const std::string path = WriteScan(text);
        // LoadFile gets the path directly, while the map's file hooks report chosen_; setting both
        // keeps them on the same file.
        chosen_ = {path};
        // LoadFile returns 1 when the scan was taken and -1 when it was refused.
        EXPECT_EQ(accessories::LoadFile(map_, path), 1);
        return path;
    }

    RecordingGraph3D& Graph(const char* name) {
        // The graph is looked up on the panel and not through map_, so a test that replaces
        // map_.mainGraph still gets the panel's graph here.
        auto* g = dynamic_cast<RecordingGraph3D*>(tk::Get3DGraph(panel_, Ctrl(name)).get());
        EXPECT_NE(g, nullptr);
        return *g;
    }

    std::vector<double> ProfileY(const char* graph) {
        std::vector<double> x, y;
        const auto plots = tk::GraphPlots(panel_, Ctrl(graph));
        // A profile graph should hold exactly one curve. With none, or with an old curve left
        // beside the new one, the result stays empty and the caller's size check fails.
        if (plots.size() == 1) tk::GetPlotData(panel_, Ctrl(graph), plots.front(), x, y);
        return y;
    }

    std::string Text(const char* name) {
        std::string value;
        tk::GetCtrlVal(panel_, Ctrl(name), value);
        return value;
    }

    void SetDouble(const char* name, double value) { tk::SetCtrlVal(panel_, Ctrl(name), value); }

    std::vector<std::string> Titles() {
        std::vector<std::string> titles;
        // Oldest popup first, so front() is the first message the operator saw.
        for (const auto& shown : fe_->shown()) titles.push_back(shown.title);
        return titles;
    }

    // The answer is queued, so call this before the action that prompts. A prompt that finds no
    // answer counts as cancelled.
    void Answer(const std::string& text) { fe_->pushAnswer({0, text, {}}); }

    // A load in the background has been read and shown.
    static void Settle() {
        // The order matters: the background read must finish before the event loop runs, or the
        // result it hands over could arrive after the events were processed.
        tk::WaitForPool();
        tk::ProcessSystemEvents();
    }

    testsupport::ProgramFolder folder_{testsupport::TestFolderName("qnl_map_"),
                                       testsupport::ProgramFolder::Definitions::None};
    // Not owned; the toolkit holds the front end from Init on.
    tk::HeadlessFrontEnd* fe_ = nullptr;
    accessories::Map map_;
    std::vector<std::string> chosen_;
    int panel_ = 0;
};

TEST_F(MapTest, BindingTakesTheGraphsWithTheirPlaneAxesAsTheScanMoved) {
    EXPECT_NE(map_.mainGraph, nullptr);
    EXPECT_NE(map_.secondGraph, nullptr);
    EXPECT_NE(map_.barGraph, nullptr);
    // On the two 3D graphs plot 1 is the surface, and plots 2 and 3 are the cuts drawn over it.
    EXPECT_EQ(Graph("GR3D_GRPH").plot(1).style, 5);  // as the "Plot Style" ring shows
    EXPECT_EQ(Graph("GR3D_SRFCE").plot(1).style, 5);
    // The "Invert" boxes start unticked: X to the right, Y upwards, as on the stage.
    for (const char* name : {"GR3D_GRPH", "GR3D_SRFCE"}) {
        EXPECT_FALSE(Graph(name).axisInverted(Graph3D::kX)) << name;
        EXPECT_FALSE(Graph(name).axisInverted(Graph3D::kY)) << name;
    }
    for (const char* name : {"GR3D_BRWSE", "GR3D_CNGSTYL", "GR3D_CNG_CNST", "GR3D_PRJCTION",
                             "GR3D_INVERTX", "GR3D_INVERTY", "GR3D_CLEAR"}) {
        tk::CtrlCallback fn = nullptr;
        void* data = nullptr;
        tk::GetCtrlCallback(panel_, Ctrl(name), fn, data);
        EXPECT_NE(fn, nullptr) << name;
        // The callbacks find their map through the callback data, so the controls must carry the
        // address of this very map.
        EXPECT_EQ(data, &map_) << name;
    }
}

TEST_F(MapTest, ALoadedScanIsTheSurfaceOfBothGraphsWithItsRange) {
    Load(maptest::ExampleScan(Beam));
    for (const char* name : {"GR3D_GRPH", "GR3D_SRFCE"}) {
        const auto surface = Graph(name).plot(1);
        EXPECT_TRUE(surface.surface) << name;
        EXPECT_EQ(surface.x.size(), 21u);
        EXPECT_EQ(surface.y.size(), 5u);
        EXPECT_FLOAT_EQ(surface.x.front(), -10);
        EXPECT_FLOAT_EQ(surface.y.back(), 4);
    }
    EXPECT_EQ(map_.normalisation, accessories::Normalisation::Original);
    EXPECT_EQ(Text("GR3D_GRPH_MAXZ"), "1000.00");
}

TEST_F(MapTest, AFileShowsItsOwnSizesAndStepsAFinishedScanThoseItWasGiven) {
    auto shown = [&] {
        std::vector<double> values;
        for (const char* name : {"GR3D_SIZEX", "GR3D_SIZEY", "GR3D_STEPX", "GR3D_STEPY"}) {
            // The start value matches none of the expected ones, so a control that could not be
            // read shows up in the comparison.
            double value = -1;
            tk::GetCtrlVal(panel_, Ctrl(name), value);
            values.push_back(value);
        }
        return values;
    };
    // What the scan panel holds is not the file's: a file the operator loads
    // shows the header's sizes and the grid's steps.
    map_.scanSizes = [] { return accessories::ScanSizes{5, 2, 1.2, 0.7}; };
    Load(maptest::ScanText(7, 3, 150, 40, Beam));  // sizes 9 and 0.8 mm
    // Six intervals of 1.5 mm make 9, and two of 0.4 mm make 0.8, which is shown as 1. The scan
    // panel's 5, 2, 1.2 and 0.7 must not appear, although scanSizes is already set.
    EXPECT_EQ(shown(), (std::vector<double>{9, 1, 1.5, 0.4}));
    // A finished scan shows what the scan was given.
    const std::string path = WriteScan(maptest::ScanText(7, 5, 120, 70, Beam), "finished.txt");
    std::thread worker([&] { accessories::LoadScanIntoMap(map_, path); });
    // The join comes before any event is processed, so the worker must be able to hand over its
    // scan without waiting for the panel's thread.
    worker.join();
    tk::ProcessSystemEvents();
    // The first file had three points per line, so five prove that the second scan has replaced
    // it.
    ASSERT_EQ(map_.grid.nY(), 5);
    // The sizes tell the two sources apart: the file's own grid spans 6 x 1.2 = 7.2 mm and 4 x 0.7
    // = 2.8 mm, while the scan was given 5 and 2. The steps are the same either way.
    EXPECT_EQ(shown(), (std::vector<double>{5, 2, 1.2, 0.7}));
}

// Markers (-10: no reply, -100: outside the radius) are no light: they lie on
// the floor of the box and take its colour, and no measured value is cut off.
struct FloorCase {
    const char* name;
    // marker goes to the first grid value and measuredLowest to the last; the rest lies between 50
    // and 70. A marker of zero or more is an ordinary measurement.
    int marker, measuredLowest;
    // In the cases with a marker this is the lower of zero and measuredLowest: 40 gives 0, and -5
    // gives -5. Without a marker it is measuredLowest itself.
    double floor;
    // GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes
    // of the struct.
    friend void PrintTo(const FloorCase& c, std::ostream* os) { *os << c.name; }
};

class MapFloor : public MapTest, public ::testing::WithParamInterface<FloorCase> {};

TEST_P(MapFloor, MarkersLieOnTheFloorAndEveryMeasuredValueInsideTheBox) {
    const FloorCase c = GetParam();
    // A marker at line 0, point 0; the lowest measurement at line 20, point 4.
    Load(maptest::ExampleScan([&](int ix, int iy) {
        if (ix == 0 && iy == 0) return c.marker;
        return ix == 20 && iy == 4 ? c.measuredLowest : 50 + ix;
    }));
    for (const char* name : {"GR3D_GRPH", "GR3D_SRFCE"}) {
        RecordingGraph3D& g = Graph(name);
        const double zmin = g.axisMinimum(Graph3D::kZ), zmax = g.axisMaximum(Graph3D::kZ);
        EXPECT_DOUBLE_EQ(zmin, c.floor) << name;
        // The cuts are checked with the surface, because a curve that ran through a marker's raw
        // value would drop below the box.
        for (int plot = 1; plot <= 3; ++plot)
            for (float z : g.plot(plot).z) {
                EXPECT_GE(z, zmin) << name << " plot " << plot;
                EXPECT_LE(z, zmax) << name << " plot " << plot;
            }
        const auto surface = g.plot(1);
        ASSERT_EQ(surface.z.size(), 105u);
        // A negative marker is drawn at the floor; the 45 of the last case is kept as measured.
        EXPECT_FLOAT_EQ(surface.z[0], c.marker < 0 ? c.floor : c.marker) << name;
        EXPECT_FLOAT_EQ(surface.z[20 * 5 + 4], c.measuredLowest) << name;
        // The colour scale starts at the floor: a marker takes the lowest colour.
        EXPECT_DOUBLE_EQ(surface.mapValues.front(), c.floor) << name;
    }
    EXPECT_DOUBLE_EQ(Graph("GR3D_BARGRPH").plot(1).mapValues.front(), c.floor);
    // The expected text goes through the map's own formatter, so a floor of -5 and one of 0 are
    // compared in the form the panel shows.
    EXPECT_EQ(Text("GR3D_GRPH_MINZ"), accessories::mapint::TwoDecimals(c.floor));
    EXPECT_EQ(Text("GR3D_GRPH_MAXZ"), "70.00");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MapFloor,
    ::testing::Values(FloorCase{"NoReplyOnAFloorOfZero", -10, 40, 0},
                      FloorCase{"OutsideTheRadiusOnAFloorOfZero", -100, 40, 0},
                      FloorCase{"ANegativeMeasurementIsTheFloor", -100, -5, -5},
                      FloorCase{"NoMarkerTheLowestMeasurementIsTheFloor", 45, 40, 40}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MapTest, NormalisedMarkersStayOnTheFloor) {
    Load(maptest::ExampleScan([](int ix, int iy) { return ix == 3 && iy == 2 ? -10 : 100 + ix; }));
    accessories::MenuAction(map_, "GR3D_NIRMUL1");
    const auto surface = Graph("GR3D_GRPH").plot(1);
    EXPECT_FLOAT_EQ(surface.z[3 * 5 + 2], 0);
    EXPECT_DOUBLE_EQ(Graph("GR3D_GRPH").axisMinimum(Graph3D::kZ), 0);
    EXPECT_FLOAT_EQ(*std::max_element(surface.z.begin(), surface.z.end()), 1);
    EXPECT_EQ(Text("GR3D_GRPH_MINZ"), "0.00");
}

TEST_F(MapTest, DefaultCutsPassThroughTheFirstMaximum) {
    Load(maptest::ExampleScan(Beam));
    double x0 = 0, y0 = 0;
    tk::GetCtrlVal(panel_, Ctrl("GR3D_CONSTX"), x0);
    tk::GetCtrlVal(panel_, Ctrl("GR3D_CONSTY"), y0);
    EXPECT_DOUBLE_EQ(x0, 4);   // line 14 of -10 ... 10
    EXPECT_DOUBLE_EQ(y0, -2);  // point 1 of -4 ... 4
    // GR3D_YFIX holds Y fixed, so its curve runs along X and has one value per line (21);
    // GR3D_XFIX runs along Y and has one per point (5).
    const auto alongX = ProfileY("GR3D_YFIX");
    ASSERT_EQ(alongX.size(), 21u);
    EXPECT_DOUBLE_EQ(alongX[14], 1000);
    // Four lines from the peak: 1000 - 20 x 16 = 680.
    EXPECT_DOUBLE_EQ(alongX[10], Beam(10, 1));
    const auto alongY = ProfileY("GR3D_XFIX");
    ASSERT_EQ(alongY.size(), 5u);
    EXPECT_DOUBLE_EQ(alongY[3], Beam(14, 3));
    EXPECT_EQ(tk::GetCtrlAttrText(panel_, Ctrl("GR3D_YFIX"), tk::Attr::LabelText),
              "Constant Y=-2.00(mm) Angle=0.00");
    EXPECT_EQ(tk::GetCtrlAttrText(panel_, Ctrl("GR3D_XFIX"), tk::Attr::LabelText),
              "Constant X=4.00(mm) Angle=0.00");
    // The same cuts as curves on the 3D graphs: plot 2 along X, plot 3 along Y.
    const auto curve = Graph("GR3D_GRPH").plot(2);
    ASSERT_EQ(curve.z.size(), 21u);
    EXPECT_FLOAT_EQ(curve.y[0], -2);
    EXPECT_EQ(Graph("GR3D_SRFCE").plot(3).z.size(), 5u);
}

TEST_F(MapTest, CutsAtAngleZeroEqualTheStraightCuts) {
    Load(maptest::ExampleScan(Beam));
    const auto alongX = ProfileY("GR3D_YFIX");
    const auto alongY = ProfileY("GR3D_XFIX");
    EXPECT_EQ(accessories::DrawCuts(map_, accessories::Cuts::AtAngles), 1);
    // The comparison is exact: at angle zero, on a grid line, the interpolating path must return
    // the stored values without any rounding difference.
    EXPECT_EQ(ProfileY("GR3D_YFIX"), alongX);
    EXPECT_EQ(ProfileY("GR3D_XFIX"), alongY);
    EXPECT_TRUE(fe_->shown().empty());
}

TEST_F(MapTest, CutsBetweenGridLinesAreInterpolated) {
    Load(maptest::ExampleScan(Beam));
    SetDouble("GR3D_CONSTY", -1);  // half-way between -2 and 0
    SetDouble("GR3D_CONSTX", 4.5);
    EXPECT_EQ(accessories::DrawCuts(map_, accessories::Cuts::AtAngles), 1);
    const auto alongX = ProfileY("GR3D_YFIX");
    ASSERT_EQ(alongX.size(), 21u);
    // Beam(6, 1) is -280 and Beam(6, 2) is -330, so the cut must read -305 here.
    EXPECT_NEAR(alongX[6], (Beam(6, 1) + Beam(6, 2)) / 2.0, 1e-3);
    const auto alongY = ProfileY("GR3D_XFIX");
    ASSERT_EQ(alongY.size(), 5u);
    // Beam(14, 4) is 550 and Beam(15, 4) is 530, so the cut must read 540.
    EXPECT_NEAR(alongY[4], (Beam(14, 4) + Beam(15, 4)) / 2.0, 1e-3);
    EXPECT_EQ(tk::GetCtrlAttrText(panel_, Ctrl("GR3D_YFIX"), tk::Attr::LabelText),
              "Constant Y=-1.00(mm) Angle=0.00");
}

TEST_F(MapTest, ATiltedCutKeepsThePointsInsideTheGrid) {
    Load(maptest::ExampleScan(Beam));
    SetDouble("GR3D_CONSTY", 0);
    SetDouble("GR3D_ANGLEY", 45);  // y = x: inside -4 ... 4 for 9 of the 21 lines
    EXPECT_EQ(accessories::DrawCuts(map_, accessories::Cuts::AtAngles), 1);
    const auto curve = Graph("GR3D_GRPH").plot(2);
    ASSERT_EQ(curve.x.size(), 9u);
    // Both ends lie exactly on the border of the Y range, and they must survive the rounding of
    // the tangent. Losing them would leave seven points instead of nine.
    EXPECT_NEAR(curve.x.front(), -4, 1e-4);
    EXPECT_NEAR(curve.y.back(), 4, 1e-4);
    EXPECT_EQ(tk::GetCtrlAttrText(panel_, Ctrl("GR3D_YFIX"), tk::Attr::LabelText),
              "Constant Y=0.00(mm) Angle=45.00");
}

TEST_F(MapTest, AYAngleAbove85DoesNothing) {
    Load(maptest::ExampleScan(Beam));
    const auto before = Graph("GR3D_GRPH").calls().size();
    const auto alongY = ProfileY("GR3D_XFIX");
    SetDouble("GR3D_ANGLEY", 86);
    // The constant X moves from its default of 4 as well, so the comparison of the other profile
    // below would notice if that cut were still drawn.
    SetDouble("GR3D_CONSTX", 1);
    EXPECT_EQ(accessories::DrawCuts(map_, accessories::Cuts::AtAngles), -1);
    EXPECT_EQ(Graph("GR3D_GRPH").calls().size(), before);
    EXPECT_EQ(ProfileY("GR3D_XFIX"), alongY);
    EXPECT_TRUE(fe_->shown().empty());
}

TEST_F(MapTest, ASteepYAngleWarnsAndStillDrawsTheConstantXCut) {
    Load(maptest::ExampleScan(Beam));
    // The tangent of 80 degrees is about 5.67. Starting from the default Y of -2, only the lines
    // at 0 and 1 mm stay within -4 to 4, the latter at about 3.67.
    SetDouble("GR3D_ANGLEY", 80);  // too few lines cross the narrow Y range
    SetDouble("GR3D_CONSTX", 1);
    SetDouble("GR3D_ANGLEX", 89);  // few points, no message
    EXPECT_EQ(accessories::DrawCuts(map_, accessories::Cuts::AtAngles), 1);
    // Exactly one popup: the Y angle's warning. The X angle of 89 must not add a second.
    ASSERT_EQ(fe_->shown().size(), 1u);
    EXPECT_EQ(fe_->shown()[0].title, "Incorrect angle");
    EXPECT_EQ(fe_->shown()[0].text, "Angle to big");
    // The new constant and angle in the label show that the second cut was drawn after the
    // warning; the call also returned 1, not the -1 of a refused cut.
    EXPECT_EQ(tk::GetCtrlAttrText(panel_, Ctrl("GR3D_XFIX"), tk::Attr::LabelText),
              "Constant X=1.00(mm) Angle=89.00");
}

TEST_F(MapTest, ConstantsOutsideTheGridEndTheCut) {
    Load(maptest::ExampleScan(Beam));
    SetDouble("GR3D_CONSTY", 5);
    EXPECT_EQ(accessories::DrawCuts(map_, accessories::Cuts::AtAngles), -1);
    // Y goes back inside the grid, so the second refusal can only come from X, whose range ends at
    // -10.
    SetDouble("GR3D_CONSTY", 0);
    SetDouble("GR3D_CONSTX", -11);
    EXPECT_EQ(accessories::DrawCuts(map_, accessories::Cuts::AtAngles), -1);
    EXPECT_TRUE(fe_->shown().empty());
}

TEST_F(MapTest, ColourLevelsFromTheMenuPrompt) {
    Load(maptest::ExampleScan([](int ix, int) { return ix * 10; }));  // 0 ... 200
    Answer("3");
    // This item returns -1, whereas GR3D_AUTOSCAL returns its new state as 0 or 1.
    EXPECT_EQ(accessories::MenuAction(map_, "GR3D_NMCOLORS"), -1);
    ASSERT_FALSE(fe_->shown().empty());
    EXPECT_EQ(fe_->shown().back().title, "Colors");
    EXPECT_EQ(fe_->shown().back().text, "Get Number Colors(3-7)");
    for (const char* name : {"GR3D_GRPH", "GR3D_SRFCE", "GR3D_BARGRPH"}) {
        const auto plot = Graph(name).plot(1);
        // Three bands need four borders: 0, 66.7, 133.3 and 200. The comparison is exact, so the
        // expected values are written as quotients and not as rounded decimals.
        EXPECT_EQ(plot.mapValues, (std::vector<double>{0, 200.0 / 3, 400.0 / 3, 200})) << name;
        EXPECT_EQ(plot.mapColors, (std::vector<int>{0x9B0023, 0xE34933, 0x3349E3, 0x23009B}))
            << name;
        EXPECT_TRUE(plot.interpolate);
    }
    // The bar: two columns of the levels, highest first, seen from above.
    const auto bar = Graph("GR3D_BARGRPH").plot(1);
    EXPECT_EQ(bar.x, (std::vector<float>{0, 1}));
    // Two columns of four levels make eight values, stored column by column: indexes 0 to 3 are
    // the first column, from 200 down to 0.
    ASSERT_EQ(bar.z.size(), 8u);
    EXPECT_FLOAT_EQ(bar.z[0], 200);
    EXPECT_FLOAT_EQ(bar.z[3], 0);
    EXPECT_TRUE(bar.projectionsOnly);
    // Anything but one whole number from 3 to 7 is refused, and the levels stay.
    for (const char* answer : {"x", "3.5", "35", "8", ""}) {
        // The popups pile up over the loop, so each answer is measured against the count just
        // before it.
        const std::size_t shown = fe_->shown().size();
        Answer(answer);
        accessories::MenuAction(map_, "GR3D_NMCOLORS");
        EXPECT_EQ(Graph("GR3D_GRPH").plot(1).mapValues.size(), 4u) << answer;
        ASSERT_EQ(fe_->shown().size(), shown + 2) << answer;  // the prompt and the reason
        EXPECT_NE(fe_->shown().back().text.find("whole number from 3 to 7"), std::string::npos);
    }
    // Spaces around the number are accepted, and seven bands give eight borders.
    Answer(" 7 ");
    accessories::MenuAction(map_, "GR3D_NMCOLORS");
    EXPECT_EQ(Graph("GR3D_GRPH").plot(1).mapValues.size(), 8u);
}

TEST_F(MapTest, InterpolationToggles) {
    Load(maptest::ExampleScan(Beam));
    accessories::MenuAction(map_, "GR3D_INTR");
    // Interpolation is on after a load, so the first call switches it off and the second on again.
    // Between them the checks cover all three 3D graphs.
    EXPECT_FALSE(Graph("GR3D_GRPH").plot(1).interpolate);
    EXPECT_FALSE(Graph("GR3D_BARGRPH").plot(1).interpolate);
    accessories::MenuAction(map_, "GR3D_INTR");
    EXPECT_TRUE(Graph("GR3D_SRFCE").plot(1).interpolate);
}

TEST_F(MapTest, NormalisingTwiceStartsFromTheOriginalValues) {
    Load(maptest::ExampleScan(Beam));
    // The second pass must give the same values as the first. Dividing the already scaled -2.97 by
    // 1000 again would leave -0.00297 at index 0.
    for (int i = 0; i < 2; ++i) {
        accessories::MenuAction(map_, "GR3D_NIRMUL1");
        EXPECT_EQ(map_.normalisation, accessories::Normalisation::ToMaximum);
        const auto& z = map_.grid.z;
        EXPECT_FLOAT_EQ(*std::max_element(z.begin(), z.end()), 1);
        EXPECT_FLOAT_EQ(z[0], Beam(0, 0) / 1000.0f) << "pass " << i;
    }
    Answer("50");
    accessories::MenuAction(map_, "GR3D_NIRMUL2");
    EXPECT_EQ(fe_->shown().back().title, "Power");
    EXPECT_EQ(fe_->shown().back().text, "Irradiance at center [mW/cm2]");
    EXPECT_EQ(map_.normalisation, accessories::Normalisation::ToIrradiance);
    // Scaled from the original values although the map was already normalised: -2970 x 50 / 1000 =
    // -148.5.
    EXPECT_FLOAT_EQ(map_.grid.z[0], Beam(0, 0) * 50 / 1000.0f);
    EXPECT_EQ(map_.interpolationOff, 0);
    Answer("20,5");  // either decimal mark
    accessories::MenuAction(map_, "GR3D_NIRMUL3");
    EXPECT_FLOAT_EQ(*std::max_element(map_.grid.z.begin(), map_.grid.z.end()), 20.5);
    // GR3D_NIRMUL2 and GR3D_NIRMUL3 both scale the maximum to the entered power; what differs here
    // is that the latter also switches interpolation off.
    EXPECT_EQ(map_.interpolationOff, 1);
    EXPECT_EQ(Text("GR3D_GRPH_MAXZ"), "20.50");
    accessories::MenuAction(map_, "GR3D_ORGINAL");
    // The original values come back through background work, so they can be checked only after the
    // pool and the event loop have run.
    Settle();
    EXPECT_EQ(map_.normalisation, accessories::Normalisation::Original);
    EXPECT_FLOAT_EQ(*std::max_element(map_.grid.z.begin(), map_.grid.z.end()), 1000);
}

TEST_F(MapTest, ACancelledOrUnusablePowerLeavesTheValues) {
    Load(maptest::ExampleScan(Beam));
    const auto before = map_.grid.z;
    accessories::MenuAction(map_, "GR3D_NIRMUL2");  // no answer: cancelled
    EXPECT_EQ(map_.grid.z, before);
    // The prompt no longer cuts an answer short: the 21st character counts.
    for (const char* answer : {"0", "abc", "-5", "1,234.5", "2.5e1", "12345678901234567890x"}) {
        // Each answer has its own fault: zero, letters, a minus sign, both decimal marks, an
        // exponent, and a stray letter after twenty digits, which a cut at twenty characters would
        // have hidden.
        Answer(answer);
        accessories::MenuAction(map_, "GR3D_NIRMUL3");
        EXPECT_EQ(map_.grid.z, before) << answer;
    }
    EXPECT_EQ(map_.normalisation, accessories::Normalisation::Original);
}

TEST_F(MapTest, NormalisingWithoutAFileDoesNothing) {
    accessories::MenuAction(map_, "GR3D_NIRMUL1");
    // Nothing has been loaded since binding, so there is no maximum to divide by. The state must
    // stay NoData instead of claiming a normalised map.
    EXPECT_EQ(map_.normalisation, accessories::Normalisation::NoData);
    EXPECT_TRUE(fe_->shown().empty());
}

struct BadLoad {
    const char* name;
    // Empty means that no file is written at all and a path that does not exist is loaded.
    std::string text;
    // Put into GR3D_DEVIDE before the load. The case with 0 has a valid scan text, so the divider
    // alone is the reason for the refusal.
    int divider;
};

class MapBadFiles : public MapTest, public ::testing::WithParamInterface<BadLoad> {};

TEST_P(MapBadFiles, LeaveTheMapAsItWasWithAMessage) {
    Load(maptest::ExampleScan(Beam));
    const auto grid = map_.grid.z;
    // The number of recorded calls shows whether the graph was touched at all; a redraw of the old
    // surface would leave the grid equal but raise the count.
    const auto calls = Graph("GR3D_GRPH").calls().size();
    // Set only after the good load, so that the first scan is read with the panel's own divider.
    tk::SetCtrlVal(panel_, Ctrl("GR3D_DEVIDE"), GetParam().divider);
    const std::string path =
        GetParam().text.empty() ? "/nonexistent/scan.txt" : WriteScan(GetParam().text, "bad.txt");
    EXPECT_EQ(accessories::LoadFile(map_, path), -1);
    EXPECT_EQ(map_.grid.z, grid);
    EXPECT_EQ(Graph("GR3D_GRPH").calls().size(), calls);
    ASSERT_EQ(fe_->shown().size(), 1u);
    EXPECT_EQ(fe_->shown()[0].title, "Scan File");
}

INSTANTIATE_TEST_SUITE_P(Cases, MapBadFiles,
                         ::testing::Values(BadLoad{"StoppedScan", "0000,0000,0020,0008,3\r\n", 100},
                                           BadLoad{"NoPoints", "0021,0000,0020,0008,3\r\n", 100},
                                           BadLoad{"DividerZero", maptest::ExampleScan(Beam), 0},
                                           BadLoad{"Unreadable", "", 100}),
                         [](const auto& info) { return std::string(info.param.name); });

// Bad versions of a scan file: the map stays as it was, and the message names
// the file and the fault. An editor's byte-order mark is read past.
TEST_F(MapTest, BadVersionsOfAScanFileAreNamedWithTheirFault) {
    Load(maptest::ExampleScan(Beam));
    // A constant 7 cannot be mistaken for the beam, so it is plain from the grid whether a version
    // was taken or refused.
    const std::string good = maptest::ExampleScan([](int, int) { return 7; });
    std::string utf16 = "\xFF\xFE";
    // Little-endian UTF-16: the mark FF FE, then a zero byte after each ASCII character. The text
    // is therefore full of zero bytes, and the UTF-16 check has to come before the one for binary
    // data to give the right message.
    for (char c : good) utf16 += std::string{c, '\0'};
    std::string random(2048, '\0');
    unsigned seed = 7;
    // A fixed seed makes the bytes the same on each run, and the unsigned arithmetic wraps by
    // definition instead of overflowing.
    for (char& c : random) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    // Zero bytes are replaced, or the case would be reported as binary data and not reach the
    // check for a scan file.
    for (char& c : random) c = c == '\0' ? '\x80' : c;
    // Truncated, oversized and zero bytes are the good text with one change each, so the message
    // can only be about that change. The one accepted version stands last, so the refused ones are
    // all tried against the beam.
    const struct {
        const char* name;
        std::string content;
        const char* fault;  // nullptr: shown
    } cases[] = {
        {"truncated", good.substr(0, good.size() - 20),
         "The scan file ends before its grid is complete."},
        {"oversized", good + std::string(16 * 1024 * 1024, '\n'), "The file is larger than 16 MB."},
        {"zero bytes", good.substr(0, 30) + std::string(4, '\0') + good.substr(30),
         "The file holds binary data (zero bytes)."},
        {"random bytes", random, "The file is not a scan file."},
        {"UTF-16", utf16, "The file is UTF-16 text."},
        {"empty", "", "The file is not a scan file."},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + good, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fe_->clearShown();
        // Taken anew for each case, because an accepted version changes the grid that the next one
        // would be compared with.
        const auto grid = map_.grid.z;
        const std::string path = WriteScan(c.content, "bad.txt");
        EXPECT_EQ(accessories::LoadFile(map_, path), c.fault ? -1 : 1);
        if (!c.fault) {
            // Both scans have the same grid, so the old size still fits, and each value must have
            // become 7.
            EXPECT_EQ(map_.grid.z, std::vector<float>(grid.size(), 7));
            EXPECT_TRUE(fe_->shown().empty());
            continue;
        }
        EXPECT_EQ(map_.grid.z, grid);
        ASSERT_EQ(fe_->shown().size(), 1u);
        EXPECT_EQ(fe_->shown()[0].title, "Scan File");
        EXPECT_EQ(fe_->shown()[0].text, path + "\n" + c.fault);
    }
}

TEST_F(MapTest, AFailingGraphOperationShowsActiveXError) {
    // A graph without the cut plots refuses the curves.
    map_.mainGraph = std::make_shared<RecordingGraph3D>(1);
    // Load also expects LoadFile to return 1: a graph that refuses its curves is reported to the
    // operator but does not make the load fail.
    Load(maptest::ExampleScan(Beam));
    const auto titles = Titles();
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.front(), "ActiveX Error");
}

TEST_F(MapTest, AFinishedScanFromAWorkerBecomesTheMapsFile) {
    const std::string path = WriteScan(maptest::ExampleScan(Beam), "finished.txt");
    std::thread worker([&] { accessories::LoadScanIntoMap(map_, path); });
    worker.join();
    // Checked before any event is processed: the file is already the chosen one when the worker's
    // call returns. Reading chosen_ here is free of races because the thread has been joined.
    EXPECT_EQ(chosen_, std::vector<std::string>{path});
    // The panel and its graphs are looked at only after the event loop has had its turn on this
    // thread.
    tk::ProcessSystemEvents();
    EXPECT_EQ(map_.grid.nX(), 21);
    EXPECT_TRUE(Graph("GR3D_GRPH").plot(1).surface);
}

TEST_F(MapTest, StyleProjectionInversionAndClearFollowTheControls) {
    Load(maptest::ExampleScan(Beam));
    tk::OperatorSetIndex(panel_, Ctrl("GR3D_CNGSTYL"), 7);  // "Contours"
    // The ring counts from 0 and the graph's styles from 1, so index 7 is style 8.
    EXPECT_EQ(Graph("GR3D_GRPH").plot(1).style, 8);

    tk::OperatorSetValue(panel_, Ctrl("GR3D_PRJCTION"), 1LL);
    double latitude = -1, longitude = -1;
    Graph("GR3D_GRPH").view(latitude, longitude);
    // The projection is a view from above: the camera moves, only the projections are drawn and
    // the contours get labels. Unticking has to take back the camera as well as the plot's
    // settings.
    EXPECT_EQ(latitude, 0);
    EXPECT_EQ(longitude, 90);
    EXPECT_TRUE(Graph("GR3D_GRPH").plot(1).projectionsOnly);
    EXPECT_TRUE(Graph("GR3D_GRPH").plot(1).contourLabels);
    tk::OperatorSetValue(panel_, Ctrl("GR3D_PRJCTION"), 0LL);
    Graph("GR3D_GRPH").view(latitude, longitude);
    EXPECT_EQ(latitude, 45);
    EXPECT_FALSE(Graph("GR3D_GRPH").plot(1).xyProjection);

    // A ticked box inverts its axis on both graphs, and only that axis.
    tk::OperatorSetValue(panel_, Ctrl("GR3D_INVERTX"), 1LL);
    EXPECT_TRUE(Graph("GR3D_GRPH").axisInverted(Graph3D::kX));
    EXPECT_TRUE(Graph("GR3D_SRFCE").axisInverted(Graph3D::kX));
    EXPECT_FALSE(Graph("GR3D_GRPH").axisInverted(Graph3D::kY));
    tk::OperatorSetValue(panel_, Ctrl("GR3D_INVERTY"), 1LL);
    EXPECT_TRUE(Graph("GR3D_SRFCE").axisInverted(Graph3D::kY));
    tk::OperatorSetValue(panel_, Ctrl("GR3D_INVERTX"), 0LL);
    EXPECT_FALSE(Graph("GR3D_GRPH").axisInverted(Graph3D::kX));
    EXPECT_TRUE(Graph("GR3D_GRPH").axisInverted(Graph3D::kY));
    // Bound again, the graphs take the boxes as they are.
    accessories::BindMapPanel(map_, panel_);
    EXPECT_FALSE(Graph("GR3D_SRFCE").axisInverted(Graph3D::kX));
    EXPECT_TRUE(Graph("GR3D_SRFCE").axisInverted(Graph3D::kY));

    tk::OperatorCommit(panel_, Ctrl("GR3D_CLEAR"));
    EXPECT_TRUE(Graph("GR3D_GRPH").plot(1).z.empty());
    EXPECT_TRUE(Graph("GR3D_SRFCE").plot(1).z.empty());
}

TEST_F(MapTest, AddFileLoadsTheFirstChosenFile) {
    const std::string path = WriteScan(maptest::ExampleScan(Beam));
    // Needed before the button is pressed: the choose hook reports a cancelled dialog while the
    // list is empty.
    chosen_ = {path};
    tk::OperatorCommit(panel_, Ctrl("GR3D_BRWSE"));
    Settle();
    EXPECT_EQ(map_.grid.nY(), 5);
}

TEST_F(MapTest, AutoScaleSwitchesAllFourProfileAxesTogether) {
    Load(maptest::ExampleScan(Beam));
    // The call returns the new state, 1 for automatic scaling. The test does not assume which
    // state comes first, only that two calls give different ones and that the axes match the
    // second.
    const int first = accessories::MenuAction(map_, "GR3D_AUTOSCAL");
    const int second = accessories::MenuAction(map_, "GR3D_AUTOSCAL");
    EXPECT_NE(first, second);
    EXPECT_TRUE((first == 0 || first == 1) && (second == 0 || second == 1));
    for (const char* graph : {"GR3D_XFIX", "GR3D_YFIX"})
        for (tk::Axis axis : {tk::Axis::X, tk::Axis::Y}) {
            int mode = -1;
            double min = 0, max = 0;
            tk::GetAxisScalingMode(panel_, Ctrl(graph), axis, mode, min, max);
            EXPECT_EQ(mode, second == 1 ? tk::kAutoScale : tk::kManual) << graph;
        }
}

TEST_F(MapTest, TheBackgroundTurnsBetweenWhiteAndBlack) {
    Load(maptest::ExampleScan(Beam));
    const int graph = Ctrl("GR3D_YFIX");
    EXPECT_EQ(tk::GetCtrlAttrInt(panel_, graph, tk::Attr::BackColor), 0xFFFFFF);
    accessories::MenuAction(map_, "GR3D_BCKGRND");
    EXPECT_EQ(tk::GetCtrlAttrInt(panel_, graph, tk::Attr::BackColor), 0x000000);
    EXPECT_EQ(tk::GetCtrlAttrInt(panel_, Ctrl("GR3D_XFIX"), tk::Attr::BackColor), 0x000000);
    // The curve stays visible on the dark area.
    tk::AttrValue colour;
    // The colour is read from the plot itself, since the checks above cover only the area behind
    // it. A curve that kept a dark colour would vanish on black.
    tk::GetPlotAttribute(panel_, graph, tk::GraphPlots(panel_, graph).front(), tk::PlotAttr::Color,
                         colour);
    EXPECT_EQ(std::get<long long>(colour), 0xFFFFFF);
    accessories::MenuAction(map_, "GR3D_BCKGRND");
    EXPECT_EQ(tk::GetCtrlAttrInt(panel_, graph, tk::Attr::BackColor), 0xFFFFFF);
}

}  // namespace
