// The "D" data line: fields of six characters the program cuts by position,
// from a noisy sensor that repeats itself for the same seed.
#include <gtest/gtest.h>

#include <set>

#include "bench.h"
#include "program_view.h"

namespace pv = programview;

namespace {

// Every field: five characters of a right-aligned unsigned number, then ","
// (none after the last).
void expectSixCharacterFields(const std::string& line, std::size_t fields) {
    // A letter, n fields of five and n - 1 commas make 1 + 5n + (n - 1) = 6n characters, so 24 for
    // four fields. The size has to hold before the fields are cut, or the indexing below would run
    // past the line.
    ASSERT_EQ(line.size(), 6 * fields) << line;
    ASSERT_EQ(line[0], 'D');
    for (std::size_t k = 0; k < fields; ++k) {
        const std::string field = line.substr(6 * k + 1, 5);
        const auto first = field.find_first_not_of(' ');
        // An all-blank field stops here, since substr(npos) on the next line would throw.
        ASSERT_NE(first, std::string::npos) << line;
        // Digits only: a minus sign, or a blank inside the number, fails as well.
        EXPECT_TRUE(pv::isNumeric(field.substr(first))) << "field " << k << " of " << line;
        if (k + 1 < fields) {
            // The separator after field k is character 6k + 6, so 6, 12, 18. After the last field
            // that index equals the line's length, hence the condition.
            EXPECT_EQ(line[6 * k + 6], ',') << line;
        }
    }
}

// The field count is three plus the number of LEDs: 4 for one LED, 7 for four, 19 for sixteen.
struct DataCase {
    const char* profile;
    int leds;
    const char* setup;
    std::size_t fields;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DataCase.
void PrintTo(const DataCase& c, std::ostream* os) {
    *os << c.profile << " " << c.leds << " LEDs after \"" << c.setup << "\"";
}

class DataLineTable : public ::testing::TestWithParam<DataCase> {};

TEST_P(DataLineTable, fieldsAreSixCharactersWide) {
    const DataCase& c = GetParam();
    Bench bench(c.profile, c.leds);
    if (*c.setup) bench.ask(c.setup);
    for (int i = 0; i < 20; ++i) {
        // Twenty polls half a second apart cover ten simulated seconds.
        bench.now += 0.5;
        expectSixCharacterFields(bench.one("D\r"), c.fields);
    }
}

const DataCase kDataCases[] = {
    {"korvalis", 0, "", 4},
    {"korvalis", 0, "P:4095", 4},
    {"korvalis", 0, "G:1,6", 4},  // X96 at full power saturates the converter
    {"marvoth", 0, "P:100", 4},
    {"dinamic", 4, "P:4095,4095,4095,4095", 7},
    {"dinamic", 16, "P:1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", 19},
    {"scan", 0, "", 4},
    {"vantor", 0, "", 4},
};

INSTANTIATE_TEST_SUITE_P(Profiles, DataLineTable, ::testing::ValuesIn(kDataCases));

TEST(DataLine, fieldsCarryDriveSensorTemperatureAndSetPoint) {
    Bench bench("dinamic", 2);
    bench.ask("P:1000,3000");
    const std::string d = bench.one("D");
    EXPECT_EQ(pv::asInt(pv::fixedField(d, 0)), 1000);
    EXPECT_GT(pv::asInt(pv::fixedField(d, 1)), 1000);
    EXPECT_NEAR(pv::asInt(pv::fixedField(d, 2)), 250, 2);
    EXPECT_EQ(pv::asInt(pv::fixedField(d, 3)), 0);
    // The second LED's drive stands behind the set point, so further LEDs leave the first four
    // fields where they are.
    EXPECT_EQ(pv::asInt(pv::fixedField(d, 4)), 3000);
}

TEST(DataLine, saturatedSensorStaysWithinTheConverterRange) {
    Bench bench("korvalis");
    bench.ask("G:1,6");
    bench.ask("P:4095");
    // An exact match although the sensor is noisy: the reading has to sit on the limit itself, not
    // near it.
    EXPECT_EQ(pv::asInt(pv::fixedField(bench.one("D"), 1)), devsim::kSensorMax);
}

TEST(DataLine, darkSensorReadsItsOffsetWithNoise) {
    Bench bench("dinamic");
    std::set<long> seen;
    for (int i = 0; i < 50; ++i) {
        const long v = pv::asInt(pv::fixedField(bench.one("D"), 1));
        EXPECT_NEAR(v, 40, 15);
        seen.insert(v);
    }
    EXPECT_GT(seen.size(), 3u);  // noise, not a constant
}

TEST(DataLine, sameSeedRepeatsTheRunAndAnotherSeedDoesNot) {
    auto run = [](std::uint64_t seed) {
        Bench bench("korvalis", 0, -1, seed);
        bench.ask("P:2500");
        std::vector<std::string> lines;
        for (int i = 0; i < 30; ++i) {
            bench.now += 1.0;
            lines.push_back(bench.one("D\r"));
        }
        return lines;
    };
    // Each call builds its own Bench, so the seed is the only thing that differs between runs.
    EXPECT_EQ(run(7), run(7));
    EXPECT_NE(run(7), run(8));
}

TEST(DataLine, headWarmsUnderLoadAndReportsItInTenthsOfADegree) {
    Bench bench("korvalis");
    bench.ask("P:4095");
    // The time passes in one jump, so the warming has to follow the elapsed seconds and not the
    // number of polls.
    bench.now += 400.0;
    const long tenths = pv::asInt(pv::fixedField(bench.one("D"), 2));
    EXPECT_NEAR(tenths, 370, 5);  // ambient 25 + 12 at full load
}

}  // namespace
