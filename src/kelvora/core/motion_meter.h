#pragma once
// Smoothed speed of the marker centre, and move episodes with start/stop hysteresis.
// Distances are pixels, or scale lengths when a scale is passed (marker diameters here).

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <opencv2/core/types.hpp>

namespace kelvora::core {

struct MoveConfig {
    double ema_alpha = 0.3;
    double start_thresh_px_s = 0.9;
    double stop_thresh_px_s = 0.55;
    int min_frames = 2;
    double min_mag_px = 0.15;
};

// A closed move episode that was long and large enough.
struct MoveEvent {
    double magnitude_px;
    int frames;
    double peak_px_s;
    double duration_s;
    double avg_px_s;
};

class MoveMeter {
  public:
    MoveMeter();
    explicit MoveMeter(MoveConfig& cfg);

    MoveMeter(const MoveMeter&) = delete;
    MoveMeter& operator=(const MoveMeter&) = delete;

    void reset();

    // Returns (ema_v, event); the event only on a step that closed a qualifying episode.
    std::pair<double, std::optional<MoveEvent>> step(std::optional<cv::Point2d> xy, double t_now,
                                                     std::optional<double> scale_px = {});

    std::optional<MoveEvent> _finalize(double t_now);

  private:
    std::unique_ptr<MoveConfig> _own_cfg;

  public:
    MoveConfig& cfg;
    std::optional<cv::Point2d> prev_xy;
    std::optional<double> t_prev;
    double ema_v = 0.0;
    std::string state = "idle";
    double accum = 0.0;
    int frames = 0;
    double peak = 0.0;
    std::optional<MoveEvent> last_event;
    std::optional<double> t_start;
};

}  // namespace kelvora::core
