/*
 * Checks how writes to a serial link are held back while a reply is outstanding, by driving
 * PaceWrite and ReplyArrived and then reading the shared write status. A fixture installs a
 * settable clock and a pause recorder before it creates the status, so a test decides the time and
 * can run code in the middle of a pause. A table of scenarios replays short step lists and
 * compares the end state. Separate tests cover the lock around the status, copying it whole, and
 * its life from creation to finish and creation again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "link/write_pacing.h"

namespace {

using namespace std::chrono_literals;

// The pacing runs on a fake clock: time moves only when a step says so, and a
// pause is recorded instead of slept.
class StatusWriteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        serial::SetPacingClock(pacing, [this] { return now; },
                               [this](std::chrono::milliseconds pause) {
                                   pauses.push_back(pause);
                                   // Runs inside PaceWrite on the writer's thread. Calling an
                                   // empty std::function would throw, so tests that set none skip
                                   // it.
                                   if (duringPause) duringPause();
                               });
        serial::CreateWriteStatus(pacing);
    }
    void TearDown() override {
        serial::DestroyWriteStatus(pacing);
        // Both hooks capture this fixture, so empty ones take their place before it goes away.
        serial::SetPacingClock(pacing, {}, {});
    }

    struct State {
        int waiting;
        int count;
        double sentAt;
    };
    State Current() {
        serial::WriteStatus* v = serial::LockWriteStatus(pacing);
        EXPECT_NE(v, nullptr);
        // The count sits in the pacing object, not in WriteStatus, so it is read while the lock is
        // held. A waiting of -1 says that the status could not be locked.
        const State s{v ? v->waiting : -1, pacing.pacedWritesWhileWaiting, v ? v->sentAt : -1};
        if (v) serial::UnlockWriteStatus(pacing);
        return s;
    }

    serial::WritePacing pacing;
    double now = 1000.0;
    std::vector<std::chrono::milliseconds> pauses;
    std::function<void()> duringPause;
};

// One step of a scenario: a paced write ('P'), a count-only write
// ('C'), a reply ('R') or the clock moving on ('+' seconds).
struct Step {
    char what;
    double value = 0;
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
    int waiting;
    int count;
    double sentAt;
    int pauses;
};

void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}

class PacingTest : public StatusWriteTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(PacingTest, FollowsTheReplyWaitRules) {
    const Scenario& s = GetParam();
    for (const Step& step : s.steps) {
        switch (step.what) {
            case 'P':
                ASSERT_EQ(serial::PaceWrite(pacing, serial::Pacing::Paced), 1);
                break;
            case 'C':
                ASSERT_EQ(serial::PaceWrite(pacing, serial::Pacing::CountOnly), 1);
                break;
            case 'R':
                serial::ReplyArrived(pacing);
                break;
            case '+':
                now += step.value;
                break;
        }
    }
    const State state = Current();
    EXPECT_EQ(state.waiting, s.waiting);
    EXPECT_EQ(state.count, s.count);
    // Some expected times are sums, such as 1000.0 + 0.1 + 1.5 for 1001.6, so the comparison has
    // to allow for rounding.
    EXPECT_DOUBLE_EQ(state.sentAt, s.sentAt);
    EXPECT_EQ(static_cast<int>(pauses.size()), s.pauses);
    for (auto pause : pauses) EXPECT_EQ(pause, 150ms);
}

std::vector<Step> CountOnly(int n) {
    return std::vector<Step>(n, Step{'C'});
}

// The paced give-up: the clock stands still, so only the count can end the wait.
std::vector<Step> PacedWithoutReply(int n) {
    return std::vector<Step>(n, Step{'P'});
}

// The first write of a period sets sentAt and is not counted, which is why 21 calls give a count
// of 20. Call 22 then ends the wait and clears the count. When paced, calls 2 to 22 each pause,
// the last one included, hence 21 pauses. The one-second limit is exclusive: 1001.0 - 1000.0 still
// paces, while 1001.6 - 1000.0 restarts the period at 1001.6 and keeps a count of 1.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, PacingTest,
    ::testing::Values(
        Scenario{"FirstWriteStartsWaitingWithoutDelay", {{'P'}}, 1, 0, 1000.0, 0},
        Scenario{
            "SecondWriteWithin1sIsDelayedAndCounted", {{'P'}, {'+', 0.1}, {'P'}}, 1, 1, 1000.0, 1},
        Scenario{"ExactlyOneSecondStillPaces", {{'P'}, {'+', 1.0}, {'P'}}, 1, 1, 1000.0, 1},
        Scenario{"AfterMoreThan1sTheReplyIsLostAndThePeriodRestarts",
                 {{'P'}, {'+', 1.5}, {'P'}},
                 1,
                 0,
                 1001.5,
                 0},
        Scenario{"LostReplyKeepsTheCount",
                 {{'P'}, {'+', 0.1}, {'P'}, {'+', 1.5}, {'P'}},
                 1,
                 1,
                 1001.6,
                 1},
        Scenario{
            "ReplyInBetweenStartsANewPeriod", {{'P'}, {'R'}, {'+', 0.1}, {'P'}}, 1, 0, 1000.1, 0},
        Scenario{"CountOnlyNeverPauses", {{'P'}, {'C'}, {'C'}}, 1, 2, 1000.0, 0},
        Scenario{"TwentyOneCountOnlyCallsCountTwenty", CountOnly(21), 1, 20, 1000.0, 0},
        Scenario{"The22ndCountOnlyCallGivesUp", CountOnly(22), 0, 0, 1000.0, 0},
        Scenario{"The23rdStartsANewPeriod",
                 [] {
                     auto steps = CountOnly(22);
                     steps.push_back({'+', 0.5});
                     steps.push_back({'C'});
                     return steps;
                 }(),
                 1, 0, 1000.5, 0},
        Scenario{"PacedWritesGiveUpAfterTwentyCounts", PacedWithoutReply(22), 0, 0, 1000.0, 21}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

TEST_F(StatusWriteTest, PauseHoldsTheLockSoAReplyIsTakenAfterIt) {
    ASSERT_EQ(serial::PaceWrite(pacing, serial::Pacing::Paced), 1);
    std::atomic<bool> replied{false};
    std::thread replier;
    duringPause = [&] {
        // The first write does not pause, so this runs in the second one, whose pause is the only
        // thing that starts the thread joined below.
        replier = std::thread([&] {
            serial::ReplyArrived(pacing);
            replied = true;
        });
        // Whenever the replier runs, it cannot get past the lock held here.
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(replied.load());
    };
    ASSERT_EQ(serial::PaceWrite(pacing, serial::Pacing::Paced), 1);
    replier.join();
    EXPECT_TRUE(replied.load());
    EXPECT_EQ(Current().waiting, 0);
}

TEST_F(StatusWriteTest, LockIsReentrant) {
    serial::WriteStatus* outer = serial::LockWriteStatus(pacing);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(serial::PaceWrite(pacing, serial::Pacing::Paced), 1)
        << "a holder may pace without blocking itself";
    serial::WriteStatus copy;
    EXPECT_TRUE(serial::GetWriteStatus(pacing, copy));
    EXPECT_EQ(copy.waiting, 1);
    // PaceWrite and GetWriteStatus took the lock again on this thread and gave it back; this
    // single unlock matches the outer lock.
    serial::UnlockWriteStatus(pacing);
}

TEST_F(StatusWriteTest, WholeValueCanBeReplacedAndCopied) {
    ASSERT_TRUE(serial::SetWriteStatus(pacing, {1, 42.5}));
    serial::WriteStatus copy;
    ASSERT_TRUE(serial::GetWriteStatus(pacing, copy));
    EXPECT_EQ(copy.waiting, 1);
    EXPECT_DOUBLE_EQ(copy.sentAt, 42.5);
}

TEST_F(StatusWriteTest, FinishedVariableRefusesPacingAndIgnoresReplies) {
    ASSERT_EQ(serial::PaceWrite(pacing, serial::Pacing::Paced), 1);
    now += 0.1;
    // Finishing 0.1 s after the first write is still inside the reply wait, so it makes a pause of
    // its own; the first write made none.
    serial::FinishWriteStatus(pacing);
    EXPECT_EQ(pauses.size(), 1u) << "the last pacing step still ran";

    EXPECT_EQ(serial::PaceWrite(pacing, serial::Pacing::Paced), 0);
    EXPECT_EQ(serial::PaceWrite(pacing, serial::Pacing::CountOnly), 0);
    serial::ReplyArrived(pacing);
    serial::WriteStatus copy;
    EXPECT_FALSE(serial::GetWriteStatus(pacing, copy));
    EXPECT_FALSE(serial::SetWriteStatus(pacing, copy));
    EXPECT_EQ(serial::LockWriteStatus(pacing), nullptr);

    serial::CreateWriteStatus(pacing);
    EXPECT_EQ(serial::PaceWrite(pacing, serial::Pacing::Paced), 1) << "created again";
}

}  // namespace
