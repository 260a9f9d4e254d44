// Rectangle arithmetic and the two colour masks of the tracker.

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "kelvora/core/tracker.h"

namespace kelvora::core {

namespace {

// Python's max(a, b) and min(a, b): the first operand unless the second is strictly beyond
// it, so a NaN second operand loses.
double py_max(double a, double b) {
    return b > a ? b : a;
}
double py_min(double a, double b) {
    return b < a ? b : a;
}

// Truncation toward zero of a value that is meant to be small; kept inside int first.
int trunc_int(double v) {
    return static_cast<int>(std::clamp(v, -1e9, 1e9));
}

cv::Mat crop(const cv::Mat& img, const cv::Rect& r) {
    const cv::Rect inside = r & cv::Rect(0, 0, img.cols, img.rows);
    if (inside.empty())
        return {};
    return img(inside);
}

}  // namespace

cv::Rect Tracker::clamp_rect(int x, int y, int w, int h, int W, int H) {
    x = std::max(0, std::min(x, W - 1));
    y = std::max(0, std::min(y, H - 1));
    w = std::max(1, std::min(w, W - x));
    h = std::max(1, std::min(h, H - y));
    return {x, y, w, h};
}

std::pair<cv::Mat, cv::Mat> Tracker::safe_crop_pair(const cv::Mat& bgr, const cv::Mat& hsv,
                                                    const cv::Rect& rect) {
    const cv::Rect r = clamp_rect(rect.x, rect.y, rect.width, rect.height, bgr.cols, bgr.rows);
    // Views, never copies; an empty image gives an empty crop instead of throwing.
    return {crop(bgr, r), crop(hsv, r)};
}

std::optional<cv::Mat> Tracker::make_green_mask(const std::optional<cv::Mat>& bgr,
                                                const std::optional<cv::Mat>& hsv, int s_min,
                                                int v_min, double gdom_min, int extra_dilate,
                                                const std::optional<cv::Mat>& kernel,
                                                int open_iters, int close_iters) const {
    // An empty kernel would make OpenCV use a 3x3 rectangle: the default is the 5x5 ellipse.
    const cv::Mat& k = (kernel && !kernel->empty()) ? *kernel : KERNEL_5;
    if (!bgr || !hsv || bgr->empty() || hsv->empty())
        return std::nullopt;

    cv::Mat mask;
    cv::inRange(*hsv, cv::Scalar(cfg.GREEN_H_LO, s_min, v_min),
                cv::Scalar(cfg.GREEN_H_HI, 255, 255), mask);

    // Green dominance on 8-bit planes: G > max(B, R) + g, the sum saturating at 255.
    cv::Mat planes[3];
    cv::split(*bgr, planes);
    cv::Mat threshold;
    cv::max(planes[0], planes[2], threshold);
    cv::add(threshold, cv::Scalar(trunc_int(gdom_min)), threshold);
    cv::Mat dominant;
    cv::compare(planes[1], threshold, dominant, cv::CMP_GT);

    cv::Mat skin;
    cv::cvtColor(*bgr, skin, cv::COLOR_BGR2YCrCb);
    cv::inRange(skin, SKIN_LOWER, SKIN_UPPER, skin);

    cv::bitwise_and(mask, dominant, mask);
    cv::bitwise_not(skin, skin);
    cv::bitwise_and(mask, skin, mask);

    if (open_iters > 0)
        cv::morphologyEx(mask, mask, cv::MORPH_OPEN, k, {-1, -1}, open_iters);
    if (close_iters > 0)
        cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, k, {-1, -1}, close_iters);
    if (extra_dilate > 0)
        cv::dilate(mask, mask, k, {-1, -1}, extra_dilate);
    return mask;
}

cv::Mat Tracker::build_adaptive_mask(const cv::Mat& hsv, double h_mean, double s_mean,
                                     double v_mean, double h_std, double s_std,
                                     double v_std) const {
    const double k = 2.2;
    const int h_tol = trunc_int(py_max(10, py_min(22, k * h_std)));
    const int s_low = trunc_int(py_max(cfg.GREEN_S_MIN, s_mean - k * s_std));
    const int v_low = trunc_int(py_max(cfg.GREEN_V_MIN, v_mean - k * v_std));
    const int hc = trunc_int(h_mean);

    const cv::Scalar low1(std::max(0, hc - h_tol), s_low, v_low);
    const cv::Scalar high1(std::min(179, hc + h_tol), 255, 255);

    cv::Mat mask;
    if (hc - h_tol < 0) {
        cv::Mat wrapped;
        cv::inRange(hsv, cv::Scalar(0, s_low, v_low), high1, mask);
        cv::inRange(hsv, cv::Scalar(180 + hc - h_tol, s_low, v_low), cv::Scalar(179, 255, 255),
                    wrapped);
        cv::bitwise_or(mask, wrapped, mask);
    } else if (hc + h_tol > 179) {
        cv::Mat wrapped;
        cv::inRange(hsv, low1, cv::Scalar(179, 255, 255), mask);
        cv::inRange(hsv, cv::Scalar(0, s_low, v_low), cv::Scalar((hc + h_tol) % 180, 255, 255),
                    wrapped);
        cv::bitwise_or(mask, wrapped, mask);
    } else {
        cv::inRange(hsv, low1, high1, mask);
    }
    cv::morphologyEx(mask, mask, cv::MORPH_OPEN, KERNEL_5, {-1, -1}, 1);
    cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, KERNEL_5, {-1, -1}, 1);
    return mask;
}

}  // namespace kelvora::core
