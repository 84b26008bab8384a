// The whole program on the DINAMIC_LEDS_WHELL product against qnl-devsim,
// with the stand-in wheel beside it: the operator chooses a slot, the wheel
// turns there, quitting closes it, and the next start reads the slot back.
#include <stdlib.h>

#include <fstream>

#include "accessories/filter_wheel_api.h"
#include "accessories/library_loader.h"
#include "tests/program/whole_program.h"

namespace programtest {
namespace {

class WheelProgramTest : public WholeProgramTest {
  protected:
    void SetUp() override {
        StartSimulator("dinamic", {"--leds", "2"});
        WriteConfig("[Section]\nKey=DINAMIC_LEDS_WHELL.uir\nMenu=DEFAULTMENU.UIR\nCOM_Port=9");
        log_ = (dir_ / "wheel.log").string();
        setenv("QNL_WHEEL_LOG", log_.c_str(), 1);
        setenv("QNL_WHEEL_MOVE_MS", "50", 1);
        unsetenv("QNL_WHEEL_STANDIN");
        unsetenv("QNL_WHEEL_SLOT");
        // The wheel stays powered between the program's runs, as a real one
        // does: this handle keeps the library, and so the wheel's place, loaded.
        wheel_ = accessories::LoadedLibrary::LoadFromProgramFolder("EFW_filter",
                                                                   accessories::kWheelEntryNames);
        ASSERT_TRUE(wheel_);
    }
    void TearDown() override {
        WholeProgramTest::TearDown();
        wheel_.reset();
        for (const char* v : {"QNL_WHEEL_LOG", "QNL_WHEEL_MOVE_MS"}) unsetenv(v);
    }

    // Starts the program and waits for the LED rows, the binding that follows
    // them, and one wheel sub-panel with its slots.
    void StartWithWheel() {
        Start();
        ASSERT_TRUE(WaitFor([&] { return Ctrl("P_F_INW_1") > 0 && sim_->Got("V:1"); }));
        ASSERT_TRUE(WaitFor([&] {
            sub_ = 0;
            int found = 0;
            for (int child : tk::ChildPanels(program_->panel())) {
                const int radio = tk::GetCtrlByName(child, "WLL_RADIO");
                if (radio <= 0 || tk::GetNumListItems(child, radio) != 5) continue;
                sub_ = child;
                radio_ = radio;
                ++found;
            }
            return found == 1;
        }));
    }
    int Slot() const {
        int value = -1;
        tk::GetCtrlVal(sub_, radio_, value);
        return value;
    }
    bool Called(const std::string& call) const {
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);)
            if (line == call) return true;
        return false;
    }
    // Where the stand-in wheel stands, once it has stopped; -1 while it turns.
    int WheelAt() const {
        auto get = reinterpret_cast<EfwGetPositionFn>(wheel_->Entry(5));
        int slot = -1;
        return get(7, &slot) == accessories::kWheelOk ? slot : -1;
    }

    std::string log_;
    std::unique_ptr<accessories::LoadedLibrary> wheel_;
    int sub_ = 0, radio_ = 0;
};

TEST_F(WheelProgramTest, ChoosingSlot3TurnsTheWheelAndTheNextStartReadsItBack) {
    StartWithWheel();
    // The stand-in wheel starts at slot 0.
    EXPECT_EQ(tk::GetCtrlIndex(sub_, radio_), 0);
    tk::OperatorSetIndex(sub_, radio_, 3);
    EXPECT_TRUE(WaitFor([&] { return Called("EFWSetPosition 7 3"); }));
    EXPECT_TRUE(WaitFor([&] { return WheelAt() == 3; }));

    program_->Close();
    EXPECT_TRUE(Called("EFWClose 7"));
    // The light source was darkened as well: the wheel's close did not end the sequence.
    const auto lines = sim_->Received();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "I:"), lines.end());

    StopProgram();
    StartWithWheel();
    EXPECT_TRUE(WaitFor([&] { return Slot() == 3; }));
    EXPECT_EQ(tk::GetCtrlIndex(sub_, radio_), 3);
}

}  // namespace
}  // namespace programtest
