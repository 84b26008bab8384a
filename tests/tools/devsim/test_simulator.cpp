// The simulator between the wire and the device: line framing, reply timing
// at the line rate, injected delay, one-off lines, scheduled directives and
// hang-ups.
#include <gtest/gtest.h>

#include "bench.h"
#include "tools/devsim/simulator.h"

namespace {

// Runs a simulator on times given by the test, in seconds, so nothing waits for a real clock. It
// keeps the command lines the simulator framed and the send time of each chunk taken.
struct Wire {
    Wire(const std::string& profile = "dinamic", double latency = 0.002)
        : sim(benchConfig(profile), config(latency)) {
        // The callback holds a pointer to this Wire, so a Wire must not be copied or moved once it
        // is built.
        sim.onLine = [this](double, std::string_view line) { received.emplace_back(line); };
    }
    static devsim::SimulatorConfig config(double latency) {
        devsim::SimulatorConfig c;
        c.latencySeconds = latency;
        return c;
    }
    // Takes the chunks due by t off the simulator, so each call returns only what is new. The send
    // times pile up in times across calls.
    std::vector<std::string> bytesUntil(double t) {
        std::vector<std::string> out;
        for (auto& chunk : sim.take(t)) {
            times.push_back(chunk.at);
            out.push_back(chunk.bytes);
        }
        return out;
    }
    devsim::Simulator sim;
    std::vector<std::string> received;
    std::vector<double> times;
};

using Lines = std::vector<std::string>;

// A command is complete only at its LF, wherever the reads were split. The CR of "D\r" is still
// there at this point; the device strips it later.
TEST(Simulator, framesCommandsAtLfAcrossReads) {
    Wire w;
    w.sim.receive("V:", 0.0);
    EXPECT_EQ(w.received, Lines{});
    w.sim.receive("0\nD\r\nS:", 0.1);
    EXPECT_EQ(w.received, (Lines{"V:0", "D\r"}));
    w.sim.receive("0\n", 0.2);
    EXPECT_EQ(w.received.back(), "S:0");
}

// Received at 1.0 with 5 ms latency, the reply is due at 1.005: nothing at 1.004, the whole line
// at 1.0051.
TEST(Simulator, repliesLeaveAfterTheLatencyEachWithItsCr) {
    Wire w("dinamic", 0.005);
    w.sim.receive("V:0\n", 1.0);
    EXPECT_EQ(w.bytesUntil(1.004), Lines{});
    EXPECT_EQ(w.bytesUntil(1.0051), Lines{"V0_3_4\r"});
    EXPECT_NEAR(w.times[0], 1.005, 1e-9);
}

// With zero latency, the gap between the two replies comes from the line rate alone, about 1.2 ms
// here.
TEST(Simulator, backToBackRepliesArePacedAtTheLineRate) {
    Wire w("dinamic", 0.0);
    w.sim.receive("V:0\nV:0\n", 0.0);
    const Lines out = w.bytesUntil(1.0);
    ASSERT_EQ(out.size(), 2u);
    // Seven bytes of ten bits at 57600 baud.
    EXPECT_NEAR(w.times[1] - w.times[0], 7 * 10 / 57600.0, 1e-9);
}

// The injected 300 ms come on top of the 2 ms latency, so the reply is due at 1.302.
TEST(Simulator, delayHoldsRepliesBack) {
    Wire w("dinamic", 0.002);
    EXPECT_EQ(w.sim.directive("delay 300", 0.0), "");
    w.sim.receive("V:0\n", 1.0);
    EXPECT_EQ(w.bytesUntil(1.3), Lines{});
    EXPECT_EQ(w.bytesUntil(1.303), Lines{"V0_3_4\r"});
}

// Silence drops the reply but not the command: the first LED is at 100 all the same. The dropped
// reply is not kept either, as only the answer to the later "P" comes out.
TEST(Simulator, silenceStillLetsTheDeviceAct) {
    Wire w;
    w.sim.directive("silence", 0.0);
    w.sim.receive("P:100,0,0,0\n", 0.0);
    EXPECT_EQ(w.bytesUntil(1.0), Lines{});
    EXPECT_EQ(w.sim.device().state().dac[0], 100);
    w.sim.directive("silence off", 1.0);
    w.sim.receive("P\n", 1.0);
    EXPECT_EQ(w.bytesUntil(2.0), Lines{"P100,0,0,0\r"});
}

// The probe of a reply that pauses mid-line: the first half, a silence, the
// rest with its CR, and the next reply only after it.
TEST(Simulator, splitPausesInsideEachReplyAndKeepsLaterLinesBehindIt) {
    Wire w;
    // "V0_3_4" is cut after three characters. The first half leaves at about 1.002 and the rest
    // some 1.2 s later, so nothing comes by 2.1. The second reply is whole but had to wait its
    // turn.
    EXPECT_EQ(w.sim.directive("split 1200 once", 0.0), "");
    w.sim.receive("V:0\nV:0\n", 1.0);
    EXPECT_EQ(w.bytesUntil(1.1), Lines{"V0_"});
    EXPECT_EQ(w.bytesUntil(2.1), Lines{});
    EXPECT_EQ(w.bytesUntil(2.3), (Lines{"3_4\r", "V0_3_4\r"}));
    // "once" is used up: the next reply is whole again.
    w.sim.receive("V:0\n", 3.0);
    EXPECT_EQ(w.bytesUntil(3.1), Lines{"V0_3_4\r"});
}

// Silence would swallow this line and bit7 would alter it, yet it arrives unchanged, with a CR
// added.
TEST(Simulator, sendPutsOneExactLineOnTheWireWhateverTheFaults) {
    Wire w;
    w.sim.directive("silence", 0.0);
    w.sim.directive("bit7", 0.0);
    EXPECT_EQ(w.sim.directive("send Zsome error", 0.0), "");
    EXPECT_EQ(w.bytesUntil(1.0), Lines{"Zsome error\r"});
}

// Two garbage lines and the reply make three chunks. The second command gets its reply alone, so
// the burst is used up.
TEST(Simulator, garbageBurstGoesOutOnceAheadOfLaterReplies) {
    Wire w;
    w.sim.directive("garbage 2", 0.0);
    w.sim.receive("V:0\n", 0.0);
    const Lines out = w.bytesUntil(1.0);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[2], "V0_3_4\r");
    w.sim.receive("V:0\n", 1.0);
    EXPECT_EQ(w.bytesUntil(2.0), Lines{"V0_3_4\r"});
}

// The group key makes the device send "B5,0" without being asked. With the LED button off, a power
// command is answered with "BX".
TEST(Simulator, deviceDirectivesReachTheDeviceAndItsRepliesTheWire) {
    Wire w;
    w.sim.directive("group off", 0.0);
    EXPECT_EQ(w.bytesUntil(1.0), Lines{"B5,0\r"});
    w.sim.directive("ledbutton off", 1.0);
    w.sim.receive("P:1\n", 1.0);
    EXPECT_EQ(w.bytesUntil(2.0), Lines{"BX\r"});
}

// nextWake() gives 1.5, the moment the directive runs. The line it sends leaves shortly after
// that.
TEST(Simulator, afterRunsADirectiveLater) {
    Wire w;
    EXPECT_EQ(w.sim.directive("after 1500 send Zlate", 0.0), "");
    EXPECT_DOUBLE_EQ(w.sim.nextWake(), 1.5);
    EXPECT_EQ(w.bytesUntil(1.4), Lines{});
    EXPECT_EQ(w.bytesUntil(1.61), Lines{"Zlate\r"});
}

// takeHangups() empties the list it returns, so each hang-up is handled once. linkLost() then
// drops both the reply to "V:0" still waiting to go out and the unfinished "S:", which makes the
// later "0" a command of its own.
TEST(Simulator, hangupIsHandedToTheTerminalAndLosesWhatWasUnderway) {
    Wire w;
    w.sim.directive("hangup 750", 0.0);
    EXPECT_EQ(w.sim.takeHangups(), std::vector<long>{750});
    EXPECT_EQ(w.sim.takeHangups(), std::vector<long>{});
    w.sim.receive("V:0\nS:", 1.0);
    w.sim.linkLost();
    w.sim.receive("0\n", 2.0);  // the half line before the hang-up is gone
    EXPECT_EQ(w.received, (Lines{"V:0", "0"}));
    EXPECT_EQ(w.bytesUntil(3.0), Lines{"ZUnknown command: 0\r"});
}

// 2500 bytes give two lines of 1024. The remaining 452 stay buffered, since no LF has ended them.
TEST(Simulator, overlongRunWithoutLfIsCutIntoLines) {
    Wire w;
    w.sim.receive(std::string(2500, 'x'), 0.0);
    ASSERT_EQ(w.received.size(), 2u);
    EXPECT_EQ(w.received[0].size(), 1024u);
}

// This move takes 0.12 s, and its reply is held until the stage arrives at 1.12, so a caller that
// sleeps until nextWake() wakes in time for it.
TEST(Simulator, stageArrivalIsTheNextThingToWakeFor) {
    Wire w("scan", 0.0);
    w.sim.receive("H:400,0\n", 1.0);
    EXPECT_NEAR(w.sim.nextWake(), 1.12, 1e-9);
    EXPECT_EQ(w.bytesUntil(1.11), Lines{});
    EXPECT_EQ(w.bytesUntil(1.13), Lines{"H400,0\r"});
}

// If the bad line had switched silence on in spite of its error, no reply would come out here.
TEST(Simulator, badDirectivesAreReportedAndChangeNothing) {
    Wire w;
    EXPECT_NE(w.sim.directive("silence please", 0.0), "");
    w.sim.receive("V:0\n", 0.0);
    EXPECT_EQ(w.bytesUntil(1.0), Lines{"V0_3_4\r"});
}

}  // namespace
