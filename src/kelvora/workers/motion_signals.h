#pragma once
// The worker's three motion signals: the move value (a high-pass of the position), the speed
// envelope (fast attack, slow release) and the playback rate mapped from the envelope.

#include <atomic>
#include <optional>
#include <utility>

namespace kelvora::workers {

class MotionSignals {
  public:
    // `now` is the wall-clock time at construction: the first envelope step counts from it.
    explicit MotionSignals(double now);

    // Returns (pos_move, rate) and leaves the new envelope in speed_env. Worker thread only.
    std::pair<double, double> update(double pos_norm, double speed, double now,
                                     std::optional<double> clamp);

    // Bounded setters, safe from any thread while update runs elsewhere.
    void set_rate_min(double v);
    void set_rate_max(double v);
    void set_speed_hi(double v);

    double move_tau = 0.8;
    std::optional<double> move_prev;
    double move_hp = 0.0;
    double move_last_t;
    double env_tau_attack = 0.07;
    double env_tau_release = 0.35;
    double speed_env = 0.0;
    double _last_env_t;
    std::atomic<double> rate_min{0.25};
    std::atomic<double> rate_max{1.5};
    std::atomic<double> speed_hi{15.0};
    double rate_alpha = 0.25;
    std::optional<double> rate_ema;
};

}  // namespace kelvora::workers
