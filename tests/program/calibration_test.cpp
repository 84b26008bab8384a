// The photosensor calibration dialog of the stabilised controller, opened from
// its menu and run to the end against the simulated device.
#include "whole_program.h"

namespace programtest {
namespace {

class CalibrationTest : public WholeProgramTest {
  protected:
    void SetUp() override {
        StartSimulator("korvalis", {"--calibration-ms", "1500"});
        WriteConfig("[Section]\nKey=KORVALIS.uir\nMenu=MENUDOVRA.UIR\nCOM_Port=9");
    }

    static int PanelOf(const std::string& definition) {
        for (int p : tk::TopLevelPanels()) {
            const auto state = tk::SnapshotPanel(p);
            if (state && state->definition == definition) return p;
        }
        return 0;
    }
};

TEST_F(CalibrationTest, RunsFromStartToTheFinishedMessageAndTheCloseButton) {
    Start();
    ASSERT_TRUE(WaitFor([&] { return program_->Status() == "Connected"; }));
    const int item = MenuItem("LOAD0_CalibrationLED");
    ASSERT_GT(item, 0);
    tk::OperatorMenuItem(tk::GetPanelMenuBar(program_->panel()), item);
    int dialog = 0;
    ASSERT_TRUE(WaitFor([&] { return (dialog = PanelOf("CALIBRATIONLED.UIR")) > 0; }));
    const int start = tk::GetCtrlByName(dialog, "9_SEND_CALIBRATION");
    const int close = tk::GetCtrlByName(dialog, "EXIT_PAGE");
    ASSERT_GT(start, 0);
    const auto shown = [&](int control) {
        return tk::GetCtrlAttrInt(dialog, control, tk::Attr::Visible) == 1;
    };

    tk::OperatorSetValue(dialog, start, 1LL);
    ASSERT_TRUE(WaitFor([&] { return sim_->Got("K:1,7,1"); }));
    // While the device calibrates, the button says so.
    EXPECT_EQ(tk::GetCtrlAttrText(dialog, start, tk::Attr::OnText), "In Working....");
    int value = 0;
    tk::GetCtrlVal(dialog, start, value);
    EXPECT_EQ(value, 1);

    // The device's "calibration finished" state: the message, the start
    // button gone and the close button shown.
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const auto& p : program_->frontEnd().shown())
                if (p.text == "Calibration Finished") return true;
            return false;
        },
        std::chrono::seconds(10)));
    EXPECT_TRUE(shown(close));
    EXPECT_FALSE(shown(start));
    const auto sent = sim_->Sent();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "B2,1"), sent.end());

    tk::OperatorCommit(dialog, close);
    EXPECT_TRUE(WaitFor([&] { return PanelOf("CALIBRATIONLED.UIR") == 0; }));
}

}  // namespace
}  // namespace programtest
