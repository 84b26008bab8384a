// The replies read the way the program reads them: identification, LED
// names, the hardware-status panel, the gain and stabiliser templates, the
// scan panel's templates and the product "H" poll.
#include <gtest/gtest.h>

#include "bench.h"
#include "program_view.h"

namespace pv = programview;

namespace {

TEST(ProgramReading, identificationCarriesTheChannelCountAfterTheSecondUnderscore) {
    for (const int leds : {1, 2, 7, 16}) {
        Bench bench("dinamic", leds);
        const std::string line = bench.one("V:0");
        EXPECT_EQ(pv::channelCount(line), leds) << line;
        EXPECT_TRUE(line[0] == 'V' || line[0] == 'D' || line[0] == 'N');
    }
}

TEST(ProgramReading, namesReplyLabelsEveryLedWithoutLosingACharacter) {
    Bench bench("dinamic", 5);
    const auto names = pv::labelNames(bench.one("S:0"));
    EXPECT_EQ(names, (std::vector<std::string>{"405", "470", "530", "630", "365"}));
}

TEST(ProgramReading, namesSetOnTheHardwarePanelComeBackAsLabels) {
    Bench bench("dinamic", 2);
    bench.ask("N:DAC,365,940");
    EXPECT_EQ(pv::labelNames(bench.one("S:0")), (std::vector<std::string>{"365", "940"}));
}

TEST(ProgramReading, versionAndProductRepliesAreNumericAfterTheSelector) {
    Bench bench("dinamic");
    const std::string version = bench.one("V:3");
    ASSERT_EQ(version.substr(0, 2), "V3");
    EXPECT_TRUE(pv::isNumeric(version.substr(2)));
    const std::string product = bench.one("V:1");
    EXPECT_EQ(pv::selectorField(product, 1), "4");
    EXPECT_TRUE(pv::isNumeric(product.substr(2)));
}

TEST(ProgramReading, hardwareStatusRepliesFillTheHardwarePanelsControls) {
    Bench bench("dinamic", 3);
    bench.ask("P:0,2047,0");
    // V_D_OUO_5: number of LEDs.
    EXPECT_EQ(pv::asInt(*pv::selectorField(bench.one("V:105"), 5)), 3);
    // V_S_OUO_1: product number, shown through the product name table.
    EXPECT_EQ(*pv::selectorField(bench.one("V:1"), 1), "4");
    // V_S_OUO_3: firmware.
    EXPECT_EQ(*pv::selectorField(bench.one("V:103"), 3), "106");
    // V_S_OUO_2: one text-box line per LED.
    EXPECT_EQ(*pv::selectorField(bench.one("V:102,1"), 2), "1:470,2047,1");
    // C_D_OU1_1: temperature from character 1.
    EXPECT_EQ(pv::asInt(pv::offsetField(bench.one("C"), 1)), 25);
    // S_S_OU1_1: console flag.
    EXPECT_EQ(pv::offsetField(bench.one("S:2"), 1), "0");
    // Y$S_C1_M0 and Y$D_C1_R2: order and expander.
    const std::string y = bench.one("Y:0,1");
    EXPECT_EQ(pv::prefixComma(y, "1", 0), "1");
    EXPECT_EQ(pv::asInt(*pv::prefixOffset(y, "1", 2)), 0);
    EXPECT_EQ(pv::asInt(*pv::prefixOffset(y, "1", 0)), 1);  // the older panel's order ring
    // d$S_C101$0$0$_R0 and d$D_C101$0$2$_R0: potentiometer and A0/A1.
    EXPECT_EQ(pv::prefixOffset(bench.one("D:0,101,0,0"), "101,0,0,", 0), "1");
    EXPECT_EQ(pv::prefixOffset(bench.one("D:0,101,0,2"), "101,0,2,", 0), "0");
    // V$S_OUT_CXB$_R0: expander board.
    EXPECT_EQ(pv::prefixOffset(bench.one("V:11"), "XB,", 0), "No expander");
}

TEST(ProgramReading, photosensorFlagPicksTheProductPanel) {
    // V_D_OUO_2 on the configuration panels: 0 means LED rows built at run time.
    Bench dinamic("dinamic");
    Bench marvoth("marvoth");
    EXPECT_EQ(pv::asInt(*pv::selectorField(dinamic.one("V:2"), 2)), 0);
    EXPECT_EQ(pv::asInt(*pv::selectorField(marvoth.one("V:2"), 2)), 1);
}

TEST(ProgramReading, gainRepliesFitEachPanelsTemplate) {
    // KORVALIS: "ON=G;OTM=32G_D_INQ_1;" reads from character 3.
    Bench korvalis("korvalis");
    EXPECT_EQ(pv::asInt(pv::offsetField(korvalis.one("G:1,6"), 3)), 6);
    EXPECT_EQ(pv::asInt(pv::offsetField(korvalis.one("G:0,0"), 3)), 6);
    // MARVOTH: "ON=G;OTM=12G_D_INQ_1;" reads from character 1.
    Bench marvoth("marvoth");
    EXPECT_EQ(pv::asInt(pv::offsetField(marvoth.one("G:1,2"), 1)), 2);
}

TEST(ProgramReading, stabiliserReplyDrivesTheSwitchAndTheGainDimming) {
    Bench bench("korvalis");
    bench.ask("P:3000");
    // "ON=K;OTM=81K_D_INQ_1;": selector 8 sets the switch.
    const std::string on = bench.one("K:1,8,1");
    EXPECT_EQ(pv::asInt(*pv::selectorField(on, 8)), 1);
    // "OK=G_D_INQ_10;ALL=;": the gain ring is dimmed while stabilising.
    EXPECT_EQ(pv::stateValue(on), 1);
    const auto off = bench.ask("K:1,8,0");
    ASSERT_EQ(off.size(), 2u);
    EXPECT_EQ(pv::asInt(*pv::selectorField(off[0], 8)), 0);
    EXPECT_EQ(pv::stateValue(off[0]), 0);
    // "ON=K_D_INQ_1;VA8=" on slot 1: the switch turns grey again.
    EXPECT_EQ(off[1][1], '1');
    EXPECT_EQ(pv::stateValue(off[1]), 0);
}

TEST(ProgramReading, scanPanelTemplatesGetTheirFields) {
    Bench bench("scan");
    bench.ask("E:,1,5,0,2");
    // "ON=E:2,0;ONE=10E_D_INQ_1;20E_D_INQ_3;": fixed fields 1 and 2.
    const std::string e = bench.one("E:2,0");
    EXPECT_EQ(pv::asInt(pv::fixedField(e, 1)), 5);
    EXPECT_EQ(pv::asInt(pv::fixedField(e, 2)), 2);
    // "ON=S:-1;ONE=12S_D_INQ;" and "ON=X;OTM=12S_D_INQ;": from character 1.
    bench.ask("S:3");
    EXPECT_EQ(pv::asInt(pv::offsetField(bench.one("S:-1"), 1)), 3);
    EXPECT_EQ(pv::asInt(pv::offsetField(bench.one("X:0"), 1)), 4);
    // R_D_OUT_0: the sensor value in field 0.
    const std::string r = bench.one("R");
    EXPECT_GT(pv::asInt(pv::fixedField(r, 0)), 0);
}

TEST(ProgramReading, knobPollOfProductFiveGivesTwoPercentages) {
    Bench bench("dinamic", 1, 5);
    bench.ask("P:2047");
    const std::string h = bench.one("H");
    // Two comma fields, factor 1.0; with one LED both land on the same slide.
    EXPECT_NEAR(pv::asReal(pv::commaField(h, 0)), 50.0, 0.05);
    EXPECT_NEAR(pv::asReal(pv::commaField(h, 1)), 50.0, 0.05);
}

TEST(ProgramReading, knobPollOfProductSixGivesTenBitsThatScaleToPercent) {
    Bench bench("dinamic", 1, 6);
    bench.device.turnKnob(0, 75.0);
    const std::string h = bench.one("H");
    EXPECT_NEAR(pv::asReal(pv::commaField(h, 0)) * 100.0 / 1023.0, 75.0, 0.1);
}

TEST(ProgramReading, knobProductsReportAPotentiometer) {
    Bench knob("dinamic", 1, 5);
    Bench plain("dinamic", 1);
    EXPECT_EQ(knob.one("D:0,101,0,0"), "d101,0,0,0");
    EXPECT_EQ(plain.one("D:0,101,0,0"), "d101,0,0,1");
}

TEST(ProgramReading, stageReadingsSkipTheLetterTheWayTheScanSplitsThem) {
    Bench bench("scan");
    const std::string w = bench.one("W:");
    const auto numbers = pv::numbersAfterFirst(w, ',');
    ASSERT_EQ(numbers.size(), 2u) << w;
    EXPECT_GT(numbers[0], numbers[1]);  // the visible beam outshines the UV one
    EXPECT_GT(numbers[1], 0);
}

}  // namespace
