/*
 * Checks the process clock: wall() lies between two std::time readings, monotonic() never
 * decreases across a thousand reads, sleep(0.02) lasts at least 20 ms, and system_clock() returns
 * one shared instance.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "kelvora/core/clock.h"

using kelvora::core::system_clock;

TEST(Clock, WallIsSecondsSinceTheEpoch) {
    const auto before = static_cast<double>(std::time(nullptr));
    const double wall = system_clock()->wall();
    const auto after = static_cast<double>(std::time(nullptr));
    EXPECT_GE(wall, before);
    // std::time truncates to whole seconds, hence the extra second.
    EXPECT_LT(wall, after + 1.0);
}

TEST(Clock, MonotonicNeverGoesBackAndSleepLastsAtLeastItsTime) {
    const auto clock = system_clock();
    double last = clock->monotonic();
    for (int i = 0; i < 1000; ++i) {
        const double now = clock->monotonic();
        ASSERT_GE(now, last);
        last = now;
    }
    const double t0 = clock->monotonic();
    clock->sleep(0.02);
    EXPECT_GE(clock->monotonic() - t0, 0.02);
}

TEST(Clock, OneClockForTheWholeProcess) {
    EXPECT_EQ(system_clock(), system_clock());
}
