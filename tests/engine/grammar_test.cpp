// The constant-name grammar on every role name of the stored panels, and the
// entry-building rules with their limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/grammar.h"
#include "panels/definition.h"

namespace {

// Checks how control names turn into binding table entries. RoleOf sorts a name into a role, and
// two lists pair names with the entry each should produce. One test builds every listed plain name
// into a fresh table and compares the entry. Another goes the opposite way, from the shipped
// definitions back to the lists, so a new role name in a panel has to be listed here. The
// remaining tests cover handler choice, how names share entries, full tables, reply prefixes and
// number reading.
enum class Role { None, In, Al, Out };

// What one name should become. The AL rows' index and mode are not compared, and for Role::None
// rows the role is the whole check.
struct NameCase {
    std::string name;
    Role role;
    // First character of the name, whatever it is: '3' for 3_ALL_OUT.
    char letter;
    // Third character of the name, even where the name has another shape: 'C' for SPC_INT_TIM0 and
    // '_' for 5O_3_ALL_OUT.
    char kind;
    int index;  // IN: value index; OUT: field index; AL: -
    int mode;   // IN: 'Q','W',... as char; OUT: 0/1/2
};

// The first match wins, so a name that passes both the IN and the OUT test has to be listed as
// Role::In. The al1 result is needed for the call but not used here.
Role RoleOf(const std::string& name) {
    bool al1 = false;
    // Test order of the walk: AL (22) before IN (25) before OUT (26); a name
    // may be IN and OUT at once, so report the first.
    if (engine::grammar::IsAlName(name, al1)) return Role::Al;
    if (engine::grammar::IsInName(name)) return Role::In;
    if (engine::grammar::IsOutName(name)) return Role::Out;
    return Role::None;
}

// Every name of the stored product and dialog panels that has a role, and a
// sample of the ones that have none.
const std::vector<NameCase> kNames = {
    {"K_D_INQ_1", Role::In, 'K', 'D', 1, 'Q'},
    {"G_D_INQ_0", Role::In, 'G', 'D', 0, 'Q'},
    {"G_D_INQ_1", Role::In, 'G', 'D', 1, 'Q'},
    {"Z_D_INQ", Role::In, 'Z', 'D', 0, 'Q'},
    {"Y_S_INR", Role::In, 'Y', 'S', 0, 'R'},
    {"Y_S_INL", Role::In, 'Y', 'S', 0, 'L'},
    {"K_S_INQ_0", Role::In, 'K', 'S', 0, 'Q'},
    {"I_D_INR_2", Role::In, 'I', 'D', 2, 'R'},
    {"I_D_INR_0", Role::In, 'I', 'D', 0, 'R'},
    {"O_F_IN0_5", Role::In, 'O', 'F', 5, '0'},
    {"O_D_IN0_6", Role::In, 'O', 'D', 6, '0'},
    {"V_S_IN1", Role::In, 'V', 'S', 0, '1'},
    {"V_S_IN0", Role::In, 'V', 'S', 0, '0'},
    {"V_S_IN2", Role::In, 'V', 'S', 0, '2'},
    {"S_S_IN0", Role::In, 'S', 'S', 0, '0'},
    {"N_S_INN_1", Role::In, 'N', 'S', 1, 'N'},
    {"Y_S_INN", Role::In, 'Y', 'S', 0, 'N'},
    {"d_S_INN", Role::In, 'd', 'S', 0, 'N'},
    {"D_S_INN_1", Role::In, 'D', 'S', 1, 'N'},
    {"P_D_INQ_0", Role::In, 'P', 'D', 0, 'Q'},
    {"E_D_INQ_3", Role::In, 'E', 'D', 3, 'Q'},
    {"S_D_INQ", Role::In, 'S', 'D', 0, 'Q'},
    {"X_D_INQ", Role::In, 'X', 'D', 0, 'Q'},
    {"C_S_INN_0", Role::In, 'C', 'S', 0, 'N'},
    {"D_S_INN_0", Role::In, 'D', 'S', 0, 'N'},
    {"N_S_INN_0", Role::In, 'N', 'S', 0, 'N'},
    {"S_S_INN_0", Role::In, 'S', 'S', 0, 'N'},
    {"S_S_INN_1", Role::In, 'S', 'S', 1, 'N'},
    {"E_D_INQ_0", Role::In, 'E', 'D', 0, 'Q'},
    {"E_D_INQ_1", Role::In, 'E', 'D', 1, 'Q'},
    {"E_D_INQ_2", Role::In, 'E', 'D', 2, 'Q'},
    {"I_D_INR_1", Role::In, 'I', 'D', 1, 'R'},
    {"O_F_IN0_0", Role::In, 'O', 'F', 0, '0'},
    {"O_D_IN0_1", Role::In, 'O', 'D', 1, '0'},
    {"O_D_IN0_2", Role::In, 'O', 'D', 2, '0'},
    {"O_D_IN0_3", Role::In, 'O', 'D', 3, '0'},
    {"O_D_IN0_4", Role::In, 'O', 'D', 4, '0'},
    {"P_D_INQ_1", Role::In, 'P', 'D', 1, 'Q'},
    // IN names by the grammar; the walk hands "SPC_" controls to the spectrometer first.
    {"SPC_INT_TIM0", Role::In, 'S', 'C', 0, 'T'},
    {"SPC_INT_TIM1", Role::In, 'S', 'C', 0, 'T'},
    {"D_S_OUT_1", Role::Out, 'D', 'S', 1, 0},
    {"V_S_OUO_0", Role::Out, 'V', 'S', 0, 1},
    {"V_S_OUO_3", Role::Out, 'V', 'S', 3, 1},
    {"H_D_AL1", Role::Al, 'H', 'D', 0, 0},
    {"R_D_AL1", Role::Al, 'R', 'D', 0, 0},
    {"W_D_AL0_0", Role::Al, 'W', 'D', 0, 0},
    {"D_S_OUT", Role::Out, 'D', 'S', -1, 0},
    {"D_S_OUT_0", Role::Out, 'D', 'S', 0, 0},
    {"D_D_OUT_1", Role::Out, 'D', 'D', 1, 0},
    {"Y_D_OUT_0", Role::Out, 'Y', 'D', 0, 0},
    {"R_D_OUT_0", Role::Out, 'R', 'D', 0, 0},
    {"V_S_OUO_2", Role::Out, 'V', 'S', 2, 1},
    {"V_D_OUO_2", Role::Out, 'V', 'D', 2, 1},
    {"V_D_OUO_5", Role::Out, 'V', 'D', 5, 1},
    {"V_S_OUO_1", Role::Out, 'V', 'S', 1, 1},
    {"C_D_OU1_1", Role::Out, 'C', 'D', 1, 2},
    {"S_S_OU1_1", Role::Out, 'S', 'S', 1, 2},
    {"3_ALL_OUT", Role::Out, '3', 'A', 0, 0},
    {"5O_3_ALL_OUT", Role::Out, '5', '_', 0, 0},
    {"1_I_D_INR_2", Role::None, 0, 0, 0, 0},
    {"5_O_F_IN0_5", Role::None, 0, 0, 0, 0},
    {"6_P_D_INQ_0", Role::None, 0, 0, 0, 0},
    {"1_H_D_AL1", Role::None, 0, 0, 0, 0},
    {"4_O", Role::None, 0, 0, 0, 0},
    {"9_STOPCOMAND", Role::None, 0, 0, 0, 0},
    {"B_OUD_9", Role::None, 0, 0, 0, 0},
    {"G_S_ONE", Role::None, 0, 0, 0, 0},
    {"TIME_GRAPH", Role::None, 0, 0, 0, 0},
    {"LG_FILD_1_2_0", Role::None, 0, 0, 0, 0},
    {"$_", Role::None, 0, 0, 0, 0},
};

// The prefix is given as it is stored, with each '$' of the name turned into a comma: C101$0$2$
// becomes "101,0,2,". The flags leave out kTextBoxLines, which the test adds itself.
struct ExtendedCase {
    std::string name;
    std::string prefix;
    int flags;
    int index;
};

// Names ending in _M with a number expect kPrefixCommaField, those ending in _R expect
// kPrefixOffset, and that number is the index: Y$D_C1_R2 gives 2. The last row has a 22-digit
// prefix, of which the first 19 characters are kept.
const std::vector<ExtendedCase> kExtended = {
    {"Y$S_C1_M0", "1", engine::kExtendedName | engine::kPrefixCommaField, 0},
    {"d$S_C101$0$0$_R0", "101,0,0,", engine::kExtendedName | engine::kPrefixOffset, 0},
    {"V$S_OUT_CXB$_R0", "XB,", engine::kExtendedName | engine::kPrefixOffset, 0},
    {"Y$D_C1_R2", "1", engine::kExtendedName | engine::kPrefixOffset, 2},
    {"d$D_OUT_C101$0$2$_R0", "101,0,2,", engine::kExtendedName | engine::kPrefixOffset, 0},
    {"d$D_OUT_C101$0$0$_R0", "101,0,0,", engine::kExtendedName | engine::kPrefixOffset, 0},
    {"d$D_C101$0$2$_R0", "101,0,2,", engine::kExtendedName | engine::kPrefixOffset, 0},
    {"Y$D_OUT_C1_R0", "1", engine::kExtendedName | engine::kPrefixOffset, 0},
    {"Y$D_OUT_C1_R2", "1", engine::kExtendedName | engine::kPrefixOffset, 2},
    {"Y$S_C1234567890123456789012_M3", "1234567890123456789",
     engine::kExtendedName | engine::kPrefixCommaField, 3},
};

TEST(Grammar, EveryStoredNameBecomesWhatItSays) {
    for (const NameCase& c : kNames) {
        // Adds the name to each failure message below, which would otherwise show just the
        // compared values.
        SCOPED_TRACE(c.name);
        ASSERT_EQ(RoleOf(c.name), c.role);
        // A new table for each name, so the entry under test is at position 0.
        engine::BindingTables t;
        const int control = 7;
        if (c.role == Role::In) {
            engine::grammar::InHandler h;
            ASSERT_EQ(engine::grammar::AddInName(t, c.name, control, h),
                      engine::grammar::Build::Added);
            const engine::CommandEntry& e = t.inTable[0];
            EXPECT_EQ(e.letter, c.letter);
            // The name's number picks the slot inside the entry: I_D_INR_2 puts kind 'D' and
            // control 7 in slot 2. A bare name such as Z_D_INQ uses slot 0.
            EXPECT_EQ(e.kind[static_cast<std::size_t>(c.index)], c.kind);
            EXPECT_EQ(e.ctrl[static_cast<std::size_t>(c.index)], control);
            EXPECT_EQ(e.scale[static_cast<std::size_t>(c.index)], 1.0);
            const char m = static_cast<char>(c.mode);
            // R and W are paced, while Q, W and N are on demand, so by these two rules a W name is
            // both.
            EXPECT_EQ(e.waitMode,
                      (m == 'R' || m == 'W') ? serial::Pacing::Paced : serial::Pacing::AtOnce);
            EXPECT_EQ((e.flags & engine::kOnDemand) != 0, m == 'Q' || m == 'W' || m == 'N');
            EXPECT_EQ((e.flags & engine::kBothHalves) != 0, m == 'L');
        } else if (c.role == Role::Al) {
            engine::CommandEntry* e = engine::grammar::AddAlName(t, c.name, control);
            // Stops the test before the pointer is dereferenced.
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->letter, c.letter);
            EXPECT_EQ(e->kind[0], c.kind);
            // An _AL1 name starts with -1 in its first enable slot, an _AL0 name with 0.
            EXPECT_EQ(e->enableCtrl[0], c.name.find("_AL1") != std::string::npos ? -1 : 0);
        } else if (c.role == Role::Out) {
            ASSERT_EQ(engine::grammar::AddOutName(t, c.name, control, false),
                      engine::grammar::Build::Added);
            const engine::ReplyEntry& e = t.outTable[0];
            EXPECT_EQ(e.letter, c.letter);
            EXPECT_EQ(e.kind, c.kind);
            // A bare D_S_OUT gives -1, while D_S_OUT_0 gives 0. The two must stay apart: in mode
            // 0, field extraction takes the whole line for -1 and the first field for 0.
            EXPECT_EQ(e.index, c.index);
            EXPECT_EQ(e.mode, c.mode);
            // -1 marks an entry without a prefix. Any other value is a position in replyPrefixes.
            EXPECT_EQ(e.prefix, -1);
        }
    }
}

// The tables above hold every name of the shipped panels that has a role.
TEST(Grammar, TablesCoverEveryRoleNameOfTheStoredPanels) {
    // Counts occurrences, not distinct names: a name used on two panels adds two.
    int seen = 0;
    for (const auto& file :
         std::filesystem::directory_iterator(std::string(QNL_BIN_DIR) + "/definitions")) {
        if (file.path().extension() != ".UIR") continue;
        const tk::DefinitionResult def = tk::LoadDefinitionFile(file.path().string());
        // A definition that does not load ends the test with its error, since def is dereferenced
        // next.
        ASSERT_TRUE(def.def) << def.error;
        for (const tk::PanelDef& panel : def.def->panels) {
            for (const tk::ControlDef& control : panel.controls) {
                const std::string& name = control.name;
                if (RoleOf(name) == Role::None) continue;
                ++seen;
                const bool listed =
                    std::any_of(kNames.begin(), kNames.end(),
                                [&](const NameCase& c) { return c.name == name; }) ||
                    std::any_of(kExtended.begin(), kExtended.end(),
                                [&](const ExtendedCase& c) { return c.name == name; });
                // An expectation, not an assertion, so one run reports every name still to be
                // listed.
                EXPECT_TRUE(listed) << name << " in " << file.path().filename();
            }
        }
    }
    // If no definition were read or no role recognised, the loop would check nothing and pass.
    // This bound turns that into a failure.
    EXPECT_GT(seen, 60);
}

// The seventh character of the name, right after IN, decides: Q and W give SetSend, N gives
// SetSendNoChange, and L, R and 0 give AllIN.
TEST(Grammar, InHandlersFollowTheModeLetter) {
    const std::vector<std::pair<std::string, engine::grammar::InHandler>> cases = {
        {"K_D_INQ_1", engine::grammar::InHandler::SetSend},
        {"P_F_INW_0", engine::grammar::InHandler::SetSend},
        {"N_S_INN_1", engine::grammar::InHandler::SetSendNoChange},
        {"Y_S_INL", engine::grammar::InHandler::AllIN},
        {"Y_S_INR", engine::grammar::InHandler::AllIN},
        {"O_F_IN0_5", engine::grammar::InHandler::AllIN},
    };
    for (const auto& [name, want] : cases) {
        engine::BindingTables t;
        // Starts at AllIN, so a row that wants SetSend or SetSendNoChange passes only if AddInName
        // really writes h.
        engine::grammar::InHandler h = engine::grammar::InHandler::AllIN;
        engine::grammar::AddInName(t, name, 1, h);
        EXPECT_EQ(h, want) << name;
    }
}

// Both O names share entry 0 although their kinds differ, each in the slot of its own number. The
// two bare V names do not share, so four names make three entries.
TEST(Grammar, IndexedNamesGatherUnderOneEntryAndBareNamesOpenTheirOwn) {
    engine::BindingTables t;
    engine::grammar::InHandler h;
    engine::grammar::AddInName(t, "O_F_IN0_5", 1, h);
    engine::grammar::AddInName(t, "O_D_IN0_1", 2, h);
    engine::grammar::AddInName(t, "V_S_IN0", 3, h);
    engine::grammar::AddInName(t, "V_S_IN1", 4, h);
    // Asserted, because the lines below index up to entry 2.
    ASSERT_EQ(t.inTable.size(), 3u);
    EXPECT_EQ(t.inTable[0].ctrl[5], 1);
    EXPECT_EQ(t.inTable[0].ctrl[1], 2);
    EXPECT_EQ(t.inTable[0].ctrl[0], 0);  // no index 0: the line stops at once
    EXPECT_EQ(t.inTable[1].letter, 'V');
    EXPECT_EQ(t.inTable[1].ctrl[0], 3);
    EXPECT_EQ(t.inTable[2].letter, 'V');
    EXPECT_EQ(t.inTable[2].ctrl[0], 4);
}

TEST(Grammar, SeventeenthLetterFillsTheTableAndLargeIndexesAreIgnored) {
    engine::BindingTables t;
    engine::grammar::InHandler h;
    // Each pass uses a new letter, because a repeated letter with an index would join the existing
    // entry and not fill the table.
    for (int i = 0; i < engine::kInEntries; ++i) {
        const std::string name = std::string(1, static_cast<char>('a' + i)) + "_D_INQ_0";
        ASSERT_EQ(engine::grammar::AddInName(t, name, i + 1, h), engine::grammar::Build::Added);
    }
    // A letter not seen before needs an entry of its own, and none is left.
    EXPECT_EQ(engine::grammar::AddInName(t, "z_D_INQ_0", 99, h), engine::grammar::Build::TableFull);
    // Letter a already has its entry, so a full table still takes another index for it. 31 is the
    // last slot. 32 is reported as Ignored, not as TableFull.
    EXPECT_EQ(engine::grammar::AddInName(t, "a_D_INQ_31", 98, h), engine::grammar::Build::Added);
    EXPECT_EQ(engine::grammar::AddInName(t, "a_D_INQ_32", 97, h), engine::grammar::Build::Ignored);
    EXPECT_TRUE(t.inTable.full());
}

TEST(Grammar, OutTableHoldsThirtyEntries) {
    engine::BindingTables t;
    // The same name can be used throughout, because OUT names are not gathered: every call opens a
    // new entry.
    for (int i = 0; i < engine::kOutEntries; ++i)
        ASSERT_EQ(engine::grammar::AddOutName(t, "D_D_OUT_1", i + 1, false),
                  engine::grammar::Build::Added);
    EXPECT_EQ(engine::grammar::AddOutName(t, "D_D_OUT_1", 99, false),
              engine::grammar::Build::TableFull);
}

TEST(Grammar, ExtendedReplyNamesGiveTheirPrefixAndField) {
    for (const ExtendedCase& c : kExtended) {
        engine::BindingTables t;
        // The true argument is what adds kTextBoxLines to the flags compared below.
        ASSERT_EQ(engine::grammar::AddOutName(t, c.name, 5, true), engine::grammar::Build::Added)
            << c.name;
        const engine::ReplyEntry& e = t.outTable[0];
        // The position in replyPrefixes, 0 because this table is new and each of these names
        // stores one prefix.
        ASSERT_EQ(e.prefix, 0) << c.name;
        EXPECT_EQ(std::string(t.replyPrefixes[0].data()), c.prefix) << c.name;
        EXPECT_EQ(e.flags, c.flags | engine::kTextBoxLines) << c.name;
        EXPECT_EQ(e.index, c.index) << c.name;
    }
}

TEST(Grammar, ThirtyFirstPrefixLeavesTheEntryWithoutOne) {
    engine::BindingTables t;
    // Two prefixes per name: the sixteenth name finds no room left.
    for (int i = 0; i < engine::kReplyPrefixes / 2; ++i)
        engine::grammar::AddOutName(t, "Y$S_C1_C2_M0", 1, false);
    // The name is still added to outTable, at the position right after the loop's entries, though
    // its prefix "3" cannot be stored.
    engine::grammar::AddOutName(t, "Y$S_C3_M0", 2, false);
    EXPECT_TRUE(t.replyPrefixes.full());
    EXPECT_EQ(t.outTable[0].prefix, 1);  // the last "C" segment names the entry's prefix
    // With -1 the entry reads as one that has no prefix.
    EXPECT_EQ(t.outTable[engine::kReplyPrefixes / 2].prefix, -1);
}

TEST(Grammar, PrefixIndexAndNumbers) {
    // The number is read two places further on than in a plain name, past the leading "1_": here
    // at position 10. A name that ends before that, like 1_H_D_AL1, gives 0.
    EXPECT_EQ(engine::grammar::PrefixIndex("1_I_D_INR_2"), 2);
    EXPECT_EQ(engine::grammar::PrefixIndex("1_H_D_AL1"), 0);
    EXPECT_EQ(engine::grammar::PrefixIndex("5_O_F_IN0_5"), 5);
    EXPECT_EQ(engine::grammar::PrefixIndex("1_P_F_INW_12"), 12);
    // Positions count from 0, so 9 is the first digit after "RESIZE_V_".
    EXPECT_EQ(engine::grammar::NumberAt("RESIZE_V_920", 9), 920);
    // Text that is not a number gives 0, as does a position past the end of the name. A minus sign
    // is read as part of the number.
    EXPECT_EQ(engine::grammar::NumberAt("3_ALL_OUT", 8), 0);
    EXPECT_EQ(engine::grammar::NumberAt("X_D_INQ_-4", 8), -4);
    EXPECT_EQ(engine::grammar::NumberAt("X", 8), 0);
}

}  // namespace
