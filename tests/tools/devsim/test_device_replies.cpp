// Command -> reply tables for every profile: the exact lines the simulator
// sends back for the lines the program builds.
#include <gtest/gtest.h>

#include "bench.h"

namespace {

// With `leds` at 0 the profile keeps its own count, as "dinamic" does with four. An empty
// `replies` means that the device must stay silent.
struct Exchange {
    const char* profile;
    int leds;
    std::vector<std::string> commands;  // sent in order; only the last one's replies are checked
    std::vector<std::string> replies;
};

// back() on an empty vector is undefined, hence the check. GoogleTest finds this function through
// the namespace of Exchange.
void PrintTo(const Exchange& e, std::ostream* os) {
    *os << e.profile << ": " << (e.commands.empty() ? "" : e.commands.back());
}

class RepliesTable : public ::testing::TestWithParam<Exchange> {};

TEST_P(RepliesTable, commandGetsTheseReplyLines) {
    const Exchange& e = GetParam();
    Bench bench(e.profile, e.leds);
    std::vector<std::string> got;
    // Every command goes to the same device, so the earlier ones set up its state; their replies
    // are overwritten here.
    for (const auto& command : e.commands) got = bench.ask(command);
    // The whole list is compared, so an extra line or a changed order fails too: switching the
    // stabiliser off has to give "K8,0" first and "B1,0" after it.
    EXPECT_EQ(got, e.replies);
}

// Each row starts with a fresh device. An empty value in "P:" keeps the LED's power: after
// 2047,4095,0, "P:,5" changes only the second and gives 2047,5,0. "I:" with no values at all turns
// everything off instead, as the "I" query after it shows. The same letter can mean different
// things by profile: "G" sets the gain on "korvalis" but jogs the stage on "scan", where "S" sets
// the sensor gain and does not name LEDs. Errors repeat the command, with control bytes shown as
// "?".
const Exchange kExchanges[] = {
    // Identification and the follow-up of every product.
    {"korvalis", 0, {"V:0"}, {"V0_3_1"}},
    {"dovra", 0, {"V:0"}, {"V0_3_1"}},
    {"marvoth", 0, {"V:0"}, {"V0_3_1"}},
    {"dinamic", 0, {"V:0"}, {"V0_3_4"}},
    {"dinamic", 16, {"V:0"}, {"V0_3_16"}},
    {"pelar", 0, {"V:0"}, {"V0_3_3"}},
    {"vantor", 0, {"V:0"}, {"V0_3_1"}},
    {"spectra", 0, {"V:0"}, {"V0_3_2"}},
    {"scan", 0, {"V:0"}, {"V0_3_1"}},
    {"korvalis", 0, {"V:3"}, {"V3106"}},
    {"korvalis", 0, {"V:1"}, {"V11"}},
    {"dinamic", 0, {"V:1"}, {"V14"}},
    {"korvalis", 0, {"V:2"}, {"V21"}},
    {"dinamic", 0, {"V:2"}, {"V20"}},
    {"korvalis", 0, {"S:0"}, {"S455,"}},
    {"dinamic", 3, {"S:0"}, {"S405,470,530,"}},
    {"spectra", 0, {"S:0"}, {"S405,530,"}},
    {"korvalis", 0, {"E:15"}, {"E    1,    1,    3,    0,    5"}},
    {"dinamic", 0, {""}, {}},
    {"dinamic", 0, {"A\rB\x01"}, {"ZUnknown command: A?B?"}},
    // Powers: 12-bit "P", 10-bit "I", the closing lines.
    {"dinamic", 3, {"P:2047,4095,0"}, {"P2047,4095,0"}},
    {"dinamic", 3, {"P:2047,4095,0", "P:,5"}, {"P2047,5,0"}},
    {"dinamic", 3, {"P:100", "P"}, {"P100,0,0"}},
    {"dinamic", 3, {"P:4096"}, {"ZValue out of range: P:4096"}},
    {"pelar", 0, {"I:0,511,1023"}, {"I0,511,1023"}},
    {"pelar", 0, {"I:0,511,1023", "I:", "I"}, {"I0,0,0"}},
    {"dinamic", 0, {"O:0"}, {"O0"}},
    {"dinamic", 0, {"I:"}, {"I"}},
    {"dinamic", 0, {"M:20"}, {"M20"}},
    // Stabilised controllers: gain, stabilisation, PC control, debug switch.
    {"korvalis", 0, {"G:0,0"}, {"G0,4"}},
    {"korvalis", 0, {"G:1,6"}, {"G1,6"}},
    {"korvalis", 0, {"G:1,7"}, {"ZGain out of range: G:1,7"}},
    {"marvoth", 0, {"G:1,3"}, {"G3"}},
    {"korvalis", 0, {"K:1,8,1"}, {"K8,1"}},
    {"korvalis", 0, {"K:1,8,1", "K:1,8,0"}, {"K8,0", "B1,0"}},
    {"korvalis", 0, {"K:1,8,1", "K"}, {"K8,1"}},
    {"korvalis", 0, {"K:,5"}, {"ZBad K command: K:,5"}},
    {"dinamic", 0, {"K:1,8,1"}, {"ZNo stabiliser: K:1,8,1"}},
    {"korvalis", 0, {"Y:0"}, {"Y    0"}},
    {"korvalis", 0, {"Y:1"}, {"Y    1"}},
    {"korvalis", 0, {"Z:1"}, {}},
    {"korvalis", 0, {"X"}, {"X4"}},
    // Pulser.
    {"vantor", 0, {"J:4,1,5,0"}, {"J4,1,5,0"}},
    {"vantor", 0, {"O:40,996,-1,0,0,0,0"}, {"B0,1"}},
    {"vantor", 0, {"O:40,996,-1,0,0,0,0", "O:0"}, {"B0,0"}},
    {"vantor",
     0,
     {"O:100,5,1,0,0,0,0"},
     {"ZPulse duration must be shorter than the interval: O:100,5,1,0,0,0,0"}},
    {"dinamic", 0, {"O:40,996,-1,0,0,0,0"}, {"ZNo pulser: O:40,996,-1,0,0,0,0"}},
    // Scan stage: sensor gain, default gain, sensor settings, jogs.
    {"scan", 0, {"S:-1"}, {"S4"}},
    {"scan", 0, {"S:6"}, {"S6"}},
    {"scan", 0, {"S:6", "X:0"}, {"X4"}},
    {"scan", 0, {"E:2,0"}, {"E    1,    1,    3,    0,    0"}},
    {"scan", 0, {"E:1,3,0,4"}, {"E    1,    3,    4,    0,    0"}},
    {"scan", 0, {"E:,1,8,2,5"}, {"E    1,    8,    5,    2,    0"}},
    {"scan", 0, {"G:10,0"}, {}},
    {"korvalis", 0, {"H:10,0"}, {"ZNo stage: H:10,0"}},
    // Hardware definition writes.
    {"dinamic", 2, {"N:PWM,365,940"}, {"NPWM,365,940,"}},
    {"dinamic", 2, {"S:1,3"}, {"S405,470,530,"}},
    {"dinamic", 2, {"S:1,3", "V:0"}, {"V0_3_3"}},
    {"dinamic", 0, {"D:1,1,5", "V:1"}, {"V15"}},
    {"dinamic", 0, {"d:1,101,0,2,1"}, {"d101,0,2,1"}},
    {"dinamic", 0, {"d:1,101,0,2,1", "D:0,101,0,2"}, {"d101,0,2,1"}},
    {"dinamic", 0, {"Y:1,0", "D:0,101,0,0"}, {"d101,0,0,0"}},
    // Anything else is a firmware error message.
    {"dinamic", 0, {"Q:1"}, {"ZUnknown command: Q:1"}},
    {"dinamic", 0, {"V:99"}, {"ZUnknown version query: V:99"}},
};

// Each row becomes a test of its own, named by its index, so a row put in the middle renumbers
// those after it.
INSTANTIATE_TEST_SUITE_P(Profiles, RepliesTable, ::testing::ValuesIn(kExchanges));

TEST(HardwareStatus, templateQueriesGetOneReplyEachInOrder) {
    // The hardware panel's start-up template with two LEDs, as the program
    // expands it.
    Bench bench("dinamic", 2);
    // Queries from "V:102" to "V:106" answer under the number less 100: "V:102,1" comes back as
    // "V2,1:" and "V:103" as "V3106", the same line that "V:3" gets. A "D:0" query is answered
    // with a lower-case "d".
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"S:2", "S0"},
        {"V:0", "V0_3_2"},
        {"V:1", "V14"},
        {"V:102,0", "V2,0:405,0,0"},
        {"V:102,1", "V2,1:470,0,0"},
        {"V:103", "V3106"},
        {"V:104", "V4240117"},
        {"Y:0,1", "Y11,0"},
        {"V:105", "V52"},
        {"V:106", "V6DAC"},
        {"C", "C25"},
        {"D:0,101,0,0", "d101,0,0,1"},
        {"D:0,101,0,2", "d101,0,2,0"},
        {"V:11", "VXB,No expander"},
    };
    // All the queries share one device, so one that changed its state could spoil the answers
    // after it.
    for (const auto& [command, reply] : expected) EXPECT_EQ(bench.one(command), reply) << command;
    // LEDs count from 0; with two of them, 2 is the first number refused.
    EXPECT_EQ(bench.one("V:102,2"), "ZNo such LED: V:102,2");
}

TEST(Identification, anIdentLineGivenOnTheCommandLineReplacesTheBuiltOne) {
    auto config = benchConfig("dinamic");
    // The line has to be in the configuration before the device is built from it, which is why
    // this test makes its own Device and does not use a Bench.
    config.ident = "V1.06";
    devsim::Device device(config);
    device.command("V:0", 0.0);
    // The reply is due at the time of the command, without any advance of the clock.
    EXPECT_EQ(device.collect(0.0), std::vector<std::string>{"V1.06"});
}

TEST(Identification, theDataPollAnswersWithADataLine) {
    Bench bench("korvalis");
    const auto reply = bench.one("D\r");
    ASSERT_FALSE(reply.empty());
    // The readings carry noise, so only the letter is compared here.
    EXPECT_EQ(reply[0], 'D');
}

}  // namespace
