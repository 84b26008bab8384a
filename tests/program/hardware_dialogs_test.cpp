// The "About Hardware" and "Firmware Status" dialogs of the stabilised
// controller's menu: filled from what the simulated device answers, and the
// status saved to a text file.
#include <fstream>
#include <sstream>

#include "whole_program.h"

namespace programtest {
namespace {

class HardwareDialogsTest : public WholeProgramTest {
  protected:
    void SetUp() override {
        StartSimulator("korvalis");
        WriteConfig(
            "[Section]\nKey=KORVALIS.uir\nMenu=MENUDOVRA.UIR\nCOM_Port=9\n"
            "[PRODUCT_NAME]\n1=QNL-Photo");
    }

    // Opens a dialog from the product panel's menu and returns it.
    int OpenFromMenu(const std::string& item, const std::string& definition) {
        const int id = MenuItem(item);
        EXPECT_GT(id, 0) << item;
        tk::OperatorMenuItem(tk::GetPanelMenuBar(program_->panel()), id);
        int dialog = 0;
        WaitFor([&] {
            for (int p : tk::TopLevelPanels()) {
                const auto state = tk::SnapshotPanel(p);
                if (state && state->definition == definition) dialog = p;
            }
            return dialog > 0;
        });
        return dialog;
    }

    std::string Text(int panel, const std::string& name) {
        std::string text;
        tk::GetCtrlVal(panel, tk::GetCtrlByName(panel, name), text);
        return text;
    }
    int Number(int panel, const std::string& name) {
        int v = 0;
        tk::GetCtrlVal(panel, tk::GetCtrlByName(panel, name), v);
        return v;
    }

    // The first and the last line the device sent that start with `prefix`, without it.
    std::string Reply(const std::string& prefix) const {
        for (const auto& l : sim_->Sent())
            if (l.rfind(prefix, 0) == 0) return l.substr(prefix.size());
        return "<none>";
    }
    std::string LastReply(const std::string& prefix) const {
        std::string found = "<none>";
        for (const auto& l : sim_->Sent())
            if (l.rfind(prefix, 0) == 0) found = l.substr(prefix.size());
        return found;
    }

    // Starts the program and waits, as an operator would, for the device's
    // identification to be done and the data polls to run.
    void StartAndSettle() {
        Start();
        ASSERT_TRUE(WaitFor([&] {
            const auto in = sim_->Received();
            const auto v1 = std::find(in.begin(), in.end(), "V:1");
            return std::find_if(v1, in.end(), [](const std::string& l) {
                       return !l.empty() && l[0] == 'D';
                   }) != in.end();
        }));
    }
};

TEST_F(HardwareDialogsTest, AboutHardwareShowsTheDevicesAnswers) {
    StartAndSettle();
    const int dialog = OpenFromMenu("LOAD0_AboutFile", "ABOUTFILE.UIR");
    ASSERT_GT(dialog, 0);
    // The dialog asks for itself; its fields show the replies.
    ASSERT_TRUE(WaitFor([&] { return sim_->Count("S:2") == 1 && sim_->Count("V:0") >= 2; }));
    EXPECT_TRUE(WaitFor([&] { return Text(dialog, "V_S_OUO_0") == Reply("V0"); }));
    // The product number comes back as its name from section PRODUCT_NAME.
    EXPECT_EQ(Reply("V1"), "1");
    EXPECT_TRUE(WaitFor([&] { return Text(dialog, "V_S_OUO_1") == "QNL-Photo"; }));
    EXPECT_TRUE(WaitFor([&] { return Text(dialog, "S_S_OU1_1") == LastReply("S"); }));
}

TEST_F(HardwareDialogsTest, FirmwareStatusFillsFromTheRepliesAndSavesToAFile) {
    StartAndSettle();
    const int dialog = OpenFromMenu("LOAD0_HardwareInfo", "HARDWAREINFO.UIR");
    ASSERT_GT(dialog, 0);
    // Its start-up list goes out once, one V:102 per LED; the last query is V:11.
    ASSERT_TRUE(WaitFor([&] { return sim_->Got("V:11"); }));
    for (const char* line : {"S:2", "V:102,0", "V:103", "V:104", "Y:0,1", "V:105", "V:106", "C",
                             "D:0,101,0,0", "D:0,101,0,2"})
        EXPECT_EQ(sim_->Count(line), 1) << line;
    EXPECT_FALSE(sim_->Got("V:102,1"));  // one LED

    EXPECT_TRUE(WaitFor([&] { return Number(dialog, "V_D_OUO_5") == std::stoi(Reply("V5")); }));
    EXPECT_TRUE(WaitFor([&] { return Text(dialog, "V_S_OUO_3") == Reply("V3"); }));
    EXPECT_TRUE(WaitFor(
        [&] { return Text(dialog, "V$S_OUT_CXB$_R0").find("No expander") != std::string::npos; }));
    EXPECT_TRUE(WaitFor([&] { return Number(dialog, "d$D_C101$0$2$_R0") != -1; }));
    const std::string temperature = Reply("C");
    EXPECT_TRUE(WaitFor([&] { return Number(dialog, "C_D_OU1_1") == std::stoi(temperature); }));

    // "Save to File": one block per control, label " : " value, then a line of stars.
    const std::string dump = (dir_ / "status.txt").string();
    // By value: the program, and its responder, outlive this test body.
    program_->frontEnd().setResponder([dump](const tk::PopupRequest& r, tk::PopupAnswer& a) {
        if (r.kind != tk::PopupRequest::FileSelect) return false;
        a.result = tk::kNewFileSelected;
        a.files = {dump};
        return true;
    });
    tk::OperatorCommit(dialog, tk::GetCtrlByName(dialog, "WRITE_CTRL_HD"));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dump) && fs::file_size(dump) > 0; }));
    std::ifstream in(dump, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string stars(72, '*');
    const std::string firmware = Reply("V3");
    EXPECT_NE(text.str().find(" : " + firmware + "\r\n" + stars + "\r\n"), std::string::npos)
        << text.str();
    EXPECT_NE(text.str().find(" : " + temperature + "\r\n"), std::string::npos);
}

}  // namespace
}  // namespace programtest
