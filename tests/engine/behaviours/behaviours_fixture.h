// The engine suites' toolkit, transport and engine record, with the
// behaviours' hooks installed into the engine and reset afterwards.
#pragma once

#include "engine/behaviours/behaviours.h"
#include "ports/port_chooser.h"
#include "tests/engine/engine_fixture.h"

namespace behaviourstest {

class BehavioursTest : public enginetest::EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        engine::MainContext.reloadPauseMs.store(0);
        engine::MainContext.deferredPauseMs.store(20);
        engine::InitDynamicControls(engine::MainDynamicControls);
        ports::InitPortChooser(ports::MainPortChooser);
        // The product panel's layout and port rings belong to the real chooser.
        engine::Neighbours& e = engine::MainContext.neighbours;
        e.link.widenLayout = [](int width) {
            ports::SetProductSize(ports::MainPortChooser, width, 0,
                                  ports::kParentSizeGrowOnly | ports::kParentSizeApply);
        };
        e.link.fillPortRing = [](int panel, int control) {
            ports::FillPortList(ports::MainPortChooser, panel, control);
        };
    }

    void TearDown() override {
        tk::WaitForPool();
        EngineTest::TearDown();
        engine::MainContext.reloadPauseMs.store(400);
        engine::MainContext.deferredPauseMs.store(200);
        ports::MainPortChooser.services = ports::LinkServices{};
        ports::InitPortChooser(ports::MainPortChooser);
    }

    // The product panel as the chooser knows it, so grown widths are applied.
    void AttachProduct(int panel) {
        ports::MainPortChooser.productPanel = panel;
        ports::MainPortChooser.productWidth =
            static_cast<int>(tk::GetPanelAttrInt(panel, tk::Attr::Width));
        ports::MainPortChooser.productHeight =
            static_cast<int>(tk::GetPanelAttrInt(panel, tk::Attr::Height));
    }

    std::string Ini(const std::string& section, const std::string& key) {
        return core::ReadIniValue(section, key, "<none>");
    }
};

}  // namespace behaviourstest
