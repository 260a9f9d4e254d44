/*
 * Tests for MotionSignals, which is fed one update per sample with a position, a speed, a time and
 * an optional clamp, and returns the move value and the rate. Three chains are checked. The first
 * is a high-pass of position kept in move_hp. The second is an attack and release envelope of
 * speed kept in speed_env. The third is a rate eased toward a target that the envelope maps
 * between rate_min and rate_max, up to speed_hi. The tests also cover the floors on the time step
 * and the limits the setters enforce.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kelvora/workers/motion_signals.h"

using kelvora::workers::MotionSignals;

namespace {

constexpr double kDt = 1.0 / 60.0;
constexpr double kT0 = 1000.0;  // small enough that 1/60 s steps stay exact to 1e-12
// Returned move values beyond this magnitude are held at plus or minus 1.5.
constexpr double kClamp = 1.5;

}  // namespace

TEST(MotionSignals, HighPassAt60Hz) {
    MotionSignals m(kT0);
    EXPECT_EQ(m.update(0.0, 0.0, kT0, kClamp).first, 0.0);
    // The numbers fit a coefficient of 0.8 / (0.8 + dt), which is 0.979592 at 1/60 s. The 0.5 step
    // gives 0.489796; after that, with no change in position, the value only decays by that factor
    // on each call.
    const double steps[] = {0.489796, 0.479800, 0.479800 * 0.979592};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(m.update(0.5, 0.0, kT0 + (1 + i) * kDt, kClamp).first, steps[i], 1e-6) << i;
    MotionSignals first(kT0);
    // The first update only seeds the previous position, so even a second later the output is 0.
    EXPECT_EQ(first.update(0.3, 0.0, kT0 + 1.0, kClamp).first, 0.0);  // whatever the position
}

TEST(MotionSignals, MoveValueIsHeldWithinTheClampButTheStateIsNot) {
    MotionSignals m(kT0);
    m.update(-1.5, 0.0, kT0, kClamp);
    // A 3.0 step gives 3.0 x 0.979592 = 2.938776 inside the filter, while the returned value stops
    // at 1.5.
    EXPECT_EQ(m.update(1.5, 0.0, kT0 + kDt, kClamp).first, 1.5);
    EXPECT_NEAR(m.move_hp, 2.938776, 1e-6);
    int held = 0;
    double t = kT0 + kDt;
    while (m.update(1.5, 0.0, t += kDt, kClamp).first == 1.5)
        ++held;
    EXPECT_EQ(held, 32);  // 2.938776 x 0.979592^33 < 1.5
    EXPECT_LT(m.move_hp, 1.5);
    // a negative step is held at minus the clamp; a clamp of none holds nothing
    MotionSignals n(kT0);
    n.update(1.5, 0.0, kT0, std::nullopt);
    EXPECT_NEAR(n.update(-1.5, 0.0, kT0 + kDt, std::nullopt).first, -2.938776, 1e-6);
}

TEST(MotionSignals, EnvelopeAttackAndRelease) {
    MotionSignals m(kT0);
    m.update(0.0, 0.0, kT0, kClamp);
    m.update(0.0, 10.0, kT0 + kDt, kClamp);
    // Attack weighs the new speed by 1 - exp(-dt / 0.07), which is 0.211872 at 1/60 s, so a jump
    // to 10 gives 2.118724.
    EXPECT_NEAR(m.speed_env, 2.118724, 1e-6);
    const double before = m.speed_env;
    m.update(0.0, 0.0, kT0 + 2 * kDt, kClamp);
    // Release at the same dt removes 0.046503 of the envelope per call, which fits a 0.35 s time
    // constant.
    EXPECT_NEAR(m.speed_env, before * (1 - 0.046503), 1e-6);
    // equal speed and envelope: nothing moves
    const double env = m.speed_env;
    m.update(0.0, env, kT0 + 3 * kDt, kClamp);
    EXPECT_EQ(m.speed_env, env);
}

TEST(MotionSignals, FirstEnvelopeStepCountsFromConstruction) {
    MotionSignals m(kT0);
    m.update(0.0, 4.0, kT0 + 1.0, kClamp);
    // The first envelope step measures dt from the construction time kT0, here 1 s later.
    EXPECT_NEAR(m.speed_env, 4.0 * (1 - std::exp(-1.0 / 0.07)), 1e-9);
}

TEST(MotionSignals, SameTimeStampTwiceAndClockStepsBack) {
    for (double second : {kT0 + kDt, kT0 - 5.0}) {
        MotionSignals m(kT0);
        m.update(0.0, 3.0, kT0 + kDt, kClamp);
        const double env = m.speed_env;
        const double pos_move = m.update(0.5, 9.0, second < kT0 ? second : kT0 + kDt, kClamp).first;
        // 0.8 / (0.8 + 0.001) = 0.998752. A zero or backward dt is floored at 1 ms for the
        // high-pass, while the envelope skips the step entirely.
        EXPECT_NEAR(pos_move, 0.5 * 0.998752, 1e-6) << second;  // dtm floored at 1 ms
        EXPECT_EQ(m.speed_env, env) << second;                  // no envelope step
    }
}

TEST(MotionSignals, RateTargetFromTheEnvelope) {
    const struct {
        double env, target;
    } cases[] = {{0.0, 0.25}, {7.5, 0.875}, {15.0, 1.5}, {40.0, 1.5}};
    for (const auto& c : cases) {
        MotionSignals m(kT0);
        m.speed_env = c.env;
        // same time stamp as construction: the envelope does not move; first rate = target
        EXPECT_DOUBLE_EQ(m.update(0.0, c.env, kT0, kClamp).second, c.target) << c.env;
    }
}

TEST(MotionSignals, RateMovesAQuarterOfTheWayPerCall) {
    MotionSignals m(kT0);
    m.rate_ema = 0.25;
    m.speed_env = 15.0;
    // Target 1.5 from envelope 15: 0.75 x 0.25 + 0.25 x 1.5 = 0.5625.
    EXPECT_DOUBLE_EQ(m.update(0.0, 15.0, kT0, kClamp).second, 0.5625);
    // a new range is glided into, not clamped
    m.set_rate_max(3.0);
    EXPECT_DOUBLE_EQ(m.update(0.0, 15.0, kT0, kClamp).second, 0.75 * 0.5625 + 0.25 * 3.0);
}

TEST(MotionSignals, SetterBounds) {
    MotionSignals m(kT0);
    m.set_rate_min(0.25);
    m.set_rate_max(1.5);
    m.set_speed_hi(15.0);
    EXPECT_EQ(m.rate_min, 0.25);
    EXPECT_EQ(m.rate_max, 1.5);
    EXPECT_EQ(m.speed_hi, 15.0);

    const struct {
        const char* what;
        double min_in, max_in;
        bool min_first;
        double min_out, max_out;
    } orders[] = {
        {"min then max", 2.0, 3.0, true, 1.45, 3.0},
        {"max then min", 2.0, 3.0, false, 2.0, 3.0},
        {"min floor", 0.0, 1.5, true, 0.05, 1.5},
        {"min floor negative", -1.0, 1.5, true, 0.05, 1.5},
        {"max floor", 0.25, 0.1, false, 0.25, 0.30},
        {"max open above", 0.25, 10.0, false, 0.25, 10.0},
    };
    // The setters keep rate_min at no less than 0.05 and at least 0.05 below rate_max, and
    // rate_max at least 0.05 above rate_min, by adjusting the value being set. A min of 2.0
    // against a max of 1.5 becomes 1.45, and a max of 0.1 against a min of 0.25 becomes 0.30.
    for (const auto& c : orders) {
        MotionSignals s(kT0);
        if (c.min_first) {
            s.set_rate_min(c.min_in);
            s.set_rate_max(c.max_in);
        } else {
            s.set_rate_max(c.max_in);
            s.set_rate_min(c.min_in);
        }
        EXPECT_NEAR(s.rate_min, c.min_out, 1e-12) << c.what;
        EXPECT_NEAR(s.rate_max, c.max_out, 1e-12) << c.what;
    }
    m.set_speed_hi(0.0);
    // speed_hi has a floor of 0.1; 40 passes unchanged.
    EXPECT_EQ(m.speed_hi, 0.1);
    m.set_speed_hi(40.0);
    EXPECT_EQ(m.speed_hi, 40.0);
}

TEST(MotionSignals, AGapShrinksTheHighPassByItsLength) {
    MotionSignals m(kT0);
    m.update(0.0, 0.0, kT0, kClamp);
    m.update(0.5, 0.0, kT0 + kDt, kClamp);
    const double hp = m.move_hp;
    m.update(0.5, 0.0, kT0 + kDt + 2.0, kClamp);
    // The full 2 s of the gap goes into the coefficient: 0.8 / (0.8 + 2.0).
    EXPECT_NEAR(m.move_hp, hp * 0.8 / 2.8, 1e-12);
}
