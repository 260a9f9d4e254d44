#include "kelvora/core/motion_cycle.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kelvora::core {

namespace {
const CycleConfig kDefaultCycleConfig{};
}

CycleMeter::CycleMeter() : cfg(kDefaultCycleConfig) {}

CycleMeter::CycleMeter(const CycleConfig& c) : cfg(c) {}

void CycleMeter::_init_state() {
    count = 0;
    last_event.reset();
    _p_prev_raw.reset();
    _v_ema = 0.0;
    _t_prev.reset();
    _state = "idle";
    _clear_extrema();
    _last_event_t = -1e9;
}

void CycleMeter::reset() {
    std::lock_guard lock(_mutex);
    _init_state();
}

std::optional<double> CycleMeter::_last_ext_t() const {
    if (_peak_t && _trough_t)
        return std::max(*_peak_t, *_trough_t);
    if (_peak_t)
        return _peak_t;
    return _trough_t;
}

void CycleMeter::_clear_extrema() {
    _peak_pos.reset();
    _peak_t.reset();
    _trough_pos.reset();
    _trough_t.reset();
}

std::optional<CycleEvent> CycleMeter::_close_stroke(double t_now, const char* kind) {
    const double amp = std::abs(*_peak_pos - *_trough_pos);
    const double dur = std::abs(*_peak_t - *_trough_t);
    if (amp >= cfg.min_amp && dur >= cfg.min_dt && t_now - _last_event_t >= cfg.refractory) {
        ++count;
        CycleEvent ev{t_now, kind, amp, dur, dur > 0 ? 1.0 / dur : 0.0};
        last_event = ev;
        _last_event_t = t_now;
        return ev;
    }
    return std::nullopt;
}

std::pair<int, std::optional<CycleEvent>> CycleMeter::step(std::optional<double> pos_norm,
                                                           double t_now,
                                                           std::optional<double> clamp) {
    std::lock_guard lock(_mutex);

    if (!pos_norm) {
        if (_t_prev) {
            if (auto last = _last_ext_t(); last && t_now - *last > cfg.idle_reset) {
                _state = "idle";
                _clear_extrema();
            }
        }
        _t_prev = t_now;
        return {count, std::nullopt};
    }

    if (!clamp)
        throw std::invalid_argument("CycleMeter::step: a position without a clamp");
    const double c = *clamp;
    const double p = c <= 0 ? std::max(-1.0, std::min(1.0, *pos_norm))
                            : std::max(-1.0, std::min(1.0, *pos_norm / c));

    if (!_p_prev_raw) {
        _p_prev_raw = p;
        _v_ema = 0.0;
        _t_prev = t_now;
        return {count, std::nullopt};
    }

    // Always set here: the first position sets it.
    const double dt = std::max(1e-6, t_now - _t_prev.value_or(t_now));

    const double v_raw = (p - *_p_prev_raw) / dt;
    _v_ema = (1 - cfg.vel_ema) * _v_ema + cfg.vel_ema * v_raw;
    _p_prev_raw = p;
    _t_prev = t_now;
    const double v = _v_ema;

    std::optional<CycleEvent> event;

    // The state rules run one after the other, each on the state the one before left: the
    // step that turns down also starts the new low point.
    // Rise from idle.
    if (_state == "idle" && v > cfg.v_thresh) {
        _state = "up";
        _peak_pos = p;
        _peak_t = t_now;
    }
    // While up: follow the high point; a fall closes the stroke from the low point.
    if (_state == "up") {
        if (!_peak_pos || p > *_peak_pos) {
            _peak_pos = p;
            _peak_t = t_now;
        }
        if (v < -cfg.v_thresh && _peak_pos) {
            _state = "down";
            if (_trough_pos && _trough_t)
                event = _close_stroke(t_now, "down-up");
            _trough_pos.reset();
            _trough_t.reset();
        }
    }
    // Fall from idle.
    if (_state == "idle" && v < -cfg.v_thresh) {
        _state = "down";
        _trough_pos = p;
        _trough_t = t_now;
    }
    // While down: follow the low point; a rise closes the stroke from the high point.
    if (_state == "down") {
        if (!_trough_pos || p < *_trough_pos) {
            _trough_pos = p;
            _trough_t = t_now;
        }
        if (v > cfg.v_thresh) {
            _state = "up";
            if (_peak_pos && _peak_t)
                event = _close_stroke(t_now, "up-down");
            _peak_pos.reset();
            _peak_t.reset();
        }
    }

    // Idle timeout: no new extreme for idle_reset seconds forgets both; the count stays.
    if (auto last = _last_ext_t(); last && t_now - *last > cfg.idle_reset) {
        _state = "idle";
        _clear_extrema();
    }
    return {count, event};
}

}  // namespace kelvora::core
