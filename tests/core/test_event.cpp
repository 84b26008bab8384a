// The named manual-reset event and the beep hook.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/helpers.h"

namespace {

TEST(Event, WithoutAnEventNothingWaitsOrSignals) {
    core::WakeEvent event;
    core::InitWakeEvent(event);
    EXPECT_EQ(event.handle, nullptr);
    // A timeout of 0 means no limit, so the missing event has to be noticed before any waiting
    // starts.
    EXPECT_EQ(core::WaitWakeEvent(event, 0), 0);  // would otherwise wait for ever
    EXPECT_EQ(core::SignalWakeEvent(event), 0);
}

TEST(Event, StartsUnsignalledAndEveryWaitResetsIt) {
    core::WakeEvent event;
    core::InitWakeEvent(event);
    ASSERT_EQ(core::CreateWakeEvent(event, ""), 1);
    // Times out after the given 5 and returns 0: a new event starts unsignalled.
    EXPECT_EQ(core::WaitWakeEvent(event, 5), 0);

    EXPECT_EQ(core::SignalWakeEvent(event), 1);
    EXPECT_EQ(core::SignalWakeEvent(event), 1);  // manual reset: still one signal
    EXPECT_EQ(core::WaitWakeEvent(event, 5), 1);
    EXPECT_EQ(core::WaitWakeEvent(event, 5), 0);

    core::CloseWakeEvent(event);
    EXPECT_EQ(event.handle, nullptr);
    EXPECT_EQ(core::SignalWakeEvent(event), 0);
}

TEST(Event, SignalWakesAThreadWaitingForEver) {
    core::WakeEvent event;
    core::InitWakeEvent(event);
    core::CreateWakeEvent(event, "scan");
    // The start value -1 is neither of the wait's results, 0 and 1, so it cannot pass for an
    // answer.
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = core::WaitWakeEvent(event, 0); });
    // May come before the waiter has started to wait. The event stays signalled until a wait takes
    // it, so either order ends with 1.
    core::SignalWakeEvent(event);
    waiter.join();
    EXPECT_EQ(result, 1);
    // Closed after the join, because the waiter uses the same record by reference.
    core::CloseWakeEvent(event);
}

TEST(Event, RecordsOfOneNameShareTheEvent) {
    core::WakeEvent a, b, other;
    core::CreateWakeEvent(a, "spectrum");
    core::CreateWakeEvent(b, "spectrum");
    core::CreateWakeEvent(other, "scan-other");
    core::SignalWakeEvent(a);
    // Checked while the signal is still pending, before b's wait takes it, so a signal that leaked
    // to another name would be seen.
    EXPECT_EQ(core::WaitWakeEvent(other, 5), 0);
    EXPECT_EQ(core::WaitWakeEvent(b, 5), 1);
    EXPECT_EQ(core::WaitWakeEvent(a, 5), 0);  // b's wait reset it
    core::CloseWakeEvent(a);
    core::CloseWakeEvent(b);
    core::CloseWakeEvent(other);
}

}  // namespace
