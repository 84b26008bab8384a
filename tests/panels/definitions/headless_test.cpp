// Every stored definition, loaded as the program loads it on the headless
// toolkit, shows what the catalogue lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "catalogue.h"
#include "compare.h"
#include "panels/headless.h"
#include "panels/toolkit.h"
#include "suite.h"

namespace {

using catalogue::Entry;

// Named callbacks are bound at load; a distinct stand-in per name shows which
// name a control was bound to.
template <int N>
int Probe(int, int, int, void*, int, int) {
    // The body never uses N. What matters is that each instantiation is a separate function with
    // its own address, which CallbackName looks up.
    return 0;
}
// Its length is the greatest number of distinct callback names the catalogue may use. A fifth name
// needs a Probe<4> here, or SetUp fails.
constexpr tk::CtrlCallback kProbes[] = {Probe<0>, Probe<1>, Probe<2>, Probe<3>};

// Carries the menu bars of definitions that hold no panel of their own.
constexpr const char* kMenuHost = "COMCOMBO.UIR";

// Starts the toolkit over the stored definitions and reads loaded panels and menu bars back
// through its public calls into the catalogue's Found types. ReadPanel calls ReadControl for each
// control, which calls CallbackName to turn a bound function back into a name.
class HeadlessDefinitions : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(tk::Init(std::make_unique<tk::HeadlessFrontEnd>(), suite::StoredFolder()), 0);
        // The set drops repeated names and sorts them, so each name gets one probe and the pairing
        // does not depend on catalogue order.
        std::set<std::string> names;
        for (const Entry& e : catalogue::AllDefinitions())
            for (const auto& p : e.panels)
                for (const auto& c : p.controls)
                    if (!c.callback.empty()) names.insert(c.callback);
        callbackNames_.assign(names.begin(), names.end());
        // Must come before the loop, which indexes kProbes by name position and would otherwise
        // run past its end.
        ASSERT_LE(callbackNames_.size(), std::size(kProbes));
        // Registration has to precede every LoadPanel call, since names are bound while a panel
        // loads.
        for (std::size_t i = 0; i < callbackNames_.size(); ++i)
            tk::RegisterCallbackName(callbackNames_[i], kProbes[i]);
    }
    void TearDown() override { tk::Close(); }

    // Reverses the pairing made in SetUp. A null function gives an empty string, the same as a
    // catalogue control that lists no callback; a function outside the pairing gives a text that
    // stands out in the failure message.
    std::string CallbackName(tk::CtrlCallback fn) const {
        if (!fn) return {};
        for (std::size_t i = 0; i < callbackNames_.size(); ++i)
            if (fn == kProbes[i]) return callbackNames_[i];
        return "(a callback bound by no name)";
    }

    // Fills in a FoundControl from toolkit queries alone. The value checks use EXPECT because
    // gtest's ASSERT macros return without a value and so need a void function.
    catalogue::FoundControl ReadControl(int panel, int id) const {
        catalogue::FoundControl f;
        f.id = id;
        f.name = tk::GetCtrlConstantName(panel, id);
        f.kind = static_cast<tk::Kind>(tk::GetCtrlAttrInt(panel, id, tk::Attr::Kind));
        f.type = static_cast<tk::ValueType>(tk::GetCtrlAttrInt(panel, id, tk::Attr::DataType));
        // The type of v picks the GetCtrlVal overload, and with it the alternative stored in
        // f.value. Both float and double controls are read as double; every type other than text,
        // float and double takes the whole-number branch.
        if (f.type == tk::ValueType::Text) {
            std::string v;
            EXPECT_EQ(tk::GetCtrlVal(panel, id, v), tk::kOk) << f.name;
            f.value = v;
        } else if (f.type == tk::ValueType::Float || f.type == tk::ValueType::Double) {
            double v = 0;
            EXPECT_EQ(tk::GetCtrlVal(panel, id, v), tk::kOk) << f.name;
            f.value = v;
        } else {
            long long v = 0;
            EXPECT_EQ(tk::GetCtrlVal(panel, id, v), tk::kOk) << f.name;
            f.value = v;
        }
        // Controls without items keep index -1 and an empty list, the defaults of FoundControl.
        if (tk::HasItems(f.kind)) {
            f.index = tk::GetCtrlIndex(panel, id);
            for (int i = 0, n = tk::GetNumListItems(panel, id); i < n; ++i) {
                std::string label;
                tk::Value value;
                tk::GetLabelFromIndex(panel, id, i, label);
                tk::GetValueFromIndex(panel, id, i, value);
                f.items.push_back(catalogue::ItemOf(label, value));
            }
        }
        tk::CtrlCallback fn = nullptr;
        void* data = nullptr;
        tk::GetCtrlCallback(panel, id, fn, data);
        f.callback = CallbackName(fn);
        return f;
    }

    // Follows the toolkit's own first/next walk, so the order of p.controls is itself under test.
    // The walk stops at any id that is not positive, which covers both the end and an error code.
    catalogue::FoundPanel ReadPanel(int panel) const {
        catalogue::FoundPanel p{tk::GetPanelAttrText(panel, tk::Attr::PanelConstantName),
                                tk::GetPanelAttrText(panel, tk::Attr::Title),
                                {}};
        // Bounded, so a walk that loops reports instead of hanging.
        for (int id = tk::GetFirstCtrl(panel), steps = 0; id > 0 && steps < 1000;
             id = tk::GetNextCtrl(panel, id), ++steps)
            p.controls.push_back(ReadControl(panel, id));
        return p;
    }

    static catalogue::MenuBar ReadMenuBar(int bar, int number) {
        catalogue::MenuBar b{number, {}, {}};  // the toolkit does not show a bar's name
        for (int m = tk::GetFirstMenu(bar); m > 0; m = tk::GetNextMenu(bar, m)) {
            catalogue::Menu menu{tk::GetMenuConstantName(bar, m), tk::GetMenuLabel(bar, m), {}};
            for (int i = tk::GetFirstMenuItem(bar, m); i > 0; i = tk::GetNextMenuItem(bar, i)) {
                std::string name = tk::GetMenuConstantName(bar, i);
                // The separator flag and the name are checked against each other. An item flagged
                // as a separator is called SEPARATOR whatever its constant name; one that has the
                // name without the flag gets a suffix, so it cannot match a listed SEPARATOR.
                if (tk::IsMenuSeparator(bar, i))
                    name = "SEPARATOR";
                else if (name == "SEPARATOR")
                    name += " (not shown as a separator line)";
                menu.items.push_back({name, tk::GetMenuLabel(bar, i)});
            }
            b.menus.push_back(std::move(menu));
        }
        return b;
    }

    std::vector<std::string> callbackNames_;
};

// WithParamInterface adds the catalogue entry to a fixture that is not parameterized itself, so
// HeadlessDefinitions can also serve the plain TEST_F cases below.
class LoadedDefinition : public HeadlessDefinitions, public ::testing::WithParamInterface<Entry> {
  protected:
    const Entry& entry() const { return GetParam(); }
};

TEST_P(LoadedDefinition, ShowsEachListedPanelWithItsControlsInWalkingOrderAndTheirValues) {
    int last = 0;
    for (const catalogue::Panel& p : entry().panels) {
        std::string error;
        const int panel = tk::LoadPanel(0, entry().file, p.number, &error);
        if (panel <= 0) {
            ADD_FAILURE() << catalogue::Where(entry(), p) << ": does not load: " << error;
            continue;
        }
        // Each panel is read and then discarded before the next one loads, so only one panel of
        // the entry is open at a time.
        catalogue::ExpectPanel(entry(), p, ReadPanel(panel));
        tk::DiscardPanel(panel);
        last = std::max(last, p.number);
    }
    // Probes one number past the highest panel loaded: with panels 1 and 2 it asks for 3, with
    // none listed it asks for 1. The exact error code is required, so a file that fails to open
    // does not count as having no further panel.
    EXPECT_EQ(tk::LoadPanel(0, entry().file, last + 1), tk::kErrNoPanelInDefinition)
        << entry().file << " has a panel " << last + 1 << " beyond the listed ones";
}

TEST_P(LoadedDefinition, WalksTheListedMenusAndItemsWhenItsMenuBarsAreLoaded) {
    // A menu bar is loaded onto a panel, so a definition without panels borrows panel 1 of
    // kMenuHost. The bar itself still comes from entry().file.
    const int host =
        entry().panels.empty() ? tk::LoadPanel(0, kMenuHost, 1) : tk::LoadPanel(0, entry().file, 1);
    ASSERT_GT(host, 0) << entry().file;
    int last = 0;
    for (const catalogue::MenuBar& b : entry().menuBars) {
        std::string error;
        const int bar = tk::LoadMenuBar(host, entry().file, b.number, &error);
        if (bar <= 0) {
            ADD_FAILURE() << catalogue::Where(entry(), b) << ": does not load: " << error;
            continue;
        }
        // bar is the toolkit's handle, not the number in the file, so the listed number is passed
        // along for the comparison.
        catalogue::ExpectMenuBar(entry(), b, ReadMenuBar(bar, b.number));
        last = std::max(last, b.number);
    }
    EXPECT_LT(tk::LoadMenuBar(host, entry().file, last + 1), 0)
        << entry().file << " has a menu bar " << last + 1 << " beyond the listed ones";
}

INSTANTIATE_TEST_SUITE_P(Catalogue, LoadedDefinition,
                         ::testing::ValuesIn(catalogue::AllDefinitions()), suite::EntryTestName);

// Opens both panels of the file at once and checks each by its constant name and by one control it
// must hold, so swapped panel numbers would fail.
TEST_F(HeadlessDefinitions, GraphUIGivesThePortChooserCopyAsPanelOneAndTheTimeGraphAsPanelTwo) {
    const int one = tk::LoadPanel(0, "GraphUI.uir", 1);
    const int two = tk::LoadPanel(0, "GraphUI.uir", 2);
    ASSERT_GT(one, 0);
    ASSERT_GT(two, 0);
    EXPECT_EQ(tk::GetPanelAttrText(one, tk::Attr::PanelConstantName), "PANELCOMBO");
    EXPECT_EQ(tk::GetPanelAttrText(two, tk::Attr::PanelConstantName), "PANELGRAPH");
    EXPECT_GT(tk::GetCtrlByName(one, "PORTCOMBO"), 0);
    EXPECT_GT(tk::GetCtrlByName(two, "GRAPH1"), 0);
}

TEST_F(HeadlessDefinitions, LoadsTheStoredCOMCOMBOWhenAskedForCOMCombo) {
    std::string error;
    const int panel = tk::LoadPanel(0, "COMCombo.uir", 1, &error);
    ASSERT_GT(panel, 0) << error;
    EXPECT_EQ(tk::GetPanelAttrText(panel, tk::Attr::PanelConstantName), "PANEL");
    EXPECT_EQ(tk::GetCtrlConstantName(panel, tk::GetFirstCtrl(panel)), "EXIT_BUTTON");
}

// Rings that the program fills at run time (ports, products) start empty and
// must not show a stale entry before then.
TEST_F(HeadlessDefinitions, ARingWithNoSelectionAtLoadShowsNoItem) {
    int rings = 0;
    for (const Entry& e : catalogue::AllDefinitions())
        for (const catalogue::Panel& p : e.panels)
            for (const catalogue::Control& c : p.controls) {
                // Picks out the rings whose listed start is an index of -1. The form is tested
                // first, so the index counts only where the catalogue gives the start as an index.
                if (c.kind != tk::Kind::Ring || c.start.form != catalogue::Start::Index ||
                    c.start.index != -1)
                    continue;
                ++rings;
                const std::string where = catalogue::Where(e, p, c);
                const int panel = tk::LoadPanel(0, e.file, p.number);
                ASSERT_GT(panel, 0) << where;
                const int ring = tk::GetCtrlByName(panel, c.name);
                ASSERT_GT(ring, 0) << where;
                // Emptiness is checked four ways: no selected index, no items, no text for the
                // current value, and no label to be had at index 0.
                EXPECT_EQ(tk::GetCtrlIndex(panel, ring), -1) << where;
                EXPECT_EQ(tk::GetNumListItems(panel, ring), 0) << where;
                EXPECT_EQ(tk::GetCtrlValStringLength(panel, ring), 0) << where;
                std::string label;
                EXPECT_NE(tk::GetLabelFromIndex(panel, ring, 0, label), tk::kOk)
                    << where << " shows \"" << label << "\"";
                tk::DiscardPanel(panel);
            }
    // PORTCOMBO twice, COM_POWER, D_S_INN_1.
    EXPECT_EQ(rings, 4);
}

}  // namespace
