/*
 * Turns marker centres into a smoothed speed (ema_v) and move episodes. Crossing start_thresh
 * opens an episode that gathers distance, frames and peak; falling below stop_thresh closes it
 * through _finalize, which yields an event only when the minimums are met.
 */
#include "kelvora/core/motion_meter.h"

#include <algorithm>
#include <cmath>

namespace kelvora::core {

// _own_cfg is declared before cfg, so it exists when cfg binds to it.
MoveMeter::MoveMeter() : _own_cfg(std::make_unique<MoveConfig>()), cfg(*_own_cfg) {}

MoveMeter::MoveMeter(MoveConfig& c) : cfg(c) {}

void MoveMeter::reset() {
    prev_xy.reset();
    t_prev.reset();
    ema_v = 0.0;
    state = "idle";
    accum = 0.0;
    frames = 0;
    peak = 0.0;
    t_start.reset();
}

std::pair<double, std::optional<MoveEvent>> MoveMeter::step(std::optional<cv::Point2d> xy,
                                                            double t_now,
                                                            std::optional<double> scale_px) {
    if (!t_prev)
        t_prev = t_now;
    const double dt = std::max(0.001, t_now - *t_prev);
    t_prev = t_now;

    if (!xy) {
        // A missed frame decays the speed: 1.0 becomes 0.6, which stays above 0.55; the next miss
        // gives 0.36 and closes the episode.
        ema_v *= 0.6;
        if (state == "move" && ema_v < cfg.stop_thresh_px_s)
            return {ema_v, _finalize(t_now)};
        prev_xy.reset();
        return {ema_v, std::nullopt};
    }

    if (!prev_xy) {
        prev_xy = *xy;
        return {ema_v, std::nullopt};
    }

    const double dist_px = std::hypot(xy->x - prev_xy->x, xy->y - prev_xy->y);
    // A scale below 1 counts as 1; none or zero leaves distances in pixels.
    const double denom = (scale_px && *scale_px > 0) ? std::max(1.0, *scale_px) : 1.0;
    const double dist_u = dist_px / denom;

    const double v_inst = dist_u / dt;
    ema_v = (1 - cfg.ema_alpha) * ema_v + cfg.ema_alpha * v_inst;

    prev_xy = *xy;

    if (state == "idle" && ema_v >= cfg.start_thresh_px_s) {
        state = "move";
        accum = 0.0;
        frames = 0;
        peak = 0.0;
        t_start = t_now;
    }

    if (state == "move") {
        // The step that opens an episode also counts its own distance and frame.
        accum += dist_u;
        ++frames;
        if (ema_v > peak)
            peak = ema_v;
        if (ema_v < cfg.stop_thresh_px_s)
            return {ema_v, _finalize(t_now)};
    }
    return {ema_v, std::nullopt};
}

std::optional<MoveEvent> MoveMeter::_finalize(double t_now) {
    const double duration = t_now - t_start.value_or(t_now);
    std::optional<MoveEvent> ev;
    // A closing step still clears the episode and sets last_event, to none when it failed.
    if (frames >= cfg.min_frames && accum >= cfg.min_mag_px) {
        ev = MoveEvent{accum, frames, peak, duration, accum / std::max(duration, 0.000001)};
    }
    last_event = ev;
    state = "idle";
    accum = 0.0;
    frames = 0;
    peak = 0.0;
    t_start.reset();
    return ev;
}

}  // namespace kelvora::core
