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
        context_.reloadPauseMs.store(0);
        context_.deferredPauseMs.store(20);
        chooser_.port = &port_;
        ports::InitPortChooser(chooser_);
        // The product panel's layout and port rings belong to the real chooser.
        engine::Neighbours& e = context_.neighbours;
        e.link.widenLayout = [this](int width) {
            ports::SetProductSize(chooser_, width, 0,
                                  ports::kParentSizeGrowOnly | ports::kParentSizeApply);
        };
        e.link.fillPortRing = [this](int panel, int control) {
            ports::FillPortList(chooser_, panel, control);
        };
    }

    void TearDown() override {
        tk::WaitForPool();
        EngineTest::TearDown();
    }

    // The product panel as the chooser knows it, so grown widths are applied.
    void AttachProduct(int panel) {
        chooser_.productPanel = panel;
        chooser_.productWidth = static_cast<int>(tk::GetPanelAttrInt(panel, tk::Attr::Width));
        chooser_.productHeight = static_cast<int>(tk::GetPanelAttrInt(panel, tk::Attr::Height));
    }

    std::string Ini(const std::string& section, const std::string& key) {
        return core::ReadIniValue(section, key, "<none>");
    }

    ports::PortChooser chooser_;
};

}  // namespace behaviourstest
