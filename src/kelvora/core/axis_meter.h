#pragma once
// The program's one-dimensional position: the gain-scaled, summed change of the marker's
// smoothed coordinate along one image axis, held within +-clamp.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <opencv2/core/types.hpp>

namespace kelvora::core {

struct AxisConfig {
    std::string axis = "y";
    bool invert = false;
    double coord_ema = 0.35;
    double deadzone_px = 1.0;
    std::string norm_mode = "frame";
    double norm_pixels = 400;
    std::optional<double> clamp = 1.5;
    double gain = 1.0;
};

class AxisMeter {
  public:
    // Builds a meter with a record of its own, all defaults.
    AxisMeter();
    // Shares `cfg` (never copied): the meter reads its fields afresh at every step.
    explicit AxisMeter(AxisConfig& cfg);

    AxisMeter(const AxisMeter&) = delete;
    AxisMeter& operator=(const AxisMeter&) = delete;

    // Returns (pos, vel) after the update. `xy` is the marker centre or none.
    std::pair<double, double> step(std::optional<cv::Point2d> xy, double t_now,
                                   cv::Size frame_size);

    // Forgets position, velocity and history; the next step starts afresh.
    void zero();

    // The GUI's gain write; lands wholly between two steps.
    void set_gain(double gain);

  private:
    std::unique_ptr<AxisConfig> _own_cfg;

  public:
    AxisConfig& cfg;
    std::optional<double> prev_filt;
    double pos = 0.0;
    double vel = 0.0;
    std::optional<double> t_prev;

  private:
    std::mutex _mutex;
};

}  // namespace kelvora::core
