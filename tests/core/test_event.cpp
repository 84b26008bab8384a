// The named manual-reset event and the beep hook.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/helpers.h"

namespace {

TEST(Event, WithoutAnEventNothingWaitsOrSignals) {
    EventWorking event;
    EventWorkingInit(event);
    EXPECT_EQ(event.handle, nullptr);
    EXPECT_EQ(EventWorkingWait(event, 0), 0);  // would otherwise wait for ever
    EXPECT_EQ(EventWorkingSignal(event), 0);
}

TEST(Event, StartsUnsignalledAndEveryWaitResetsIt) {
    EventWorking event;
    EventWorkingInit(event);
    ASSERT_EQ(EventWorkingCreateEvent(event, ""), 1);
    EXPECT_EQ(EventWorkingWait(event, 5), 0);

    EXPECT_EQ(EventWorkingSignal(event), 1);
    EXPECT_EQ(EventWorkingSignal(event), 1);  // manual reset: still one signal
    EXPECT_EQ(EventWorkingWait(event, 5), 1);
    EXPECT_EQ(EventWorkingWait(event, 5), 0);

    EventWorkingClose(event);
    EXPECT_EQ(event.handle, nullptr);
    EXPECT_EQ(EventWorkingSignal(event), 0);
}

TEST(Event, SignalWakesAThreadWaitingForEver) {
    EventWorking event;
    EventWorkingInit(event);
    EventWorkingCreateEvent(event, "scan");
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = EventWorkingWait(event, 0); });
    EventWorkingSignal(event);
    waiter.join();
    EXPECT_EQ(result, 1);
    EventWorkingClose(event);
}

TEST(Event, RecordsOfOneNameShareTheEvent) {
    EventWorking a, b, other;
    EventWorkingCreateEvent(a, "spectrum");
    EventWorkingCreateEvent(b, "spectrum");
    EventWorkingCreateEvent(other, "scan-other");
    EventWorkingSignal(a);
    EXPECT_EQ(EventWorkingWait(other, 5), 0);
    EXPECT_EQ(EventWorkingWait(b, 5), 1);
    EXPECT_EQ(EventWorkingWait(a, 5), 0);  // b's wait reset it
    EventWorkingClose(a);
    EventWorkingClose(b);
    EventWorkingClose(other);
}

TEST(Beep, CallsTheHandlerOncePerBeep) {
    std::atomic<int> beeps{0};
    SetBeepHandler([&beeps] { ++beeps; });
    MyBeep(0);
    MyBeep(-3);
    EXPECT_EQ(beeps, 0);
    MyBeep(2);
    EXPECT_EQ(beeps, 2);
    SetBeepHandler(nullptr);
    MyBeep(1);  // nothing installed: silent
    EXPECT_EQ(beeps, 2);
}

}  // namespace
