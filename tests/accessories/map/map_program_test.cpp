// The map in the whole program: GRAPH3DUI.UIR as the start panel with the
// scan panel's menu bar, bound by the engine and wired by the composition
// root, against qnl-devsim.
#include <fstream>

#include "tests/accessories/map/scan_text.h"
#include "tests/program/whole_program.h"

namespace {

class MapProgramTest : public programtest::WholeProgramTest {
  protected:
    void SetUp() override {
        StartSimulator("dinamic");
        WriteConfig("[Section]\nKey=GRAPH3DUI.UIR\nMenu=SCANFILE.UIR\nCOM_Port=9");
    }

    std::string Shown(const char* name) {
        std::string text;
        tk::GetCtrlVal(program_->panel(), Ctrl(name), text);
        return text;
    }

    bool Shows(const char* name, const std::string& text) {
        return programtest::WaitFor([&] { return Shown(name) == text; });
    }
};

TEST_F(MapProgramTest, AddFileShowsTheScanAndTheViewMenuNormalisesIt) {
    const std::string scan = (dir_ / "beam.txt").string();
    std::ofstream(scan, std::ios::binary)
        << maptest::ExampleScan([](int ix, int iy) { return 400 + 30 * ix + 10 * iy; });
    Start();
    ASSERT_TRUE(programtest::WaitFor([&] { return program_->Status() == "Connected"; }));
    program_->frontEnd().setResponder([&](const tk::PopupRequest& r, tk::PopupAnswer& a) {
        if (r.kind != tk::PopupRequest::MultiFileSelect) return false;
        a.result = tk::kExistingFileSelected;
        a.files = {scan};
        return true;
    });
    tk::OperatorCommit(program_->panel(), Ctrl("GR3D_BRWSE"));
    ASSERT_TRUE(Shows("GR3D_GRPH_MAXZ", "1040.00")) << Shown("GR3D_GRPH_MAXZ");
    EXPECT_EQ(Shown("GR3D_GRPH_MINZ"), "400.00");
    // The profiles are cut after the surface is shown, on a later turn of the loop.
    auto profileLabel = [&] {
        return tk::GetCtrlAttrText(program_->panel(), Ctrl("GR3D_YFIX"), tk::Attr::LabelText);
    };
    EXPECT_TRUE(programtest::WaitFor([&] {
        return profileLabel() == "Constant Y=4.00(mm) Angle=0.00";
    })) << profileLabel();

    tk::OperatorMenuItem(tk::GetPanelMenuBar(program_->panel()), MenuItem("GR3D_NIRMUL1"));
    EXPECT_TRUE(Shows("GR3D_GRPH_MAXZ", "1.00")) << Shown("GR3D_GRPH_MAXZ");

    // "Change AutoScal" ticks its item when the profiles scale automatically.
    const int autoScale = MenuItem("GR3D_AUTOSCAL");
    const int bar = tk::GetPanelMenuBar(program_->panel());
    tk::OperatorMenuItem(bar, autoScale);
    ASSERT_TRUE(programtest::WaitFor([&] { return !tk::GetMenuItemChecked(bar, autoScale); }));
    tk::OperatorMenuItem(bar, autoScale);
    EXPECT_TRUE(programtest::WaitFor([&] { return tk::GetMenuItemChecked(bar, autoScale); }));
}

}  // namespace
