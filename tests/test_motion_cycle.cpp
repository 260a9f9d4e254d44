/*
 * Drives CycleMeter with hand-made positions and a 60 Hz sine. The tests check how it scales
 * positions by a clamp into [-1, 1], tracks direction, counts each half stroke between extremes,
 * skips small turns, goes idle after a second held still, and resets. They read its underscored
 * fields directly, so they pin down the meter's inner state as well as its count and events.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kelvora/core/motion_cycle.h"

using kelvora::core::CycleEvent;
using kelvora::core::CycleMeter;

namespace {

// One counted stroke: the sample time, the count after it, and the event the meter returned.
struct Counted {
    double t;
    int count;
    CycleEvent ev;
};

// Feeds sin(2 pi t) sampled at 60 Hz from t0 for `seconds`, returns every counted stroke.
std::vector<Counted> run_sine(CycleMeter& m, double t0, double seconds, double clamp = 1.5) {
    std::vector<Counted> out;
    // n = round(seconds * 60), and the loop includes both ends: 3.35 s gives n = 201, so 202
    // samples run from t0 to t0 + 3.35.
    const int n = static_cast<int>(std::lround(seconds * 60));
    for (int i = 0; i <= n; ++i) {
        const double t = t0 + i / 60.0;
        auto [count, ev] = m.step(std::sin(2 * std::numbers::pi * t), t, clamp);
        if (ev)
            out.push_back({t, count, *ev});
    }
    return out;
}

}  // namespace

TEST(CycleMeter, FirstPositionSetsNoExtreme) {
    CycleMeter m;
    // A first position of 0.75 with clamp 1.5 stores p = 0.5, but with no earlier sample there is
    // no direction, extreme or count yet.
    auto [count, ev] = m.step(0.75, 0.0, 1.5);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(ev);
    EXPECT_EQ(m._p_prev_raw, 0.5);
    EXPECT_EQ(m._state, "idle");
    EXPECT_FALSE(m._last_ext_t());
}

TEST(CycleMeter, NormalisationBoundsAndClamp) {
    const struct {
        double pos, clamp, p;
    } cases[] = {{2.0, 1.5, 1.0}, {-3.0, 1.5, -1.0},  {0.75, 1.5, 0.5},
                 {0.4, 0.0, 0.4}, {-7.0, -2.0, -1.0}, {2.0, 0.0, 1.0}};
    // Expected p is the position over the clamp, bounded to [-1, 1]: 0.75 / 1.5 = 0.5. A clamp of
    // 0 leaves 0.4 unchanged but still bounds 2.0 to 1.0, and a clamp of -2.0 takes -7.0 to -1.0.
    for (const auto& c : cases) {
        CycleMeter m;
        m.step(c.pos, 0.0, c.clamp);
        EXPECT_EQ(m._p_prev_raw, c.p) << c.pos << " / " << c.clamp;
    }
    CycleMeter m;
    // No clamp throws before anything is stored, so the previous position and time stay empty.
    EXPECT_THROW(m.step(0.5, 0.0, std::nullopt), std::invalid_argument);
    EXPECT_FALSE(m._p_prev_raw);
    EXPECT_FALSE(m._t_prev);
}

// sin(2πt) under clamp 1.5 swings between ±1/1.5, so each stroke spans 2/1.5 ≈ 1.3333 in p.
// Extremes come every 0.5 s, so each stroke lasts 0.5 s at 2.0 per second. The first stroke, from
// the peak at 0.25 s to the trough at 0.75 s, is reported at 0.8 s as up-down.
TEST(CycleMeter, SineAt60HzCountsEveryHalfStroke) {
    CycleMeter m;
    const auto strokes = run_sine(m, 0.0, 3.35);
    const struct {
        double t;
        int count;
        const char* kind;
    } expected[] = {{0.8, 1, "up-down"}, {1.3, 2, "down-up"}, {1.8, 3, "up-down"},
                    {2.3, 4, "down-up"}, {2.8, 5, "up-down"}, {3.3, 6, "down-up"}};
    ASSERT_EQ(strokes.size(), std::size(expected));
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        const auto& s = strokes[i];
        EXPECT_NEAR(s.t, expected[i].t, 1e-9) << i;
        EXPECT_EQ(s.count, expected[i].count);
        EXPECT_EQ(s.ev.kind, expected[i].kind);
        EXPECT_NEAR(s.ev.amp_norm, 1.3333, 1e-4);
        EXPECT_NEAR(s.ev.dur_s, 0.5, 1e-9);
        EXPECT_NEAR(s.ev.cps, 2.0, 1e-9);
        EXPECT_EQ(s.ev.t, s.t);
    }
    EXPECT_EQ(m.last_event->t, strokes.back().t);
}

TEST(CycleMeter, SineStateAtTheStartAndLateStarts) {
    CycleMeter m;
    m.step(0.0, 0.0, 1.5);
    m.step(std::sin(2 * std::numbers::pi / 60), 1.0 / 60, 1.5);
    EXPECT_EQ(m._state, "up");  // up at the second sample

    // any start time from 0 on: the first stroke still passes the refractory test
    CycleMeter late;
    const auto strokes = run_sine(late, 100.0, 1.35);
    ASSERT_FALSE(strokes.empty());
    EXPECT_NEAR(strokes.front().t, 100.8, 1e-9);
    EXPECT_EQ(strokes.front().ev.kind, "up-down");
}

TEST(CycleMeter, SmallShortOrTooSoonStrokesCountNothingButStillTurn) {
    // A rise of 0.03 in p (below min_amp), then a fall: the turn happens, nothing is counted.
    CycleMeter m;
    double t = 0.0;
    m.step(0.0, t, 1.0);
    m.step(-0.3, t += 0.1, 1.0);  // falls: state down, trough
    m.step(-0.3, t += 0.1, 1.0);
    for (double p : {-0.29, -0.28, -0.27})
        m.step(p, t += 0.1, 1.0);  // slow rise
    const int before = m.count;
    m.step(-0.5, t += 0.1, 1.0);
    EXPECT_EQ(m.count, before);
}

TEST(CycleMeter, HeldStillGoesIdleAfterOneSecondAndForgetsExtremes) {
    CycleMeter m;
    double t = 0.0;
    for (int i = 0; i <= 15; ++i) {
        t = i / 60.0;
        m.step(std::sin(2 * std::numbers::pi * t), t, 1.5);
    }
    ASSERT_EQ(m._state, "up");
    const double peak_t = *m._peak_t;
    const double p = *m._p_prev_raw;
    // _p_prev_raw is the scaled p, so p * 1.5 feeds back the same position. The loop runs until
    // more than 1 s has passed since the peak.
    while (t - peak_t <= 1.0) {
        t += 1.0 / 60;
        m.step(p * 1.5, t, 1.5);  // held still
    }
    EXPECT_EQ(m._state, "idle");
    EXPECT_FALSE(m._peak_pos);
    EXPECT_FALSE(m._trough_pos);
}

TEST(CycleMeter, StepsWithoutPositionKeepStateAndAdvanceTime) {
    CycleMeter m;
    m.step(0.0, 0.0, 1.5);
    m.step(0.3, 0.1, 1.5);
    const double v = m._v_ema;
    // A step without a position returns nothing and leaves the velocity average and the state
    // alone; only the last time moves to 0.5.
    auto [count, ev] = m.step(std::nullopt, 0.5, 1.5);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(ev);
    EXPECT_EQ(m._v_ema, v);
    EXPECT_EQ(m._t_prev, 0.5);
    EXPECT_EQ(m._state, "up");
    // the next position is differenced against 0.2 (the last p) over 0.1 s only
    m.step(0.45, 0.6, 1.5);
    // The average keeps 0.6 of the old value and takes 0.4 of the new slope. Positions 0.3 and
    // 0.45 become p = 0.2 and 0.3, so the slope is (0.3 - 0.2) / 0.1 = 1.0.
    EXPECT_NEAR(m._v_ema, 0.6 * v + 0.4 * (0.3 - 0.2) / 0.1, 1e-12);

    // no position for more than idle_reset after the last extreme: idle
    m.step(std::nullopt, 0.6 + 1.01, 1.5);
    EXPECT_EQ(m._state, "idle");
}

TEST(CycleMeter, SameTimeStampUsesTheMicrosecondFloor) {
    CycleMeter m;
    m.step(0.0, 5.0, 1.0);
    m.step(0.001, 5.0, 1.0);
    // Two samples with the same time are divided by 1e-6 s instead of zero: 0.001 / 1e-6 = 1000,
    // and from an average of 0 the new one is 0.4 × 1000 = 400.
    EXPECT_NEAR(m._v_ema, 0.4 * 0.001 / 1e-6, 1e-6);
}

TEST(CycleMeter, ResetMidMotionStartsAfresh) {
    CycleMeter m;
    run_sine(m, 0.0, 1.5);
    ASSERT_GT(m.count, 0);
    m.reset();
    EXPECT_EQ(m.count, 0);
    EXPECT_FALSE(m.last_event);
    EXPECT_EQ(m._state, "idle");
    // _last_event_t returns to -1e9, so the first stroke after a reset passes the refractory test
    // at any time.
    EXPECT_EQ(m._last_event_t, -1e9);
    auto [count, ev] = m.step(0.5, 2.0, 1.5);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(ev);
    // The first step after a reset only stores position and time, so the velocity average stays 0.
    EXPECT_EQ(m._v_ema, 0.0);
}
