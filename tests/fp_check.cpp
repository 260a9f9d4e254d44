// Prints every output of the meters and the motion signals over a fixed, noisy track, as hex
// floats. Built twice (tests/CMakeLists.txt), once for the baseline processor and once with
// fused multiply-adds available; the two outputs must be identical.
#include <cmath>
#include <cstdio>
#include <optional>

#include "kelvora/core/axis_meter.h"
#include "kelvora/core/motion_cycle.h"
#include "kelvora/core/motion_meter.h"
#include "kelvora/workers/motion_signals.h"

int main() {
    using namespace kelvora;
    core::AxisMeter axis;
    core::MoveMeter move;
    core::CycleMeter cycle;
    const double t0 = 1'700'000'000.0;
    workers::MotionSignals signals(t0);
    const cv::Size frame(1280, 720);
    unsigned noise = 12345;
    for (int i = 0; i < 3000; ++i) {
        noise = noise * 1103515245u + 12345u;
        const double jitter = static_cast<double>((noise >> 8) % 1000) / 997.0 - 0.5;
        const double t = t0 + i / 60.0 + jitter * 1e-3;
        std::optional<cv::Point2d> xy;
        if (i % 97 != 13)  // a missed detection now and then
            xy = cv::Point2d(
                640.0 + 40.0 * std::sin(i * 0.031) + jitter,
                360.0 + 210.0 * std::sin(i * 0.1047 + 0.3 * std::sin(i * 0.011)) + 3.0 * jitter);
        const auto [pos, vel] = axis.step(xy, t, frame);
        const auto [speed, event] = move.step(xy, t, 35.0 + 5.0 * jitter);
        const auto [count, half] = cycle.step(pos, t, axis.cfg.clamp);
        const auto [pos_move, rate] = signals.update(pos, speed, t, axis.cfg.clamp);
        std::printf("%a %a %a %d %a %a %a", pos, vel, speed, count, pos_move, rate,
                    signals.speed_env);
        if (event)
            std::printf(" move %a %a %a", event->magnitude_px, event->peak_px_s, event->avg_px_s);
        if (half)
            std::printf(" half %a %a %a", half->amp_norm, half->dur_s, half->cps);
        std::printf("\n");
    }
    return 0;
}
