/*
 * Tests for MoveMeter, which turns detected centres and time stamps into a smoothed speed and into
 * movement episodes that open and close. Each step takes an optional centre, a time and an
 * optional scale, and returns the speed with an optional event. A missing centre is a gap that
 * decays the speed. The tests cover seeding on the first detection, threshold edges, gaps, the
 * frame and magnitude limits on events, the scale rules, the floor on a zero time step, and what
 * reset() keeps.
 */
#include <gtest/gtest.h>

#include "kelvora/core/motion_meter.h"

using kelvora::core::MoveConfig;
using kelvora::core::MoveMeter;

namespace {
// One frame at 60 frames per second, so one step of kDt turns a distance into a per-second speed
// times 60.
constexpr double kDt = 1.0 / 60.0;
}

TEST(MoveMeter, FirstDetectionOnlySeeds) {
    MoveMeter m;
    // The first centre has nothing to measure from, so it only becomes prev_xy: the speed stays 0
    // and no episode opens.
    auto [v, ev] = m.step(cv::Point2d(10, 10), 1.0, 20.0);
    EXPECT_EQ(v, 0.0);
    EXPECT_FALSE(ev);
    EXPECT_EQ(m.prev_xy, cv::Point2d(10, 10));
    EXPECT_EQ(m.state, "idle");
}

TEST(MoveMeter, TwentyPixelsPerFrameWithDiameterScaleOpensAnEpisode) {
    MoveMeter m;
    m.step(cv::Point2d(0, 0), 0.0, 20.0);
    auto [v, ev] = m.step(cv::Point2d(0, 20), kDt, 20.0);
    // 20 px over a scale of 20 is 1.0 per frame, or 60 per second. From a zero start the smoothed
    // speed is 18, so the new sample has weight 0.3, and accum counts the scaled distance 1.0.
    EXPECT_NEAR(v, 18.0, 1e-9);
    EXPECT_FALSE(ev);
    EXPECT_EQ(m.state, "move");
    EXPECT_NEAR(m.accum, 1.0, 1e-12);
    EXPECT_EQ(m.frames, 1);
    EXPECT_NEAR(m.peak, 18.0, 1e-9);
    // t_start is the stamp of the step that opened the episode, not of the seeding step.
    EXPECT_EQ(m.t_start, kDt);
}

TEST(MoveMeter, ThresholdsAreInclusiveToStartAndStrictToStop) {
    MoveConfig cfg;
    cfg.ema_alpha = 1.0;  // ema follows v_inst exactly
    MoveMeter m(cfg);
    m.step(cv::Point2d(0, 0), 0.0);
    m.step(cv::Point2d(0.9, 0), 1.0);  // v 0.9 == start
    EXPECT_EQ(m.state, "move");
    m.step(cv::Point2d(0.9, 0.55), 2.0);  // v 0.55 == stop: stays open
    EXPECT_EQ(m.state, "move");
    auto [v, ev] = m.step(cv::Point2d(0.9, 1.05), 3.0);  // 0.5 < stop: closes
    EXPECT_EQ(m.state, "idle");
    ASSERT_TRUE(ev);
    // 1.95 sums the distances of all three steps, 0.9 + 0.55 + 0.5, including the step that closed
    // it; the duration runs from the opening stamp 1.0 to the closing stamp 3.0.
    EXPECT_NEAR(ev->magnitude_px, 1.95, 1e-12);
    EXPECT_EQ(ev->frames, 3);
    EXPECT_NEAR(ev->peak_px_s, 0.9, 1e-12);
    EXPECT_NEAR(ev->duration_s, 2.0, 1e-12);
    EXPECT_NEAR(ev->avg_px_s, 1.95 / 2.0, 1e-12);
    EXPECT_TRUE(m.last_event);
}

TEST(MoveMeter, GapsDecaySpeedAndReseed) {
    MoveMeter m;
    m.step(cv::Point2d(0, 0), 0.0, 20.0);
    m.step(cv::Point2d(0, 20), kDt, 20.0);  // ema 18, move
    double expect = 18.0;
    for (int i = 2; i <= 4; ++i) {
        auto [v, ev] = m.step(std::nullopt, i * kDt, 20.0);
        // Each gap step multiplies the smoothed speed by 0.6.
        expect *= 0.6;
        EXPECT_NEAR(v, expect, 1e-9);
        EXPECT_FALSE(ev);
        EXPECT_FALSE(m.prev_xy);  // episode still open: the gap clears the centre
    }
    auto [v, ev] = m.step(cv::Point2d(500, 500), 5 * kDt, 20.0);  // re-seed, no distance
    // The first centre after the gaps re-seeds prev_xy without a distance, so the speed keeps its
    // decayed 18 x 0.6^3 and no frame is added.
    EXPECT_NEAR(v, expect, 1e-9);
    EXPECT_FALSE(ev);
    EXPECT_EQ(m.frames, 1);
}

TEST(MoveMeter, EpisodeClosedByAGapKeepsTheLastCentre) {
    MoveConfig cfg;
    cfg.ema_alpha = 1.0;
    MoveMeter m(cfg);
    m.step(cv::Point2d(0, 0), 0.0);
    m.step(cv::Point2d(0.9, 0), 1.0);  // opens at exactly 0.9
    auto [v, ev] = m.step(std::nullopt, 2.0);
    EXPECT_NEAR(v, 0.54, 1e-12);  // 0.9 x 0.6 < 0.55: closes with one frame
    EXPECT_FALSE(ev);
    EXPECT_FALSE(m.last_event);
    EXPECT_EQ(m.state, "idle");
    EXPECT_EQ(m.prev_xy, cv::Point2d(0.9, 0));
    // the next centre is measured from there, over the time since the gap step
    auto [v2, ev2] = m.step(cv::Point2d(2.9, 0), 4.0);
    // 2.0 px from (0.9, 0) over 4.0 - 2.0 s gives 1.0.
    EXPECT_NEAR(v2, 1.0, 1e-12);
}

TEST(MoveMeter, ShortOrSmallEpisodesGiveNoEvent) {
    const struct {
        int min_frames;
        double min_mag;
        bool event;
    } cases[] = {{2, 0.15, true}, {3, 0.15, false}, {2, 100.0, false}};
    for (const auto& c : cases) {
        MoveConfig cfg;
        cfg.ema_alpha = 1.0;
        cfg.min_frames = c.min_frames;
        cfg.min_mag_px = c.min_mag;
        MoveMeter m(cfg);
        m.step(cv::Point2d(0, 0), 0.0);
        m.step(cv::Point2d(5, 0), 1.0);
        auto [v, ev] = m.step(cv::Point2d(5.1, 0), 2.0);  // second frame closes it
        EXPECT_EQ(ev.has_value(), c.event) << c.min_frames << " " << c.min_mag;
    }
}

TEST(MoveMeter, ScaleRules) {
    const struct {
        std::optional<double> scale;
        double denom;
    } cases[] = {{std::nullopt, 1.0}, {0.0, 1.0}, {-5.0, 1.0}, {0.5, 1.0}, {4.0, 4.0}};
    for (const auto& c : cases) {
        MoveConfig cfg;
        cfg.ema_alpha = 1.0;
        MoveMeter m(cfg);
        m.step(cv::Point2d(0, 0), 0.0, c.scale);
        auto [v, ev] = m.step(cv::Point2d(3, 4), 1.0, c.scale);
        EXPECT_NEAR(v, 5.0 / c.denom, 1e-12);
    }
}

TEST(MoveMeter, SameTimeStampUsesTheFloorAndZeroDurationEpisode) {
    MoveConfig cfg;
    cfg.ema_alpha = 1.0;
    MoveMeter m(cfg);
    m.step(cv::Point2d(0, 0), 7.0);
    // Both steps share stamp 7.0, so dt falls to its 0.001 s floor and 0.001 px becomes 1.0 per
    // second, enough to open.
    auto [v, ev] = m.step(cv::Point2d(0.001, 0), 7.0);  // dt 0.001 -> 1.0/s, opens
    EXPECT_NEAR(v, 1.0, 1e-9);
    m.step(cv::Point2d(0.002, 0), 7.0);
    auto [v3, ev3] = m.step(cv::Point2d(0.002, 0), 7.0);  // 0: closes, same stamp
    (void)v3;
    // 2 frames but accum 0.002 < 0.15: no event
    EXPECT_FALSE(ev3);

    MoveConfig big;
    big.ema_alpha = 1.0;
    big.min_mag_px = 0.0;
    MoveMeter z(big);
    z.step(cv::Point2d(0, 0), 7.0);
    z.step(cv::Point2d(0.001, 0), 7.0);
    z.step(cv::Point2d(0.002, 0), 7.0);
    auto [vz, evz] = z.step(cv::Point2d(0.002, 0), 7.0);
    ASSERT_TRUE(evz);
    EXPECT_EQ(evz->duration_s, 0.0);
    // With every stamp at 7.0 the duration is 0, and the average divides by a 1e-6 floor instead.
    EXPECT_NEAR(evz->avg_px_s, evz->magnitude_px / 0.000001, 1e-6);
}

TEST(MoveMeter, ResetKeepsTheLastEvent) {
    MoveConfig cfg;
    cfg.ema_alpha = 1.0;
    MoveMeter m(cfg);
    m.step(cv::Point2d(0, 0), 0.0);
    m.step(cv::Point2d(5, 0), 1.0);
    m.step(cv::Point2d(5.1, 0), 2.0);
    ASSERT_TRUE(m.last_event);
    // 4.9 px in 1 s opens a new episode, which reset() then drops without an event.
    m.step(cv::Point2d(10, 0), 3.0);
    m.reset();
    EXPECT_TRUE(m.last_event);
    EXPECT_EQ(m.state, "idle");
    EXPECT_EQ(m.ema_v, 0.0);
    EXPECT_FALSE(m.prev_xy);
    EXPECT_FALSE(m.t_prev);
    EXPECT_FALSE(m.t_start);
    // After reset the meter is unseeded again, so this centre only seeds and reports 0.
    auto [v, ev] = m.step(cv::Point2d(100, 0), 4.0);
    EXPECT_EQ(v, 0.0);
}
