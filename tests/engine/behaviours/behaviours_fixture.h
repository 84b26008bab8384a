// The engine suites' toolkit, transport and engine record, with the
// behaviours' hooks installed into the engine and reset afterwards.
#pragma once

#include "engine/behaviours/behaviours.h"
#include "ports/port_combo.h"
#include "tests/engine/engine_fixture.h"

namespace behaviourstest {

class BehavioursTest : public enginetest::EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        MainWork.reloadPauseMs.store(0);
        MainWork.deferredPauseMs.store(20);
        DinamicControl_INIT_POINTERS(DinamicUI);
        PortCombo_INIT_POINTERS(PortComboWork);
        // The product panel's layout and port rings belong to the real chooser.
        EngineNeighbours& e = MainWork.neighbours;
        e.link.widenLayout = [](int width) {
            PortCombo_InitParentSize(PortComboWork, width, 0,
                                     kParentSizeGrowOnly | kParentSizeApply);
        };
        e.link.fillPortRing = [](int panel, int control) {
            PortCombo_InputComboValues(PortComboWork, panel, control);
        };
    }

    void TearDown() override {
        tk::WaitForPool();
        EngineTest::TearDown();
        MainWork.reloadPauseMs.store(400);
        MainWork.deferredPauseMs.store(200);
        PortComboWork.services = LinkServices{};
        PortCombo_INIT_POINTERS(PortComboWork);
    }

    // The product panel as the chooser knows it, so grown widths are applied.
    void AttachProduct(int panel) {
        PortComboWork.productPanel = panel;
        PortComboWork.productWidth = static_cast<int>(tk::GetPanelAttrInt(panel, tk::Attr::Width));
        PortComboWork.productHeight =
            static_cast<int>(tk::GetPanelAttrInt(panel, tk::Attr::Height));
    }

    std::string Ini(const std::string& section, const std::string& key) {
        return ReadFromIni(section, key, "<none>");
    }
};

}  // namespace behaviourstest
