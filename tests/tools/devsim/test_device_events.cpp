// What the device says later on its own: the stabiliser locking, the end of a
// calibration, the end of a pulse train, the stage arriving; and the operator's
// keys on the unit.
#include <gtest/gtest.h>

#include <cmath>

#include "bench.h"
#include "program_view.h"

namespace pv = programview;
using Lines = std::vector<std::string>;

namespace {

TEST(Stabiliser, locksAfterTheLockTimeAndReportsItOnSlotOne) {
    Bench bench("korvalis");
    bench.ask("P:3000");
    bench.ask("K:1,8,1");
    // The two waits bracket the lock: nothing by 1.4 s, the line by 1.6 s.
    EXPECT_EQ(bench.wait(1.4), Lines{});
    EXPECT_EQ(bench.wait(0.2), Lines{"B1,1"});
    EXPECT_TRUE(bench.device.state().locked);
}

TEST(Stabiliser, switchedOffBeforeLockingNeverReportsALock) {
    Bench bench("korvalis");
    bench.ask("K:1,8,1");
    bench.wait(0.5);
    bench.ask("K:1,8,0");
    bench.ask("K:1,8,1");  // a new run with its own lock time
    // This wait ends about 1.7 s after the first switch-on, when the cancelled run would have
    // locked, but only 1.2 s into the second run. A leftover event from the first run would show
    // here.
    EXPECT_EQ(bench.wait(1.2), Lines{});
    EXPECT_EQ(bench.wait(0.4), Lines{"B1,1"});
}

TEST(Stabiliser, holdsTheSensorAtItsSetPointWhileTheHeadWarms) {
    Bench bench("korvalis");
    bench.ask("P:3500");
    bench.ask("K:1,8,1");
    // Read once, while the head is still cold; the checks after the warm-up compare against this
    // value.
    const double setPoint = bench.device.state().setPoint;
    for (int i = 0; i < 120; ++i) {
        bench.now += 1.0;
        bench.device.dataLine(bench.now);
    }
    // The warm LED gives less light per unit of drive; the loop drives harder.
    EXPECT_GT(bench.device.state().dac[0], 3550);
    const std::string d = bench.device.dataLine(bench.now);
    // The reading carries the sensor's offset of 40 on top of the set point. The tolerance is 2 %:
    // a set point of 2000 would allow 2000 to 2080.
    EXPECT_NEAR(pv::asInt(pv::fixedField(d, 1)), setPoint + 40, setPoint * 0.02);
    EXPECT_EQ(pv::asInt(pv::fixedField(d, 3)), std::lround(setPoint));
}

TEST(Calibration, runsForItsTimeThenFinishesOnSlotTwo) {
    Bench bench("korvalis");
    EXPECT_EQ(bench.ask("K:1,7,1"), Lines{"K7,1"});
    EXPECT_EQ(bench.device.state().dac[0], 4095);  // full power while calibrating
    EXPECT_EQ(bench.wait(5.9), Lines{});
    const Lines end = bench.wait(0.2);
    // Both lines fall into the same wait, the "K" line first. The test stops here on a mismatch
    // because the checks below index the second line.
    ASSERT_EQ(end, (Lines{"K7,0", "B2,1"}));
    EXPECT_EQ(end[1][1], '2');
    // In "B2,1" character 2 is a comma, so stateValue reads the "1" after it.
    EXPECT_EQ(pv::stateValue(end[1]), 1);
    EXPECT_EQ(bench.device.state().dac[0], 0);  // and shut off
}

TEST(Calibration, abortedCalibrationDoesNotFinish) {
    Bench bench("korvalis");
    bench.ask("K:1,7,1");
    bench.wait(1.0);
    EXPECT_EQ(bench.ask("K:1,7,0"), Lines{"K7,0"});
    // The aborted run would have ended about 6 s after its start; this wait goes on to about 11 s.
    EXPECT_EQ(bench.wait(10.0), Lines{});
}

TEST(LedButton, commandsThatLightAnLedAskForTheButton) {
    Bench bench("korvalis");
    bench.device.setLedButton(false);
    EXPECT_EQ(bench.ask("P:100"), Lines{"BX"});
    // Calibration drives the LED at full power, so it is refused like a power command.
    EXPECT_EQ(bench.ask("K:1,7,1"), Lines{"BX"});
    EXPECT_EQ(bench.ask("P:0"), Lines{"P0"});  // switching off needs no button
    bench.device.setLedButton(true);
    EXPECT_EQ(bench.ask("P:100"), Lines{"P100"});
    Bench pulser("vantor");
    pulser.device.setLedButton(false);
    EXPECT_EQ(pulser.ask("O:40,996,-1,0,0,0,0"), Lines{"BX"});
}

TEST(GroupKey, reportsTheGroupStateOnSlotFiveAndRestoresThePowers) {
    Bench bench("dinamic", 3);
    bench.ask("P:100,200,300");
    bench.device.pressGroupKey(false);
    // No command was sent and the clock has not moved: the key press alone queues the line.
    EXPECT_EQ(bench.device.collect(bench.now), Lines{"B5,0"});
    EXPECT_EQ(bench.one("P"), "P0,0,0");
    bench.device.pressGroupKey(true);
    EXPECT_EQ(bench.device.collect(bench.now), Lines{"B5,1"});
    // Three different powers show that each LED gets its own value back.
    EXPECT_EQ(bench.one("P"), "P100,200,300");
}

TEST(Pulser, countedTrainEndsAfterCountTimesInterval) {
    Bench bench("vantor");
    // 1000 pulses 996 us apart: 0.996 s.
    EXPECT_EQ(bench.ask("O:40,996,1000,0,0,0,0"), Lines{"B0,1"});
    // 0.99 s is 6 ms short of the end of the train; the next wait reaches 1.00 s, 4 ms past it.
    EXPECT_EQ(bench.wait(0.99), Lines{});
    EXPECT_EQ(bench.wait(0.01), Lines{"B0,0"});
    EXPECT_FALSE(bench.device.state().pulsing);
}

TEST(Pulser, stopEndsTheTrainOnceAndCancelsTheEnd) {
    Bench bench("vantor");
    bench.ask("O:40,996,1000,0,0,0,0");
    bench.wait(0.5);
    EXPECT_EQ(bench.ask("O:0"), Lines{"B0,0"});
    // The train would have ended by itself at 0.996 s. A second "B0,0" in this wait would mean
    // that the stop had left that event queued.
    EXPECT_EQ(bench.wait(2.0), Lines{});
}

TEST(Pulser, continuousTrainRunsUntilStopped) {
    Bench bench("vantor");
    bench.ask("O:40,996,-1,0,0,0,0");
    EXPECT_EQ(bench.wait(60.0), Lines{});
    EXPECT_TRUE(bench.device.state().pulsing);
}

TEST(Pulser, triggeredTrainWaitsForTheTrigger) {
    Bench bench("vantor");
    EXPECT_EQ(bench.ask("O:40,1000,10,1,0,0,0"), Lines{"B0,1"});
    // Ten pulses 1000 us apart take 10 ms, so a train that had not waited for its trigger would
    // have ended long before this.
    EXPECT_EQ(bench.wait(1.0), Lines{});
    EXPECT_TRUE(bench.device.state().armed);
    bench.device.trigger(bench.now);
    EXPECT_EQ(bench.wait(0.011), Lines{"B0,0"});
}

TEST(Stage, moveRepliesWhenTheStageArrives) {
    Bench bench("scan");
    // 4000 steps at 4000 steps/s plus 20 ms settling.
    EXPECT_EQ(bench.ask("H:4000,-1000"), Lines{});
    // The longer axis sets the time: 4000 / 4000 + 0.02 = 1.02 s. The 1000 steps of the other axis
    // run alongside and add nothing.
    EXPECT_EQ(bench.wait(1.0), Lines{});
    EXPECT_EQ(bench.wait(0.021), Lines{"H4000,-1000"});
}

TEST(Stage, movesQueueBehindEachOtherAndAreRelative) {
    Bench bench("scan");
    bench.ask("H:400,0");
    bench.ask("H:0,400");
    // Each move takes 400 / 4000 + 0.02 = 0.12 s. The second was sent while the first was under
    // way and starts after it, so it arrives at 0.24 s.
    EXPECT_EQ(bench.wait(0.121), Lines{"H400,0"});
    // The command is relative but the reply gives the position reached: "H:0,400" from 400,0
    // answers 400,400.
    EXPECT_EQ(bench.wait(0.121), Lines{"H400,400"});
    EXPECT_EQ(bench.device.stagePosition(bench.now), std::make_pair(400L, 400L));
}

TEST(Stage, jogsMoveWithoutAReply) {
    Bench bench("scan");
    bench.ask("G:10,0");
    bench.ask("G:0,-10");
    EXPECT_EQ(bench.wait(1.0), Lines{});
    EXPECT_EQ(bench.device.stagePosition(bench.now), std::make_pair(10L, -10L));
}

TEST(Stage, movesStopAtTheTravelLimit) {
    Bench bench("scan");
    bench.ask("H:900000,0");
    // At 4000 steps/s the requested 900000 steps would need 225 s. An arrival within ten seconds
    // shows that the shortened move sets the time.
    const Lines arrived = bench.wait(10.0);
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0], "H" + std::to_string(devsim::kStageLimit) + ",0");
}

TEST(Stage, readingsFollowTheBeamOverThePosition) {
    Bench bench("scan");
    auto visibleAt = [&](long x, long y) {
        bench.ask("H:" + std::to_string(x) + "," + std::to_string(y));
        // Lets the stage arrive and collects its "H" line before the reading is asked for.
        bench.wait(5.0);
        const long value = pv::numbersAfterFirst(bench.one("W:100"), ',').at(0);
        // Moves are relative, so the stage is sent back to the origin; the next call then starts
        // from there.
        bench.ask("H:" + std::to_string(-x) + "," + std::to_string(-y));
        bench.wait(5.0);
        return value;
    };
    // 1 mm is about 57 steps; the beam sits near the centre, a few mm wide.
    const long centre = visibleAt(34, -23);
    // At 57 steps per mm this is about 10 mm out along X, and the next point about 35 mm out on
    // both axes.
    const long edge = visibleAt(571, 0);
    const long far = visibleAt(2000, 2000);
    EXPECT_GT(centre, edge);
    EXPECT_GT(edge, far);
    EXPECT_GT(centre, 5 * far);
}

}  // namespace
