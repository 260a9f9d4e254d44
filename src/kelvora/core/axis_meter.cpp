/*
 * Turns each frame's marker position into a running position and velocity. The chosen coordinate
 * is smoothed by an exponential average, and changes below the deadzone are dropped. The change is
 * scaled by the frame side or a fixed pixel count, multiplied by gain, added to pos and held
 * within +-clamp. step, zero and set_gain take one mutex, so each runs whole before another
 * begins.
 */
#include "kelvora/core/axis_meter.h"

#include <algorithm>
#include <cmath>

namespace kelvora::core {

// _own_cfg is declared before cfg, so it is built first and cfg can bind to the record it holds.
AxisMeter::AxisMeter() : _own_cfg(std::make_unique<AxisConfig>()), cfg(*_own_cfg) {}

AxisMeter::AxisMeter(AxisConfig& c) : cfg(c) {}

std::pair<double, double> AxisMeter::step(std::optional<cv::Point2d> xy, double t_now,
                                          cv::Size frame_size) {
    std::lock_guard lock(_mutex);
    const double W = frame_size.width;
    const double H = frame_size.height;

    const bool use_y = cfg.axis == "y";
    double scale = use_y ? H : W;
    if (cfg.norm_mode == "pixels")
        scale = cfg.norm_pixels;
    scale = std::max(1.0, scale);

    if (!t_prev)
        t_prev = t_now;
    const double dt = std::max(0.001, t_now - *t_prev);
    t_prev = t_now;

    // With no marker the position holds and the velocity halves on each such frame, decaying
    // toward zero; t_prev has still advanced.
    if (!xy) {
        vel *= 0.5;
        return {pos, vel};
    }

    const double raw = use_y ? xy->y : xy->x;
    // The y axis is negated unless invert is set, and x is negated only when it is, so moving up
    // the image counts as positive.
    const double sign = (use_y != cfg.invert) ? -1.0 : 1.0;

    const double a = cfg.coord_ema;
    if (!prev_filt)
        prev_filt = raw;
    // With a = 0.35, a previous 100 and a raw 110 give 103.5, a change of 3.5 pixels.
    const double filt = (1 - a) * *prev_filt + a * raw;
    double dcoord = filt - *prev_filt;
    prev_filt = filt;

    if (std::abs(dcoord) < cfg.deadzone_px)
        dcoord = 0.0;

    const double inc = (sign * cfg.gain) * (dcoord / scale);
    pos += inc;
    vel = inc / dt;

    if (cfg.clamp) {
        const double c = *cfg.clamp;
        if (pos > c)
            pos = c;
        if (pos < -c)
            pos = -c;
    }
    return {pos, vel};
}

void AxisMeter::zero() {
    std::lock_guard lock(_mutex);
    pos = 0.0;
    vel = 0.0;
    prev_filt.reset();
    t_prev.reset();
}

void AxisMeter::set_gain(double gain) {
    std::lock_guard lock(_mutex);
    cfg.gain = gain;
}

}  // namespace kelvora::core
