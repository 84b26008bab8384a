// The stored panel definitions, read file by file, hold what the catalogue lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "catalogue.h"
#include "compare.h"
#include "panels/definition.h"
#include "suite.h"

namespace {

using catalogue::Entry;

// The lambda takes unsigned char because std::toupper is undefined for negative values, which a
// plain char above 127 can be.
std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// Looks at the top level of the folder only, and keeps regular files whose extension is .uir in
// any case. directory_iterator gives no fixed order, so a caller that compares the result must
// sort it first. A folder that cannot be opened throws, which gtest reports as a failure.
std::vector<std::string> DefinitionFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& f : std::filesystem::directory_iterator(folder))
        if (f.is_regular_file() && Upper(f.path().extension().string()) == ".UIR")
            names.push_back(f.path().filename().string());
    return names;
}

TEST(Catalogue, ShipsExactlyTheThirtyListedDefinitionsNamedWithoutRegardToCase) {
    std::vector<std::string> listed;
    for (const Entry& e : catalogue::AllDefinitions()) listed.push_back(Upper(e.file));
    std::sort(listed.begin(), listed.end());
    ASSERT_EQ(listed.size(), 30u);
    // adjacent_find sees only neighbours, so this duplicate check relies on the sort above.
    ASSERT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end())
        << "the catalogue lists a definition twice";

    // The source folder, not the build copy: a copy can keep files renamed since.
    std::vector<std::string> shipped;
    for (const std::string& f : DefinitionFilesIn(suite::ShippedFolder()))
        shipped.push_back(Upper(f));
    // Both lists must be folded and sorted before the comparison below, because vector equality
    // goes position by position.
    std::sort(shipped.begin(), shipped.end());
    EXPECT_EQ(std::adjacent_find(shipped.begin(), shipped.end()), shipped.end())
        << "two definition files differ only in case";
    EXPECT_EQ(shipped, listed) << "definitions in " << suite::ShippedFolder();
}

TEST(Catalogue, FindsEachDefinitionUnderTheSpellingTheProgramUses) {
    const struct {
        const char* asked;
        const char* stored;
    } cases[] = {
        {"COMCombo.uir", "COMCOMBO.UIR"},         {"GetProduct.uir", "GETPRODUCT.UIR"},
        {"GraphUI.uir", "GRAPHUI.UIR"},           {"GraphSpectrum.uir", "GRAPHSPECTRUM.UIR"},
        {"WhellUI.uir", "WHELLUI.UIR"},           {"ErrorDialog.uir", "ERRORDIALOG.UIR"},
        {"DebugFile.uir", "DEBUGFILE.UIR"},       {"DialogLEDClose.uir", "DIALOGLEDCLOSE.UIR"},
        {"ScanFile.uir", "SCANFILE.UIR"},         {"MARVOTH-02-USB.uir", "MARVOTH-02-USB.UIR"},
        {"DINAMIC_LEDS.uir", "DINAMIC_LEDS.UIR"},
    };
    // The lookup must succeed for the mixed-case name and report the spelling on disk, so fileName
    // is compared exactly, with no folding.
    for (const auto& c : cases) {
        const tk::DefinitionResult r = tk::FindDefinition(suite::StoredFolder(), c.asked);
        ASSERT_TRUE(r.def) << c.asked << ": " << r.error;
        EXPECT_EQ(r.def->fileName, c.stored) << c.asked;
    }
}

class StoredDefinition : public ::testing::TestWithParam<Entry> {
  protected:
    // A fatal failure here makes gtest skip the test body, so the tests use def_ without checking
    // it for null.
    void SetUp() override {
        const tk::DefinitionResult r =
            tk::LoadDefinitionFile(suite::StoredFolder() + "/" + entry().file);
        ASSERT_TRUE(r.def) << r.error;
        def_ = r.def;
    }
    const Entry& entry() const { return GetParam(); }

    // Shares ownership with the load result, which ends with SetUp.
    std::shared_ptr<const tk::Definition> def_;
};

// Compares whole number lists, so an extra or reordered panel fails too: {1, 2, 3} stored against
// {1, 2} listed. The two tests below walk only the listed numbers and would pass over panel 3.
TEST_P(StoredDefinition, HoldsTheListedPanelAndMenuBarNumbers) {
    std::vector<int> listedPanels, storedPanels, listedBars, storedBars;
    for (const auto& p : entry().panels) listedPanels.push_back(p.number);
    for (const auto& p : def_->panels) storedPanels.push_back(p.number);
    for (const auto& b : entry().menuBars) listedBars.push_back(b.number);
    for (const auto& b : def_->menuBars) storedBars.push_back(b.number);
    EXPECT_EQ(storedPanels, listedPanels) << entry().file << ": panel numbers";
    EXPECT_EQ(storedBars, listedBars) << entry().file << ": menu bar numbers";
}

// A missing panel is recorded and skipped rather than ending the test, so one run reports on every
// listed panel.
TEST_P(StoredDefinition, HoldsEachPanelsControlsInNumberOrderWithTheirNamesKindsTypesAndDefaults) {
    for (const catalogue::Panel& p : entry().panels) {
        const tk::PanelDef* stored = def_->panel(p.number);
        if (!stored) {
            ADD_FAILURE() << catalogue::Where(entry(), p) << ": missing";
            continue;
        }
        catalogue::ExpectPanel(entry(), p, catalogue::FromDefinition(*stored));
    }
}

TEST_P(StoredDefinition, HoldsTheListedMenusAndItemsInOrder) {
    for (const catalogue::MenuBar& b : entry().menuBars) {
        const tk::MenuBarDef* stored = def_->menuBar(b.number);
        if (!stored) {
            ADD_FAILURE() << catalogue::Where(entry(), b) << ": missing";
            continue;
        }
        // FromDefinition brings the parsed bar into the catalogue's own MenuBar type, so both
        // sides are compared as the same structure.
        catalogue::ExpectMenuBar(entry(), b, catalogue::FromDefinition(*stored));
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, StoredDefinition,
                         ::testing::ValuesIn(catalogue::AllDefinitions()), suite::EntryTestName);

}  // namespace
