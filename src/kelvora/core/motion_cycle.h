#pragma once
// Counts the half-strokes of the marker's up-and-down motion from the normalised position:
// a stroke from a low point up to a high point is counted when the motion turns down
// ("down-up"), one from a high point down to a low point when it turns up ("up-down").

#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace kelvora::core {

struct CycleConfig {
    static constexpr double pos_ema = 0.3;
    static constexpr double vel_ema = 0.4;
    static constexpr double v_thresh = 0.05;
    static constexpr double min_amp = 0.05;
    static constexpr double min_dt = 0.05;
    static constexpr double refractory = 0.03;
    static constexpr double deadzone_norm = 0.02;
    static constexpr double idle_reset = 1.0;
};

struct CycleEvent {
    double t;
    std::string kind;
    double amp_norm;
    double dur_s;
    double cps;
};

class CycleMeter {
  public:
    CycleMeter();
    explicit CycleMeter(const CycleConfig& cfg);

    CycleMeter(const CycleMeter&) = delete;
    CycleMeter& operator=(const CycleMeter&) = delete;

    // Every field back to its initial value; lands wholly between two steps.
    void reset();

    // Returns (count, the event counted in this step or none). Throws std::invalid_argument
    // when a position comes without a clamp, before anything changes.
    std::pair<int, std::optional<CycleEvent>> step(std::optional<double> pos_norm, double t_now,
                                                   std::optional<double> clamp);

    std::optional<double> _last_ext_t() const;
    void _clear_extrema();

    const CycleConfig& cfg;
    int count = 0;
    std::optional<CycleEvent> last_event;
    std::optional<double> _p_prev_raw;
    double _v_ema = 0.0;
    std::optional<double> _t_prev;
    std::string _state = "idle";
    std::optional<double> _peak_pos, _peak_t;
    std::optional<double> _trough_pos, _trough_t;
    double _last_event_t = -1e9;

  private:
    void _init_state();
    // Tests a stroke between the two extremes; counts it and returns its event when it passes.
    std::optional<CycleEvent> _close_stroke(double t_now, const char* kind);

    std::mutex _mutex;
};

}  // namespace kelvora::core
