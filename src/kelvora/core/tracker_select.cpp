// Picking one marker candidate out of a colour mask.

#include <algorithm>
#include <cmath>
#include <numbers>

#include <opencv2/imgproc.hpp>

#include "kelvora/core/enclosing_circle.h"
#include "kelvora/core/tracker.h"

namespace kelvora::core {

namespace {

using Contours = std::vector<std::vector<cv::Point>>;

}  // namespace

// A missing mask gives no candidate. An empty mask yields no contours, so the shared selection
// logs zero rejections and returns nothing.
std::optional<MarkerCandidate> Tracker::_select_best_from_mask(
    const std::optional<cv::Mat>& mask_img, const cv::Mat& frame,
    const std::optional<cv::Mat>& hsv_for_scoring, double px, double py, bool allow_tiny) {
    if (!mask_img)
        return std::nullopt;
    Contours contours;
    if (!mask_img->empty())
        cv::findContours(*mask_img, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    return _select_from_contours(contours, frame, hsv_for_scoring, px, py, allow_tiny);
}

std::optional<MarkerCandidate> Tracker::_select_best_in_window(
    const cv::Mat& window_mask, cv::Point offset, const cv::Mat& frame,
    const std::optional<cv::Mat>& hsv_for_scoring, double px, double py, bool allow_tiny) {
    // findContours pads its input with zeros, so a window searched alone and shifted by its
    // offset yields the contours of the window placed in an all-zero frame, in the same order.
    Contours contours;
    if (!window_mask.empty())
        cv::findContours(window_mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE, offset);
    return _select_from_contours(contours, frame, hsv_for_scoring, px, py, allow_tiny);
}

std::optional<MarkerCandidate> Tracker::_select_from_contours(
    const Contours& contours, const cv::Mat& frame, const std::optional<cv::Mat>& hsv_for_scoring,
    double px, double py, bool allow_tiny) {
    const double frame_area = static_cast<double>(frame.cols) * frame.rows;
    // The fractional floor halves for each lost frame, up to RELAX_STEPS, so smaller blobs pass as
    // the loss lasts.
    const int relax = std::min(lost_frames, cfg.RELAX_STEPS);
    const double frac_min = frame_area * (cfg.MIN_AREA_FRAC * std::pow(0.5, relax));
    // last_radius lifts the expected size above MIN_RADIUS_PX once the marker has been seen
    // larger.
    const int m = std::max(cfg.MIN_RADIUS_PX, last_radius);
    // This is four percent of the area of a circle of radius m: with m = 20, pi * 400 * 0.04 is
    // about 50.3 pixels.
    const double exp_area = (std::numbers::pi * (static_cast<double>(m) * m)) * 0.04;
    // The lower of the two floors is used; on a tie both are equal, so the choice makes no
    // difference.
    const double smaller = exp_area < frac_min ? exp_area : frac_min;
    // The integer floor wins ties and stays an integer in the diagnostic line.
    const std::variant<int, double> min_area_v =
        smaller > cfg.ABS_MIN_AREA_PX ? std::variant<int, double>(smaller)
                                      : std::variant<int, double>(cfg.ABS_MIN_AREA_PX);
    // Both alternatives come out as double for the comparisons below.
    const double min_area = std::visit([](auto v) { return static_cast<double>(v); }, min_area_v);
    const double max_area = frame_area * cfg.MAX_AREA_FRAC;

    // min_area is logged from the variant, so an integer floor prints without decimals.
    _dbg("candidates", "n", static_cast<int>(contours.size()), "min_area", Rounded{min_area_v, 1},
         "max_area", Rounded{max_area, 1}, "relax", relax, "allow_tiny", allow_tiny);

    int rej_small = 0;
    int rej_big = 0;
    int rej_radius = 0;
    std::optional<std::size_t> best;
    double best_score = 0.0;
    double best_area = 0.0;
    double best_d2 = 0.0;
    cv::Point2f best_centre;
    float best_radius = 0.0f;
    for (std::size_t i = 0; i < contours.size(); ++i) {
        const auto& c = contours[i];
        const double area = cv::contourArea(c);
        if (area < min_area) {
            ++rej_small;
            continue;
        }
        if (area > max_area) {
            ++rej_big;
            continue;
        }
        const auto [centre, radius] = enclosing_circle(c);
        // The radius test applies only when allow_tiny is false; the area limits apply either way.
        if (radius < cfg.MIN_RADIUS_PX && !allow_tiny) {
            ++rej_radius;
            continue;
        }
        const double d2 = (centre.x - px) * (centre.x - px) + (centre.y - py) * (centre.y - py);
        // Without an HSV image every score is 0, so the choice falls to area and then to distance.
        const double score =
            hsv_for_scoring ? contour_green_purity_score(frame, *hsv_for_scoring, c) : 0.0;
        // Higher score first, then the larger area, then the nearer centre; a contour that
        // ties on all three keeps the earlier one.
        bool better = !best;
        if (!better) {
            if (score != best_score)
                better = score > best_score;
            else if (area != best_area)
                better = area > best_area;
            else
                better = d2 < best_d2;
        }
        if (better) {
            best = i;
            best_score = score;
            best_area = area;
            best_d2 = d2;
            best_centre = centre;
            best_radius = radius;
        }
    }

    // Every contour is either counted under one rejection or becomes a candidate, so here the
    // three counts add up to the number of contours.
    if (!best) {
        _dbg("no-candidate-passed", "rej_small", rej_small, "rej_big", rej_big, "rej_radius",
             rej_radius);
        return std::nullopt;
    }
    const double cx = best_centre.x;
    const double cy = best_centre.y;
    const double r = best_radius;
    _dbg("candidate-picked", "cx", static_cast<int>(cx), "cy", static_cast<int>(cy), "r",
         static_cast<int>(r), "area", Rounded{best_area, 1}, "score", Rounded{best_score, 3}, "d2",
         Rounded{best_d2, 1});
    // Centre and radius come from enclosing_circle of the winning contour, which is returned with
    // them.
    return MarkerCandidate{cx, cy, r, contours[*best]};
}

}  // namespace kelvora::core
