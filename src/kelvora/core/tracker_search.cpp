// The growing search window and the downscaled full-frame rescan.

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "kelvora/core/enclosing_circle.h"
#include "kelvora/core/tracker.h"

namespace kelvora::core {

// Returns a square window of side 2 * roi centred on (px, py) and clamped to the W x H frame,
// together with the half-size roi. The half-size grows linearly with lost frames up to
// RELAX_STEPS, from a floor of 80: a base of 60, two lost frames and a growth of 0.5 give f = 2
// and roi = 160.
std::pair<cv::Rect, int> Tracker::expand_roi_around(double px, double py, double base_size,
                                                    int lost_frames, int W, int H) const {
    // A double factor: with a float, 80 x 2.05 would truncate to 163.
    const double f = 1.0 + cfg.ROI_GROW_PER_LOST * std::min(lost_frames, cfg.RELAX_STEPS);
    const int roi = static_cast<int>(std::max(80.0, base_size) * f);
    // Near the edge x or y can be negative; clamp_rect moves the corner to 0 and keeps as much of
    // the width as fits.
    const int x = static_cast<int>(px - roi);
    const int y = static_cast<int>(py - roi);
    return {clamp_rect(x, y, 2 * roi, 2 * roi, W, H), roi};
}

std::optional<std::array<double, 3>> Tracker::fullframe_rescan_fast(const cv::Mat& frame,
                                                                    const cv::Mat& /*hsv*/,
                                                                    double px, double py,
                                                                    int relax) const {
    const double ds = cfg.GLOBAL_DOWNSCALE;
    // A frame too small to downscale (empty, one pixel) holds no blob; resize would throw.
    const cv::Size reduced(cv::saturate_cast<int>(frame.cols * ds),
                           cv::saturate_cast<int>(frame.rows * ds));
    if (frame.empty() || reduced.width <= 0 || reduced.height <= 0)
        return std::nullopt;

    cv::Mat small;
    // Scaling by ds before conversion and masking cuts the pixel count by ds squared.
    cv::resize(frame, small, cv::Size(), ds, ds, cv::INTER_AREA);
    const cv::Mat hsvs = _to_hsv(small);

    const auto [s_min, v_min, gdom] = _relaxed_thresholds(relax);
    // From the second relaxation step on, the mask gets one extra dilation pass.
    const int extra_dilate = relax >= 2 ? 1 : 0;
    const auto mask_s =
        make_green_mask(small, hsvs, s_min, v_min, gdom, extra_dilate, KERNEL_5, 1, 1);
    if (!mask_s)
        return std::nullopt;

    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(*mask_s, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    if (contours.empty())
        return std::nullopt;

    const double frame_area = static_cast<double>(frame.cols) * frame.rows;
    // Both area limits are taken in full-frame terms and scaled by ds squared to the small image;
    // the lower one halves for each relax step. For a 1920x1080 frame at ds = 0.25, the frame area
    // of 2073600 becomes 129600.
    const double min_area = frame_area * (cfg.MIN_AREA_FRAC * std::pow(0.5, relax)) * (ds * ds);
    const double max_area = frame_area * cfg.MAX_AREA_FRAC * (ds * ds);
    const double pxd = px * ds;
    const double pyd = py * ds;

    bool found = false;
    double best_area = 0.0;
    double best_d = 0.0;
    cv::Point2f best_centre;
    float best_radius = 0.0f;
    for (const auto& c : contours) {
        const double area = cv::contourArea(c);
        if (area < min_area || area > max_area)
            continue;
        const auto [centre, radius] = enclosing_circle(c);
        const double d = (centre.x - pxd) * (centre.x - pxd) + (centre.y - pyd) * (centre.y - pyd);
        // Larger area first, then the nearer centre; an equal key keeps the earlier contour.
        const bool better = !found || area > best_area || (area == best_area && d < best_d);
        if (better) {
            found = true;
            best_area = area;
            best_d = d;
            best_centre = centre;
            best_radius = radius;
        }
    }
    if (!found)
        return std::nullopt;
    // Centre and radius are divided by ds to return to full-frame pixels.
    return std::array<double, 3>{best_centre.x / ds, best_centre.y / ds, best_radius / ds};
}

}  // namespace kelvora::core
