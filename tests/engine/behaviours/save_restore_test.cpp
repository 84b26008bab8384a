// Panel state in the configuration file: section "SAVE", the configuration
// panels' product and port choice, the command recording and the power
// resolution switch.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "behaviours_fixture.h"
#include "core/helpers.h"

namespace {

using behaviourstest::BehavioursTest;

// The slides run to 4095, so saved powers go in and out unscaled. The defaults other than 0 make
// an untouched control easy to tell from one that was written.
constexpr char kProduct[] =
    R"({"id": 1, "name": "Y_S_INR", "kind": "string", "type": "text", "default": "a"},
       {"id": 2, "name": "P_F_INW_0", "kind": "slide", "type": "float", "max": 4095},
       {"id": 3, "name": "P_F_INW_1", "kind": "slide", "type": "float", "max": 4095},
       {"id": 4, "name": "N_D_INN", "kind": "numeric", "type": "int", "default": 7},
       {"id": 5, "name": "X_D_OUO_1", "kind": "numeric", "type": "int", "default": 3})";

// Number and Text read a control by name in the type its value has; Product loads and binds a new
// copy of the panel at each call, so its controls start at their defaults.
class SaveRestoreTest : public BehavioursTest {
  protected:
    int Product() {
        AddDefinition("PRODUCT.uir", kProduct);
        return Bind("PRODUCT.uir");
    }
    double Number(int panel, const std::string& name) {
        double v = 0;
        tk::GetCtrlVal(panel, Id(panel, name), v);
        return v;
    }
    std::string Text(int panel, const std::string& name) {
        std::string v;
        tk::GetCtrlVal(panel, Id(panel, name), v);
        return v;
    }
};

TEST_F(SaveRestoreTest, RestoreAtBindingWritesTheSavedValues) {
    WriteConfig(
        "[SAVE]\r\nY_S_INR=1\r\nP_F_INW_0=1000\r\nN_D_INN=abc\r\nQ_D_INN=5\r\n"
        "X_D_OUO_1=9\r\nZZ=4\r\n");
    const int panel = Product();
    // Q_D_INN and ZZ have no control on this panel and must be passed over without stopping the
    // keys around them.
    engine::RestoreThenSendOne(context_.mainBinding, 0);
    EXPECT_EQ(Text(panel, "Y_S_INR"), "1");
    EXPECT_EQ(Number(panel, "P_F_INW_0"), 1000.0);
    // The section has no key for this slide, so it stays where the panel put it.
    EXPECT_EQ(Number(panel, "P_F_INW_1"), 0.0);
    // A value that is no number for a numeric control leaves it alone.
    EXPECT_EQ(Number(panel, "N_D_INN"), 7.0);
    // Any named control of kind D, F or S is restored, IN or not.
    EXPECT_EQ(Number(panel, "X_D_OUO_1"), 9.0);
}

// The port chosen again, or a device back after an unplug, binds the panel
// again: what the operator set since the start stays, the saved value of the
// last start does not come back over it.
TEST_F(SaveRestoreTest, ARebindKeepsWhatTheOperatorSetSinceTheStart) {
    WriteConfig("[SAVE]\r\nP_F_INW_0=1000\r\n");
    const int panel = Product();
    engine::Binding& main = context_.mainBinding;
    engine::RestoreThenSendOne(main, 0);
    ASSERT_EQ(Number(panel, "P_F_INW_0"), 1000.0);
    // Differs from the saved 1000, so a restore over it would show.
    tk::SetCtrlVal(panel, Id(panel, "P_F_INW_0"), 2088.0);
    // The same panel is bound again without being loaded, and this must not bring the 1000 back.
    engine::BindPanel(main, panel);
    EXPECT_EQ(Number(panel, "P_F_INW_0"), 2088.0);
    // A panel loaded anew starts from the saved state again.
    const int again = Product();
    engine::RestoreThenSendOne(main, 0);
    EXPECT_EQ(Number(again, "P_F_INW_0"), 1000.0);
}

TEST_F(SaveRestoreTest, SaveAtQuitWritesOnlyInControlsAndKeepsTheRest) {
    WriteConfig("[SAVE]\r\nY_S_INR=1\r\nP_F_INW_0=1000\r\nQ_D_INN=5\r\nX_D_OUO_1=9\r\n");
    const int panel = Product();
    tk::SetCtrlVal(panel, Id(panel, "Y_S_INR"), "xyz");
    tk::SetCtrlVal(panel, Id(panel, "P_F_INW_0"), 1234.0);
    // The control shows 42, but its name has no IN part, so the 9 in the file has to survive the
    // save.
    tk::SetCtrlVal(panel, Id(panel, "X_D_OUO_1"), 42);
    EXPECT_EQ(engine::SaveState(context_), 1);
    EXPECT_EQ(Ini("SAVE", "Y_S_INR"), "xyz");
    // Written as a whole number, without decimals.
    EXPECT_EQ(Ini("SAVE", "P_F_INW_0"), "1234");
    // There is no control for this key on the panel; saving must not drop it.
    EXPECT_EQ(Ini("SAVE", "Q_D_INN"), "5");
    EXPECT_EQ(Ini("SAVE", "X_D_OUO_1"), "9");
    // Only keys already present are written.
    EXPECT_EQ(Ini("SAVE", "P_F_INW_1"), "<none>");
}

// The section holds device units; a percent slide must come back where the
// operator left it, not at the device's number read as percent.
TEST_F(SaveRestoreTest, ScaledPowersComeBackInTheirControlsUnits) {
    // The zeros only put the keys there, since saving writes no key that is missing.
    WriteConfig("[SAVE]\r\nP_F_INW_0=0\r\nI_D_INW_0=0\r\nN_D_INN=0\r\n");
    AddDefinition("PERCENT.uir",
                  R"({"id": 1, "name": "P_F_INW_0", "kind": "slide", "type": "float", "max": 100},
                     {"id": 2, "name": "I_D_INW_0", "kind": "numeric", "type": "int", "max": 100},
                     {"id": 3, "name": "N_D_INN", "kind": "numeric", "type": "int"})");
    int panel = Bind("PERCENT.uir");
    tk::SetCtrlVal(panel, Id(panel, "P_F_INW_0"), 50.0);
    tk::SetCtrlVal(panel, Id(panel, "I_D_INW_0"), 50);
    tk::SetCtrlVal(panel, Id(panel, "N_D_INN"), 77);
    engine::SaveState(context_);
    EXPECT_EQ(Ini("SAVE", "P_F_INW_0"), "2048");
    EXPECT_EQ(Ini("SAVE", "I_D_INW_0"), "511");
    EXPECT_EQ(Ini("SAVE", "N_D_INN"), "77");

    // Loads the panel anew, so the 50, 50 and 77 below can only come from the file.
    panel = Bind("PERCENT.uir");
    engine::RestoreThenSendOne(context_.mainBinding, 0);
    EXPECT_NEAR(Number(panel, "P_F_INW_0"), 50.0, 0.05);
    EXPECT_EQ(Number(panel, "I_D_INW_0"), 50.0);
    EXPECT_EQ(Number(panel, "N_D_INN"), 77.0);
}

// A saved value edited by hand, or written by something else, that is no
// finite number leaves the control as the panel had it: it would otherwise
// reach the device on the next send.
TEST_F(SaveRestoreTest, ASavedValueThatIsNoFiniteNumberLeavesTheControlAlone) {
    // 1e999 is too large for a double and becomes infinity. 0x1p3 is finite, but strtod reads it
    // as 8, so taking whatever strtod accepts would change the controls.
    for (const char* bad : {"nan", "-nan", "inf", "-inf", "1e999", "infinity", "0x1p3"}) {
        WriteConfig(std::string("[SAVE]\r\nP_F_INW_0=") + bad + "\r\nI_D_INW_0=" + bad +
                    "\r\nN_D_INN=" + bad + "\r\n");
        AddDefinition("PERCENT.uir",
                      R"({"id": 1, "name": "P_F_INW_0", "kind": "slide", "type": "float",
                          "max": 100, "default": 25},
                         {"id": 2, "name": "I_D_INW_0", "kind": "numeric", "type": "int",
                          "max": 100, "default": 30},
                         {"id": 3, "name": "N_D_INN", "kind": "numeric", "type": "int",
                          "default": 7})");
        const int panel = Bind("PERCENT.uir");
        engine::RestoreThenSendOne(context_.mainBinding, 0);
        // The defaults 25, 30 and 7 are neither 0 nor 8, so a bad value turned into 0 is caught as
        // well as one taken over.
        EXPECT_EQ(Number(panel, "P_F_INW_0"), 25.0) << bad;
        EXPECT_EQ(Number(panel, "I_D_INW_0"), 30.0) << bad;
        EXPECT_EQ(Number(panel, "N_D_INN"), 7.0) << bad;
    }
}

TEST_F(SaveRestoreTest, SaveLoadStoresProductAndOpenPortAndRestarts) {
    struct Case {
        int sensor;
        const char* key;
    };
    // The choice in V_D_OUO_2 decides which panel file is stored as the product.
    for (const Case& c : {Case{0, "DINAMIC_LEDS.uir"}, Case{1, "MARVOTH-02-USB.uir"}}) {
        WriteConfig("[Section]\r\nKey=GetProduct.uir\r\n");
        fe_->clearShown();
        const int panel = Load("GETPRODUCT.UIR");
        engine::BindSecondaryPanel(context_, nullptr, panel);
        EXPECT_EQ(context_.otherBinding.pending.load(), 1);
        tk::SetCtrlVal(panel, Id(panel, "V_D_OUO_2"), c.sensor);
        // Launches are compared with the count before the press, because both rounds use the same
        // fe_.
        const auto before = fe_->launched().size();
        tk::CallCtrlCallback(panel, Id(panel, "SAVE_LOAD"), tk::EVENT_COMMIT, 0, 0);
        EXPECT_EQ(Ini("Section", "Key"), c.key);
        // The file written above has no COM_Port, so the 9 is put there by the button, from the
        // port that is open.
        EXPECT_EQ(Ini("Section", "COM_Port"), "9");
        // The new instance starts only once this one has let go of the port.
        EXPECT_EQ(fe_->launched().size(), before);
        // The button only leaves a request for the restart; this call carries it out.
        engine::LaunchRequestedRestart(context_);
        EXPECT_EQ(fe_->launched().size(), before + 1);
        // Unbinding comes first, so the second binding does not go on pointing to a panel that is
        // gone.
        engine::UnbindSecondaryPanel(context_);
        tk::DiscardPanel(panel);
    }
}

TEST_F(SaveRestoreTest, SaveLoad2StoresTheChosenPortOnlyWhenOneIsChosen) {
    struct Case {
        const char* item;
        const char* stored;
    };
    // COM7 is stored as its bare number 7. With the refresh entry chosen, the 3 already in the
    // file has to stay.
    for (const Case& c : {Case{"COM7", "7"}, Case{"Select Port / Refresh", "3"}}) {
        WriteConfig("[Section]\r\nCOM_Port=3\r\n");
        const int panel = Load("GETPRODUCTIN.UIR");
        engine::BindSecondaryPanel(context_, nullptr, panel);
        const int ring = Id(panel, "COM_POWER");
        // Replaces whatever the ring holds by two known entries, so the index chosen below does
        // not depend on the machine's ports.
        tk::ClearListCtrl(panel, ring);
        tk::InsertListItem(panel, ring, -1, "Select Port / Refresh", tk::Value(std::string("")));
        tk::InsertListItem(panel, ring, -1, "COM7", tk::Value(std::string("COM7")));
        // COM7 is the label that starts with C and stands at index 1; the refresh entry is at 0.
        tk::SetCtrlIndex(panel, ring, c.item[0] == 'C' ? 1 : 0);
        tk::CallCtrlCallback(panel, Id(panel, "SAVE2_LOAD"), tk::EVENT_COMMIT, 0, 0);
        EXPECT_EQ(Ini("Section", "COM_Port"), c.stored) << c.item;
        // The product is stored in both cases, even when no port is chosen.
        EXPECT_EQ(Ini("Section", "Key"), "DINAMIC_LEDS.uir");
        engine::UnbindSecondaryPanel(context_);
        tk::DiscardPanel(panel);
    }
}

// The configuration dialog's port ring lists the ports again when "Refresh"
// is chosen, and leaves the list alone when a port is.
TEST_F(SaveRestoreTest, ChoosingRefreshListsThePortsAgain) {
    std::vector<std::string> ports;
    // The hook reads `ports` at each listing, so the test can change the machine's ports while the
    // panel is open.
    chooser_.services.listPorts = [&] { return ports; };
    const int panel = Load("GETPRODUCTIN.UIR");
    engine::BindSecondaryPanel(context_, nullptr, panel);
    const int ring = Id(panel, "COM_POWER");
    // Reads the ring anew at each call, so it can be compared before and after a commit.
    const auto labels = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < tk::GetNumListItems(panel, ring); ++i) {
            std::string label;
            tk::GetLabelFromIndex(panel, ring, i, label);
            out.push_back(label);
        }
        return out;
    };
    tk::ClearListCtrl(panel, ring);
    tk::InsertListItem(panel, ring, -1, "Select Port / Refresh", tk::Value(std::string("")));
    tk::InsertListItem(panel, ring, -1, "COM4", tk::Value(std::string("COM4")));
    // COM9 appears only after the ring was filled, so it can get in only through a new listing.
    ports = {"COM4", "COM9"};
    tk::SetCtrlIndex(panel, ring, 1);
    tk::CallCtrlCallback(panel, ring, tk::EVENT_COMMIT, 0, 0);
    EXPECT_EQ(labels().size(), 2u);  // a port was chosen: the list stays
    tk::SetCtrlIndex(panel, ring, 0);
    tk::CallCtrlCallback(panel, ring, tk::EVENT_COMMIT, 0, 0);
    // The refresh entry stays first and COM4 is not doubled: the list is rebuilt, not added to.
    EXPECT_EQ(labels(), (std::vector<std::string>{"Select Port / Refresh", "COM4", "COM9"}));
    engine::UnbindSecondaryPanel(context_);
}

// Puts a real file behind the log's appendLine and notes the path of every line, so the tests can
// read the file and count the lines that went through the hook.
class RecordingTest : public SaveRestoreTest {
  protected:
    void SetUp() override {
        // The base comes first, because it sets up the engine and its hooks; the hook replaced
        // here has to be the last one in.
        SaveRestoreTest::SetUp();
        context_.neighbours.log.appendLine = [this](const std::string& line,
                                                    const std::string& path, bool) {
            // An ofstream creates the file but not its folder. If the folder were not made
            // beforehand, nothing would be written and the header check would fail.
            std::ofstream(path, std::ios::app) << line << "\n";
            headers_.push_back(path);
        };
    }
    // The day as a running number in local time, the unit in which the file keeps TIME.
    static int Today() { return core::LocalDayNumber(tk::CurrentDateTime()); }
    std::vector<std::string> headers_;
};

TEST_F(RecordingTest, SwitchedOnRecordsForThreeDaysIntoADataFolderItCreates) {
    WriteConfig("[DEBUG]\r\nWRITE_IN=1\r\nTIME=0\r\n");
    ASSERT_FALSE(std::filesystem::exists(dir_ / "data"));
    engine::UpdateCommandLog(context_.mainBinding);
    // Today counts as the first of the three days: on day 100 the last one is 102. TIME=0 says
    // that no last day is set yet.
    const int t = Today() + 2;
    EXPECT_EQ(Ini("DEBUG", "TIME"), std::to_string(t));
    EXPECT_EQ(context_.commandLogMode.load(), engine::CommandLog::Stamped);
    // The file is named after the last day, not the first, so all three days go into one file.
    const std::string path = (dir_ / "data").string() + "/" + std::to_string(t) + "d.csv";
    ASSERT_TRUE(engine::CommandLogPath(context_));
    EXPECT_EQ(*engine::CommandLogPath(context_), path);
    ASSERT_EQ(headers_, std::vector<std::string>{path});
    std::ifstream in(path);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "*****Begin Run****");

    // A second binding on the same day goes on recording without a new header.
    engine::UpdateCommandLog(context_.mainBinding);
    // TIME now holds a day that has not passed, so neither a new period nor a new header is
    // started.
    EXPECT_EQ(headers_.size(), 1u);
    EXPECT_EQ(context_.commandLogMode.load(), engine::CommandLog::Stamped);
}

TEST_F(RecordingTest, ExpiresAfterItsLastDay) {
    struct Case {
        int offset;  // stored day relative to today
        bool recording;
    };
    // The stored day itself still records; the day after it is the first one without.
    for (const Case& c : {Case{0, true}, Case{-1, false}, Case{-3, false}}) {
        WriteConfig("[DEBUG]\r\nWRITE_IN=1\r\nTIME=" + std::to_string(Today() + c.offset) + "\r\n");
        // The round before may have left Stamped, which would hide a recording that did not start.
        context_.commandLogMode.store(engine::CommandLog::Off);
        engine::UpdateCommandLog(context_.mainBinding);
        EXPECT_EQ(context_.commandLogMode.load(),
                  c.recording ? engine::CommandLog::Stamped : engine::CommandLog::Off)
            << c.offset;
        // An expired recording switches itself off in the file and clears TIME, so switching it on
        // again starts a full period instead of meeting the old day.
        EXPECT_EQ(Ini("DEBUG", "WRITE_IN"), c.recording ? "1" : "0");
        if (!c.recording) {
            EXPECT_EQ(Ini("DEBUG", "TIME"), "0");
        }
    }
}

TEST_F(RecordingTest, SwitchedOffEndsAnyRecording) {
    WriteConfig("[DEBUG]\r\nWRITE_IN=0\r\n");
    // Plain is the mode of a file the operator chose. The setting ends that recording too, not
    // only its own.
    context_.commandLogMode.store(engine::CommandLog::Plain);
    engine::UpdateCommandLog(context_.mainBinding);
    EXPECT_EQ(context_.commandLogMode.load(), engine::CommandLog::Off);
    // Ending a recording writes no line.
    EXPECT_TRUE(headers_.empty());
}

TEST_F(SaveRestoreTest, PowerResolutionSwitchKeepsTheSentValues) {
    AddDefinition("POWER.uir",
                  R"({"id": 1, "name": "P_F_INW_0", "kind": "slide", "type": "float", "max": 100},
                     {"id": 2, "name": "P_F_INW_1", "kind": "slide", "type": "float", "max": 100})");
    const int panel = Bind("POWER.uir");
    for (const char* name : {"P_F_INW_0", "P_F_INW_1"})
        tk::SetCtrlVal(panel, Id(panel, name), 50.0);

    // The result is the new state: 1 for the scale to 4095, 0 for percent.
    EXPECT_EQ(engine::LoadFromMenu(context_, "MAIN_PWR_RND"), 1);
    for (const char* name : {"P_F_INW_0", "P_F_INW_1"}) {
        EXPECT_EQ(tk::GetCtrlAttrDouble(panel, Id(panel, name), tk::Attr::MaxValue), 4095.0);
        // The same power in the other unit: 50 % of 4095 is 2047.5, rounded up to 2048.
        EXPECT_EQ(Number(panel, name), 2048.0);
    }
    EXPECT_EQ(engine::LoadFromMenu(context_, "MAIN_PWR_RND"), 0);
    for (const char* name : {"P_F_INW_0", "P_F_INW_1"}) {
        EXPECT_EQ(tk::GetCtrlAttrDouble(panel, Id(panel, name), tk::Attr::MaxValue), 100.0);
        // 2048 of 4095 is 50.012 %, yet the slide has to return to exactly 50, so switching there
        // and back moves nothing.
        EXPECT_EQ(Number(panel, name), 50.0);
    }
}

TEST_F(SaveRestoreTest, PowerResolutionNeedsPowerControlsAndARunningExchange) {
    // This panel has power slides, so the stopped exchange alone is the reason for the first -1.
    Product();
    context_.exchangeStopped.store(1);
    EXPECT_EQ(engine::TogglePowerScale(context_), -1);
    context_.exchangeStopped.store(0);
    AddDefinition("NOPOWER.uir",
                  R"({"id": 1, "name": "N_D_INN", "kind": "numeric", "type": "int"})");
    Bind("NOPOWER.uir");
    // The exchange runs again here, and now the missing power controls are the reason.
    EXPECT_EQ(engine::TogglePowerScale(context_), -1);
    EXPECT_EQ(engine::LoadFromMenu(context_, "OTHER"), 0);
    // The bound panel has no power controls, so the switch itself would give -1. Anything but the
    // 0 of an unknown item shows that a longer name containing MAIN_PWR_RND is still taken for the
    // switch.
    EXPECT_NE(engine::LoadFromMenu(context_, "X_MAIN_PWR_RND"), 0);
}

}  // namespace
