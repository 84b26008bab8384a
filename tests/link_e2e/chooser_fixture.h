// The port chooser on the headless front end with the real stored panels: the
// test thread is the user-interface thread, the transport is the real one, the
// devices are qnl-devsim instances, and the chooser's hooks into other modules
// record what they were asked to do.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/config.h"
#include "link/link.h"
#include "panels/headless.h"
#include "panels/toolkit.h"
#include "ports/port_chooser.h"
#include "tests/support/program_folder.h"
#include "tests/support/simulator.h"
#include "tests/support/wait.h"
#include "tests/support/wiring.h"

namespace linke2e {

using testsupport::Simulator;
using testsupport::WaitFor;

// Devices as a test lays them out: only the paths of the PORTS map, none of the
// machine's own serial devices.
class MappedOnly final : public serial::SerialDeviceSource {
  public:
    std::vector<std::string> StableNames() override { return {}; }
    std::vector<std::string> DeviceNodes() override { return {}; }
    bool Exists(const std::string& path) override { return std::filesystem::exists(path); }
    std::string Resolve(const std::string& path) override { return path; }
};

struct Geometry {
    long long left, top, width, height;
    bool operator==(const Geometry&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Geometry& g) {
    return os << g.left << "," << g.top << " " << g.width << "x" << g.height;
}

inline Geometry PanelGeometry(int panel) {
    return {tk::GetPanelAttrInt(panel, tk::Attr::Left), tk::GetPanelAttrInt(panel, tk::Attr::Top),
            tk::GetPanelAttrInt(panel, tk::Attr::Width),
            tk::GetPanelAttrInt(panel, tk::Attr::Height)};
}

// The product panel centred on the reference screen.
inline Geometry Centred(long long width, long long height) {
    return {(ports::kScreenWidth - width) / 2, (ports::kScreenHeight - height) / 2, width, height};
}

using Calls = std::vector<std::string>;

class ChooserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallRecordingHooks();
        serial::InitReceiveRing(received_);
        serial::InitPort(port_);
        port_.ring = &received_;
        combo_.port = &port_;
        testsupport::WirePort(port_, combo_, portRing_);
        ports::InitPortChooser(combo_);
        auto fe = std::make_unique<tk::HeadlessFrontEnd>();
        fe_ = fe.get();
        ASSERT_EQ(tk::Init(std::move(fe), std::string(QNL_BIN_DIR) + "/definitions"), tk::kOk);
    }

    void TearDown() override {
        serial::ClosePort(port_);
        if (tk::IsStarted()) tk::Close();
        combo_.services = ports::LinkServices{};
        sims_.clear();
    }

    void InstallRecordingHooks() {
        ports::LinkServices& s = combo_.services;
        s = ports::LinkServices{};
        s.setConnected = [this](int v) { Record("connected " + std::to_string(v)); };
        s.setExchangeStopped = [this](int v) { Record("stopped " + std::to_string(v)); };
        s.setConnectTime = [this](double t) {
            connectTime_ = t;
            Record("connect time");
        };
        s.bindPanel = [this](int panel) {
            Record(panel == panel_ ? "bind" : "bind another panel");
        };
        s.closeAccessories = [this] { Record("spectrum closed"); };
        s.deleteGraphs = [this] { Record("graphs deleted"); };
        s.stopGraph = [this] { Record("graph stopped"); };
        s.closeLog = [this] { Record("log closed"); };
        s.openDialog = [this](const std::string& file) { Record("dialog " + file); };
        s.showMessages = [this] { Record("error list"); };
        s.closeFilterWheel = [this] { Record("wheel closed"); };
        s.close3DMap = [this] { Record("3d closed"); };
        s.listPorts = [this] { return ports::PortNames(devices_); };
        s.sleep = [this](std::chrono::milliseconds pause) {
            Record("pause " + std::to_string(pause.count()));
            if (onPause_) onPause_();
        };
    }

    // A simulator known by a short name; started on first use.
    Simulator& Sim(const std::string& name) {
        auto& sim = sims_[name];
        if (!sim) sim = std::make_unique<Simulator>(dir_, name);
        EXPECT_TRUE(sim->running()) << name;
        return *sim;
    }

    void WriteConfig(const std::string& text) { folder_.WriteConfig(text); }

    // Loads a product panel and hands its placeholder to the chooser.
    void Attach(const std::string& definition = "KORVALIS.UIR") {
        panel_ = tk::LoadPanel(0, definition, 1);
        ASSERT_GT(panel_, 0);
        tk::DisplayPanel(panel_);
        placeholder_ = tk::GetCtrlByName(panel_, "PORTCOMBOUI");
        ASSERT_GT(placeholder_, 0);
        ports::AttachPortChooser(combo_, panel_, placeholder_);
        chooser_ = combo_.chooserPanel.load();
        ASSERT_GT(chooser_, 0);
        ring_ = combo_.portRing.load();
        status_ = combo_.statusCtrl.load();
        exit_ = tk::GetCtrlByName(chooser_, "EXIT_BUTTON");
        ASSERT_EQ(ring_, tk::GetCtrlByName(chooser_, "PORTCOMBO"));
        ASSERT_EQ(status_, tk::GetCtrlByName(chooser_, "CONNECT_STATUS"));
    }

    void Record(const std::string& what) {
        std::lock_guard lock(mutex_);
        calls_.push_back(what);
    }
    Calls TakeCalls() {
        std::lock_guard lock(mutex_);
        return std::exchange(calls_, {});
    }

    // Values of the ring ("COM5", what the panels read); each item's label
    // begins with its value and may go on to say what the port is.
    std::vector<std::string> Items() {
        std::vector<std::string> values;
        for (int i = 0; i < tk::GetNumListItems(chooser_, ring_); ++i) {
            const std::string label = Labels()[static_cast<std::size_t>(i)];
            tk::Value value;
            tk::GetValueFromIndex(chooser_, ring_, i, value);
            const std::string& text = std::get<std::string>(value);
            EXPECT_EQ(label.substr(0, text.size()), text);
            EXPECT_TRUE(label.size() == text.size() || !std::isdigit(label[text.size()])) << label;
            values.push_back(text);
        }
        return values;
    }
    std::vector<std::string> Labels() {
        std::vector<std::string> labels;
        for (int i = 0; i < tk::GetNumListItems(chooser_, ring_); ++i) {
            std::string label;
            tk::GetLabelFromIndex(chooser_, ring_, i, label);
            labels.push_back(label);
        }
        return labels;
    }

    // The operator picks the item with this value (on this thread, the commit runs at once).
    void Choose(const std::string& label) {
        const auto items = Items();
        const auto at = std::find(items.begin(), items.end(), label);
        ASSERT_NE(at, items.end()) << label;
        tk::OperatorSetIndex(chooser_, ring_, static_cast<int>(at - items.begin()));
    }

    std::string RingValue() {
        std::string value;
        tk::GetCtrlVal(chooser_, ring_, value);
        return value;
    }
    std::string StatusText() {
        std::string text;
        tk::GetCtrlVal(chooser_, status_, text);
        return text;
    }
    long long StatusColour() { return tk::GetCtrlAttrInt(chooser_, status_, tk::Attr::BackColor); }
    std::vector<tk::ShownPopup> Popups() { return fe_->shown(); }

    // Made before the simulators, whose files it holds, and gone after them.
    testsupport::ProgramFolder folder_{testsupport::TestFolderName("qnl_chooser_"),
                                       testsupport::ProgramFolder::Definitions::None};
    const std::filesystem::path& dir_ = folder_.path();
    std::map<std::string, std::unique_ptr<Simulator>> sims_;
    MappedOnly devices_;
    tk::HeadlessFrontEnd* fe_ = nullptr;
    // The transport the chooser opens, and the ring its reader fills.
    ports::PortRing portRing_;  // none of the tests open the port through a ring
    serial::ReceiveRing received_;
    serial::Port port_;
    ports::PortChooser combo_;
    int panel_ = 0, placeholder_ = 0, chooser_ = 0, ring_ = 0, status_ = 0, exit_ = 0;
    double connectTime_ = 0;
    std::function<void()> onPause_;
    std::mutex mutex_;
    Calls calls_;
};

}  // namespace linke2e
