/*
 * Tests Prof, which records named marks against an injected clock and returns a report every
 * report_every frames. The report gives the frame rate, the reporting frame's time and each
 * stage's average. A shared FakeClock lets each test place marks at exact offsets. Time since the
 * previous mark is charged to the new mark's name. close_frame ends a frame and returns a report
 * only on reporting frames, and reset clears the stages and the frame count.
 */
#include <gtest/gtest.h>

#include <memory>

#include "kelvora/core/profiler.h"
#include "support/fake_clock.h"

using kelvora::core::Prof;
using kelvora::testing::FakeClock;

namespace {

struct ProfTest : ::testing::Test {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();

    // Advances the clock by `dt` seconds, then marks `name`.
    void at(Prof& p, double dt, const char* name) {
        clock->advance(dt);
        p.mark(name);
    }
};

}  // namespace

TEST_F(ProfTest, ReportAveragesStagesOverReportEveryAndTimesTheReportingFrame) {
    Prof p(2, clock);
    at(p, 0.001, "tick");
    at(p, 0.002, "capture");
    at(p, 0.003, "track");
    clock->advance(0.050);  // between the last mark and the close: counted nowhere
    EXPECT_FALSE(p.close_frame());

    at(p, 0.004, "tick");
    at(p, 0.002, "capture");
    at(p, 0.010, "track");
    // Stage averages cover both frames: tick is (1+4)/2 = 2.5 ms and track is (3+10)/2 = 6.5 ms.
    // The frame time covers only the second frame, 4+2+10 = 16 ms, so FPS is 1000/16 = 62.5.
    EXPECT_EQ(p.close_frame(),
              "FPS  62.5  frame   16.0 ms | tick:  2.5 ms | capture:  2.0 ms | track:  6.5 ms");
    EXPECT_EQ(p.frames, 2);
    for (const auto& [name, secs] : p.acc)
        EXPECT_EQ(secs, 0.0) << name;
}

TEST_F(ProfTest, FirstReportComesAtTheReportEveryThFrame) {
    Prof p(60, clock);
    for (int i = 1; i < 60; ++i) {
        at(p, 0.001, "tick");
        EXPECT_FALSE(p.close_frame()) << i;
    }
    at(p, 0.001, "tick");
    EXPECT_TRUE(p.close_frame());
    for (int i = 1; i < 60; ++i)
        EXPECT_FALSE(p.close_frame()) << i;
    EXPECT_TRUE(p.close_frame());  // reports go on at 120, 180, ... without a reset
}

TEST_F(ProfTest, FrameWithOnlyItsStartPair) {
    Prof p(1, clock);
    EXPECT_EQ(p.close_frame(), "FPS 1000000000.0  frame    0.0 ms");
    EXPECT_TRUE(p.acc.empty());
    EXPECT_EQ(p.frames, 1);
}

TEST_F(ProfTest, StagesKeptAfterAReportAndForgottenByReset) {
    Prof p(2, clock);
    at(p, 0.004, "video");
    at(p, 0.001, "tick");
    p.close_frame();
    at(p, 0.001, "tick");  // "video" only in half the frames: half its time per occurrence
    EXPECT_EQ(p.close_frame(), "FPS 1000.0  frame    1.0 ms | video:  2.0 ms | tick:  1.0 ms");

    at(p, 0.002, "tick");
    p.close_frame();
    at(p, 0.002, "tick");
    // "video" was not marked in these two frames, yet it stays listed at 0.0 ms until reset.
    EXPECT_EQ(p.close_frame(), "FPS 500.0  frame    2.0 ms | video:  0.0 ms | tick:  2.0 ms");

    p.reset();
    EXPECT_TRUE(p.acc.empty());
    EXPECT_EQ(p.frames, 0);
    ASSERT_EQ(p.marks.size(), 1u);
    EXPECT_EQ(p.marks[0], std::make_pair(std::string("start"), clock->monotonic()));
    at(p, 0.001, "tick");
    p.close_frame();
    at(p, 0.001, "tick");
    EXPECT_EQ(p.close_frame(), "FPS 1000.0  frame    1.0 ms | tick:  1.0 ms");
}

TEST_F(ProfTest, NameMarkedTwiceInAFrameIsListedOnceWithTheSum) {
    Prof p(1, clock);
    at(p, 0.001, "tick");
    at(p, 0.002, "capture");
    at(p, 0.003, "tick");
    EXPECT_EQ(p.close_frame(), "FPS 166.7  frame    6.0 ms | tick:  4.0 ms | capture:  2.0 ms");
}

TEST_F(ProfTest, RepeatedMissMarksStayBoundedAndCountUnderOneTick) {
    Prof p(1, clock);
    for (int i = 0; i < 1000; ++i)
        at(p, 0.0001, "tick");
    // Consecutive marks with the same name collapse into one entry, so marks holds only the start
    // and one tick however often it repeats. Their 1000 × 0.1 ms add up to the 100 ms shown below.
    EXPECT_EQ(p.marks.size(), 2u);
    at(p, 0.002, "capture");
    EXPECT_EQ(p.close_frame(), "FPS   9.8  frame  102.0 ms | tick:100.0 ms | capture:  2.0 ms");
}

TEST(Prof, ReportEveryBelowOneIsRefused) {
    EXPECT_THROW(Prof(0), std::invalid_argument);
    EXPECT_THROW(Prof(-3), std::invalid_argument);
}
