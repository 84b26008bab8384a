// The input thread's turns on a recording port: start-up templates, AL polls
// while enabled, the "D" poll, and nothing but templates while paused.
#include <algorithm>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "tests/support/thread_wakes.h"

namespace {

using enginetest::EngineTest;
using enginetest::WaitFor;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

class InputThread : public EngineTest {
  protected:
    // Binds as the product panel with the device taken as identified already.
    int Start(const std::string& file, const std::function<void(int)>& before = {}) {
        const int p = Load(file);
        if (before) before(p);
        context_.connected.store(1);
        engine::BindPanel(context_.mainBinding, p);
        return p;
    }
    long Count(const std::string& line) {
        const Lines lines = Written();
        return std::count(lines.begin(), lines.end(), line);
    }
};

TEST_F(InputThread, StartUpTemplatesGoOutOnceAfterBinding) {
    context_.channelCount.store(1);
    Start("HARDWAREINFO.uir");
    ASSERT_TRUE(WaitFor([this] { return context_.currentBinding.load() == nullptr; }));
    const Lines lines = Written();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "S:2");
    EXPECT_EQ(lines.back(), "V:11");
    EXPECT_EQ(Count("V:102,0"), 1);
}

TEST_F(InputThread, AlPollsOnlyWhileTheirSwitchIsOn) {
    const int p = Start("DINAMIC_LEDS.uir",
                        [&](int panel) { tk::SetCtrlVal(panel, Id(panel, "H_D_AL1"), 60); });
    ASSERT_TRUE(WaitFor([this] { return context_.currentBinding.load() == nullptr; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(Count("H"), 0);
    tk::SetCtrlVal(p, Id(p, "1_H_D_AL1"), 1);
    ASSERT_TRUE(WaitFor([&] { return Count("H") >= 3; }));
    tk::SetCtrlVal(p, Id(p, "1_H_D_AL1"), 0);
    std::this_thread::sleep_for(300ms);  // a poll may have been on its way
    const long after = Count("H");
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(Count("H"), after);
}

// With nothing due the input thread sleeps (it used to look at the switches four
// times a second); the operator's flip of a poll's switch on the panel wakes it,
// and the poll goes out at once.
TEST_F(InputThread, APollSwitchFlippedOnThePanelWakesTheSleepingThread) {
    const int p = Start("DINAMIC_LEDS.uir",
                        [&](int panel) { tk::SetCtrlVal(panel, Id(panel, "H_D_AL1"), 60000); });
    ASSERT_TRUE(WaitFor([this] { return context_.currentBinding.load() == nullptr; }));
    ASSERT_TRUE(WaitFor([] { return testsupport::SleepsThrough("qnl-input", 600ms); }));
    EXPECT_EQ(Count("H"), 0);
    tk::OperatorSetValue(p, Id(p, "1_H_D_AL1"), 1LL);
    ASSERT_TRUE(WaitFor([&] { return Count("H") == 1; }));
    // The next poll is a minute away: asleep again until then.
    EXPECT_TRUE(WaitFor([] { return testsupport::SleepsThrough("qnl-input", 300ms); }));
    EXPECT_EQ(Count("H"), 1);
}

// Both exchange threads sleep without a time-out; a stop request wakes them,
// and the join returns at once rather than after a look that never comes.
TEST_F(InputThread, AStopWakesAndJoinsBothSleepingThreads) {
    Start("DINAMIC_LEDS.uir");
    ASSERT_TRUE(WaitFor([this] { return context_.currentBinding.load() == nullptr; }));
    ASSERT_TRUE(WaitFor([] { return testsupport::SleepsThrough("qnl-input", 300ms); }));
    ASSERT_GE(testsupport::ThreadSwitches("qnl-output"), 0);
    auto stopped = std::async(std::launch::async, [this] { engine::StopExchange(context_); });
    ASSERT_EQ(stopped.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(context_.inThread.joinable());
    EXPECT_FALSE(context_.outThread.joinable());
}

TEST_F(InputThread, DataPollFollowsTheTimeControl) {
    Start("KORVALIS.uir", [&](int panel) { tk::SetCtrlVal(panel, Id(panel, "TIME"), 100); });
    ASSERT_TRUE(WaitFor([&] { return Count("D\r") >= 3; }));
    EXPECT_EQ(Count("V:0"), 0);  // identified already
}

TEST_F(InputThread, PausedExchangeSendsNothingButTemplates) {
    const int p = Start("PELAR.uir");
    tk::OperatorSetValue(p, Id(p, "I_D_INR_0"), 10.0);
    EXPECT_EQ(context_.mainBinding.pending.load(), 1);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(Written().empty());
    tk::OperatorSetValue(p, Id(p, "2_ALL"), 1LL);
    ASSERT_TRUE(WaitFor([&] { return Count("I:0,0,0") == 1; }));
}

// The device writes faster than one line per 50 ms for longer than the ring
// can hold: the output thread takes every line as it lands, none is refused
// and the log sees each once, in order.
TEST_F(InputThread, EveryReplyOfAStreamReachesTheLogInOrder) {
    std::mutex mutex;
    std::vector<std::string> logged;
    context_.neighbours.replies.logLine = [&](const engine::Reply& reply) {
        std::lock_guard lock(mutex);
        logged.emplace_back(reply.line());
    };
    Bind("KORVALIS.uir");
    context_.connected.store(1);
    std::thread out([this] { engine::RunOutThread(context_); });
    constexpr int kLines = 400;  // about 2.5 rings' worth
    int refused = 0;
    Lines sent;
    for (int i = 0; i < kLines; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "D %05d", i);
        sent.emplace_back(line);
        if (serial::RingStore(ring_, line, 7) < 0) ++refused;
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard lock(mutex);
        return logged.size() + refused >= kLines;
    }));
    engine::StopExchange(context_);
    out.join();
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(logged, sent);
}

TEST_F(InputThread, IdentificationRequestsUntilTheDeviceAnswers) {
    const int p = Load("VANTOR.uir");
    engine::BindPanel(context_.mainBinding, p);
    ASSERT_TRUE(WaitFor([&] { return Count("V:0") >= 2; }));
    // The device's first line goes through the ring to the output thread.
    serial::RingStore(ring_, "V0_2_1", 6);
    ASSERT_TRUE(WaitFor([this] { return context_.connected.load() == 1; }));
    const long requests = Count("V:0");
    std::this_thread::sleep_for(1200ms);    // two more requests' time
    EXPECT_LE(Count("V:0"), requests + 1);  // one may have been on its way
}

}  // namespace
