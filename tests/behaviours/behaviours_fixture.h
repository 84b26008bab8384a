// The engine suites' toolkit, transport and engine record, with the
// behaviours' hooks installed into the engine and reset afterwards.
#pragma once

#include "../engine/engine_fixture.h"
#include "engine/behaviours/behaviours.h"
#include "link/port_combo.h"

namespace behaviourstest {

class BehavioursTest : public enginetest::EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResetBehaviourSeams();
        BehaviourSeam().reloadPauseMs = 0;
        BehaviourSeam().deferredPauseMs = 20;
        DinamicControl_INIT_POINTERS(nullptr);
        PortCombo_INIT_POINTERS(PortComboWork);
        Behaviours_InstallIntoEngine();
    }

    void TearDown() override {
        tk::WaitForPool();
        EngineTest::TearDown();
        ResetBehaviourSeams();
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
