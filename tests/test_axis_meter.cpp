/*
 * Drives AxisMeter with a 1280×720 frame, one step at a time, and checks its position and
 * velocity. The meter smooths the chosen coordinate exponentially, ignores changes below a dead
 * zone, applies gain over a scale, holds at a bound, decays when nothing is detected, and resets
 * through zero(). The expected numbers imply that window_axis_config() carries coord_ema 0.5, gain
 * 5, deadzone_px 0.5 and clamp 1.5. Many cases set coord_ema to 1 so the smoothed value equals the
 * raw one.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kelvora/core/axis_meter.h"
#include "support/worker_rig.h"

using kelvora::core::AxisConfig;
using kelvora::core::AxisMeter;
using kelvora::testing::window_axis_config;  // the values the main window passes

namespace {

const cv::Size kFrame{1280, 720};

}  // namespace

// The first step has no previous sample, so it only stores the time and the smoothed y, seeded
// with the raw 360, and reports zero for both outputs.
TEST(AxisMeter, FirstStepSeedsTheSmoothingAndLeavesPositionAlone) {
    AxisConfig cfg = window_axis_config();
    AxisMeter m(cfg);
    auto [pos, vel] = m.step(cv::Point2d(640, 360), 10.0, kFrame);
    EXPECT_EQ(pos, 0.0);
    EXPECT_EQ(vel, 0.0);
    EXPECT_EQ(m.t_prev, 10.0);
    EXPECT_EQ(m.prev_filt, 360.0);
}

// With coord_ema 0.5, each step closes half the remaining 72 px gap (36, 18, 9 … px). Gain 5 over
// the 720 px height turns 36 px into 0.25, and velocity is each increment over a dt of 1/60 s.
TEST(AxisMeter, JumpOf72PixelsUpDecaysGeometricallyUntilTheDeadZone) {
    AxisConfig cfg = window_axis_config();
    AxisMeter m(cfg);
    double t = 0.0;
    for (int i = 0; i < 5; ++i)
        m.step(cv::Point2d(640, 400), t += 1.0 / 60, kFrame);
    ASSERT_EQ(m.pos, 0.0);

    const double expected_inc[] = {0.25, 0.125, 0.0625, 0.03125, 0.015625, 0.0078125, 0.00390625};
    double prev = m.pos;
    for (double inc : expected_inc) {
        m.step(cv::Point2d(640, 328), t += 1.0 / 60, kFrame);
        EXPECT_NEAR(m.pos - prev, inc, 1e-12);
        EXPECT_NEAR(m.vel, inc * 60.0, 1e-6);
        prev = m.pos;
    }
    // filt moved 72/128 = 0.5625 px on the last counted step; the next change, 0.28 px, is dropped
    m.step(cv::Point2d(640, 328), t += 1.0 / 60, kFrame);
    EXPECT_EQ(m.pos, prev);
    EXPECT_EQ(m.vel, 0.0);
}

// A move of exactly 0.5 px passes and gives 5 × 0.5 / 720.
TEST(AxisMeter, DeadZoneBoundaryAndSlowCreep) {
    AxisConfig cfg = window_axis_config();
    cfg.coord_ema = 1.0;  // filt follows raw, so the change is exactly the move
    AxisMeter m(cfg);
    m.step(cv::Point2d(0, 100), 0.0, kFrame);
    m.step(cv::Point2d(0, 99.5), 1.0, kFrame);  // exactly deadzone_px: passes
    EXPECT_NEAR(m.pos, 5.0 * 0.5 / 720, 1e-15);

    // Each 0.49 px move is measured from the previous smoothed value even when it is dropped, so
    // 100 such moves, 49 px in all, never add to pos.
    AxisMeter creep(cfg);
    double y = 100;
    for (int i = 0; i < 100; ++i)
        creep.step(cv::Point2d(0, y -= 0.49), i * 0.1, kFrame);
    EXPECT_EQ(creep.pos, 0.0);
}

// Axis "y" counts falling y (upward motion) as positive and scales by the frame height. Any other
// string, "Y" included, reads x and scales by the width. invert flips the sign, and the default
// gain of 1 leaves 100 / scale.
TEST(AxisMeter, AxisSelectionAndSign) {
    const struct {
        const char* axis;
        bool invert;
        cv::Point2d from, to;
        double sign;
        double scale;
    } cases[] = {
        {"y", false, {0, 400}, {0, 300}, +1, 720},   // up the image raises pos
        {"y", true, {0, 400}, {0, 300}, -1, 720},    // inverted
        {"x", false, {100, 0}, {200, 0}, +1, 1280},  // larger x raises pos
        {"Y", false, {100, 0}, {200, 0}, +1, 1280},  // exact, case-sensitive test
        {"x", true, {100, 0}, {200, 0}, -1, 1280},
    };
    for (const auto& c : cases) {
        AxisConfig cfg;
        cfg.axis = c.axis;
        cfg.invert = c.invert;
        cfg.coord_ema = 1.0;
        cfg.clamp.reset();
        AxisMeter m(cfg);
        m.step(c.from, 0.0, kFrame);
        m.step(c.to, 1.0, kFrame);
        EXPECT_NEAR(m.pos, c.sign * 100.0 / c.scale, 1e-12) << c.axis << " " << c.invert;
    }
}

// 400 px up gives 5 × 400 / 720 ≈ 2.78, which is held at 1.5. The excess is not kept, so the 36 px
// move back subtracts 0.25 from 1.5 at once.
TEST(AxisMeter, BoundHoldsAndReleasesAtOnce) {
    AxisConfig cfg = window_axis_config();
    cfg.coord_ema = 1.0;
    AxisMeter m(cfg);
    m.step(cv::Point2d(0, 700), 0.0, kFrame);
    m.step(cv::Point2d(0, 300), 1.0, kFrame);  // +2.78 before the bound
    EXPECT_EQ(m.pos, 1.5);
    EXPECT_NEAR(m.vel, 5.0 * 400 / 720, 1e-12);  // velocity from the change before the bound
    m.step(cv::Point2d(0, 200), 2.0, kFrame);
    EXPECT_EQ(m.pos, 1.5);
    m.step(cv::Point2d(0, 236), 3.0, kFrame);  // first move back lowers it at once
    EXPECT_NEAR(m.pos, 1.25, 1e-12);
}

// Without a bound, a 700 px move gives 5 × 700 / 720 ≈ 4.86.
TEST(AxisMeter, NoClampLeavesThePositionUnbounded) {
    AxisConfig cfg = window_axis_config();
    cfg.coord_ema = 1.0;
    cfg.clamp.reset();
    AxisMeter m(cfg);
    m.step(cv::Point2d(0, 700), 0.0, kFrame);
    m.step(cv::Point2d(0, 0), 1.0, kFrame);
    EXPECT_NEAR(m.pos, 5.0 * 700 / 720, 1e-12);
}

// Each missing detection keeps the position, halves the velocity and advances t_prev. The last
// smoothed value is kept for the next detection.
TEST(AxisMeter, StepsWithoutDetectionHalveVelocityAndKeepPosition) {
    AxisConfig cfg = window_axis_config();
    cfg.coord_ema = 1.0;
    AxisMeter m(cfg);
    m.step(cv::Point2d(0, 400), 0.0, kFrame);
    m.step(cv::Point2d(0, 390), 0.5, kFrame);
    const double pos = m.pos, vel = m.vel;
    for (int n = 1; n <= 4; ++n) {
        auto [p, v] = m.step(std::nullopt, 0.5 + n, kFrame);
        EXPECT_EQ(p, pos);
        EXPECT_EQ(v, vel * std::pow(0.5, n));
        EXPECT_EQ(m.t_prev, 0.5 + n);
    }
    EXPECT_EQ(m.prev_filt, 390.0);  // the smoothing survives the gap
}

// In "pixels" mode the scale is norm_pixels but not below 1. In "frame" mode it is the frame
// height, or 1 for an empty frame. Both steps share one time stamp, so dt falls to its 0.001 s
// floor and velocity is 1000 times the change.
TEST(AxisMeter, ScaleRulesAndTimeFloor) {
    const struct {
        const char* mode;
        double norm_pixels;
        cv::Size frame;
        double scale;
    } cases[] = {
        {"pixels", 400, {1280, 720}, 400},
        {"pixels", 0.5, {1280, 720}, 1.0},
        {"frame", 400, {0, 0}, 1.0},
        {"frame", 400, {640, 480}, 480},
    };
    for (const auto& c : cases) {
        AxisConfig cfg;
        cfg.norm_mode = c.mode;
        cfg.norm_pixels = c.norm_pixels;
        cfg.coord_ema = 1.0;
        cfg.clamp.reset();
        AxisMeter m(cfg);
        m.step(cv::Point2d(0, 10), 5.0, c.frame);
        m.step(cv::Point2d(0, 0), 5.0, c.frame);  // same time stamp: dt 0.001
        EXPECT_NEAR(m.pos, 10.0 / c.scale, 1e-12) << c.mode << " " << c.norm_pixels;
        EXPECT_NEAR(m.vel, 10.0 / c.scale / 0.001, 1e-6);
    }
}

// zero() clears position, velocity and both previous values, so the next step seeds again.
// set_gain writes through to the cfg record the meter was built on, so the following 72 px move
// yields 72 / 720.
TEST(AxisMeter, ZeroAndGainTakeEffectAtTheNextStep) {
    AxisConfig cfg = window_axis_config();
    cfg.coord_ema = 1.0;
    AxisMeter m(cfg);
    m.step(cv::Point2d(0, 400), 0.0, kFrame);
    m.step(cv::Point2d(0, 328), 1.0, kFrame);
    ASSERT_GT(m.pos, 0.0);
    m.zero();
    EXPECT_EQ(m.pos, 0.0);
    EXPECT_EQ(m.vel, 0.0);
    EXPECT_FALSE(m.prev_filt);
    EXPECT_FALSE(m.t_prev);
    m.set_gain(1.0);
    EXPECT_EQ(cfg.gain, 1.0);  // the shared record changes
    m.step(cv::Point2d(0, 328), 2.0, kFrame);
    m.step(cv::Point2d(0, 256), 3.0, kFrame);
    EXPECT_NEAR(m.pos, 72.0 / 720, 1e-12);
}

// A meter built without a record uses its own record with these defaults.
TEST(AxisMeter, BuiltWithoutARecordUsesDefaults) {
    AxisMeter m;
    EXPECT_EQ(m.cfg.axis, "y");
    EXPECT_EQ(m.cfg.coord_ema, 0.35);
    EXPECT_EQ(m.cfg.deadzone_px, 1.0);
    EXPECT_EQ(m.cfg.clamp, 1.5);
    EXPECT_EQ(m.cfg.gain, 1.0);
}
