/*
 * Each call to update advances three stages in order: the high-pass move value, the speed
 * envelope, and the rate mapped from that envelope. Their state lives in the public fields. The
 * setters bound the atomic limits so that min stays at least 0.05 below max.
 */
#include "kelvora/workers/motion_signals.h"

#include <algorithm>
#include <cmath>

namespace kelvora::workers {

MotionSignals::MotionSignals(double now) : move_last_t(now), _last_env_t(now) {}

std::pair<double, double> MotionSignals::update(double pos_norm, double speed, double now,
                                                std::optional<double> clamp) {
    // High-pass of the position.
    if (!move_prev) {
        // On the first call the filter starts from the current position, so the move value begins
        // at 0 instead of jumping.
        move_prev = pos_norm;
        move_hp = 0.0;
        move_last_t = now;
    }
    const double x = pos_norm;
    const double dtm = std::max(0.001, now - move_last_t);
    // First-order high-pass with the time step floored at 1 ms. Example: tau 0.8 and dt 0.2 give
    // alpha 0.8.
    const double alpha = move_tau / (move_tau + dtm);
    move_hp = alpha * (move_hp + x - *move_prev);
    move_prev = x;
    move_last_t = now;
    double pos_move = move_hp;
    if (clamp)
        pos_move = std::max(-*clamp, std::min(*clamp, pos_move));

    // Speed envelope; no floor on its time step, so a clock step backwards leaves it still.
    const double dt_env = now - _last_env_t;
    _last_env_t = now;
    // Rising speed uses the short attack constant. A step of 0.07 s then gives alpha_env = 1 −
    // e^−1 ≈ 0.63.
    const double tau = speed > speed_env ? env_tau_attack : env_tau_release;
    const double alpha_env = 1.0 - std::exp(-std::max(0.0, dt_env) / tau);
    speed_env += alpha_env * (speed - speed_env);

    // Rate, smoothed per call whatever the time between calls.
    const double lo = rate_min.load();
    const double hi = rate_max.load();
    const double s = std::max(0.0, speed_env);
    const double norm = std::min(1.0, s / std::max(0.000001, speed_hi.load()));
    // Worked example: envelope 7.5 and speed_hi 15 give norm 0.5, so the target is 0.25 + 0.5 ×
    // 1.25 = 0.875.
    const double rate_target = lo + norm * (hi - lo);
    if (!rate_ema)
        rate_ema = rate_target;
    const double rate = (1.0 - rate_alpha) * *rate_ema + rate_alpha * rate_target;
    rate_ema = rate;
    return {pos_move, rate};
}

void MotionSignals::set_rate_min(double v) {
    // Example: with max 1.5, v = 2 stores 1.45.
    rate_min.store(std::max(0.05, std::min(rate_max.load() - 0.05, v)));
}

void MotionSignals::set_rate_max(double v) {
    rate_max.store(std::max(rate_min.load() + 0.05, v));
}

void MotionSignals::set_speed_hi(double v) {
    speed_hi.store(std::max(0.1, v));
}

}  // namespace kelvora::workers
