// Rectangle arithmetic and the two colour masks of the tracker.

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "kelvora/core/tracker.h"

namespace kelvora::core {

namespace {

// Truncation toward zero of a value that is meant to be small; kept inside int first.
int trunc_int(double v) {
    return static_cast<int>(std::clamp(v, -1e9, 1e9));
}

// Strips below this height are not worth a hand-over to another thread.
constexpr int kMinStripRows = 16;
// Rows tested together for emptiness before a costlier per-pixel step.
constexpr int kBlockRows = 16;

// Zeroes rows [r0, r1) of an 8-bit mask (OpenCV's setTo is a slow way to clear).
void clear_rows(cv::Mat& m, int r0, int r1) {
    for (int r = r0; r < r1; ++r)
        std::memset(m.ptr(r), 0, m.cols * m.elemSize());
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

void Tracker::_in_strips(int rows, const std::function<void(int, int)>& fn) const {
    pool.for_each_chunk(rows, kMinStripRows, fn);
}

cv::Mat Tracker::_morph(const cv::Mat& src, int op, const cv::Mat& kernel, int iterations) const {
    // A zero neighbourhood gives zero under dilation, and under erosion when the kernel holds
    // its own anchor: such rows are cleared instead of filtered. Masks are mostly empty.
    const int halo = std::max(kernel.rows, kernel.cols);
    const bool zero_stays_zero =
        op == cv::MORPH_DILATE || kernel.at<uchar>(kernel.rows / 2, kernel.cols / 2) != 0;
    cv::Mat current = src;
    for (int i = 0; i < iterations; ++i) {
        cv::Mat next(current.size(), current.type());
        _in_strips(current.rows, [&](int r0, int r1) {
            // Blocks of rows; runs of blocks that need filtering go to OpenCV in one call.
            // A strip is a view: OpenCV reads the rows around it from the whole source, so
            // every run sees exactly what a whole-image pass sees.
            auto filter = [&](int a, int b) {
                if (a >= b)
                    return;
                if (op == cv::MORPH_ERODE)
                    cv::erode(current.rowRange(a, b), next.rowRange(a, b), kernel);
                else
                    cv::dilate(current.rowRange(a, b), next.rowRange(a, b), kernel);
            };
            int run = r0;
            for (int b0 = r0; b0 < r1; b0 += kBlockRows) {
                const int b1 = std::min(r1, b0 + kBlockRows);
                const cv::Mat around =
                    current.rowRange(std::max(0, b0 - halo), std::min(current.rows, b1 + halo));
                if (zero_stays_zero && cv::countNonZero(around) == 0) {
                    filter(run, b0);
                    clear_rows(next, b0, b1);
                    run = b1;
                }
            }
            filter(run, r1);
        });
        current = next;
    }
    return current;
}

void Tracker::_green_dominant(const cv::Mat& bgr, int margin, cv::Mat& out) {
    // On 8-bit planes: the sum saturates at 255 and the comparison is strict.
    cv::Mat planes[3];
    cv::split(bgr, planes);
    cv::Mat threshold;
    cv::max(planes[0], planes[2], threshold);
    cv::add(threshold, cv::Scalar(margin), threshold);
    cv::compare(planes[1], threshold, out, cv::CMP_GT);
}

cv::Mat Tracker::_to_hsv(const cv::Mat& bgr) const {
    cv::Mat hsv(bgr.size(), CV_8UC3);
    _in_strips(bgr.rows, [&](int r0, int r1) {
        cv::Mat out = hsv.rowRange(r0, r1);
        cv::cvtColor(bgr.rowRange(r0, r1), out, cv::COLOR_BGR2HSV);
    });
    return hsv;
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
    const cv::Mat& b = *bgr;
    const cv::Mat& h = *hsv;
    CV_Assert(b.size() == h.size() && b.type() == CV_8UC3 && h.type() == CV_8UC3);

    const cv::Scalar low(cfg.GREEN_H_LO, s_min, v_min);
    const cv::Scalar high(cfg.GREEN_H_HI, 255, 255);
    const int g = trunc_int(gdom_min);
    cv::Mat mask(b.size(), CV_8UC1);
    _in_strips(b.rows, [&](int r0, int r1) {
        for (int b0 = r0; b0 < r1; b0 += kBlockRows) {
            const int b1 = std::min(r1, b0 + kBlockRows);
            cv::Mat out = mask.rowRange(b0, b1);
            cv::inRange(h.rowRange(b0, b1), low, high, out);
            if (cv::countNonZero(out) == 0)
                continue;  // nothing left for the other tests

            const cv::Mat bgr_rows = b.rowRange(b0, b1);
            cv::Mat dominant;
            _green_dominant(bgr_rows, g, dominant);
            cv::bitwise_and(out, dominant, out);

            cv::Mat skin;
            cv::cvtColor(bgr_rows, skin, cv::COLOR_BGR2YCrCb);
            cv::inRange(skin, SKIN_LOWER, SKIN_UPPER, skin);
            cv::bitwise_not(skin, skin);
            cv::bitwise_and(out, skin, out);
        }
    });

    if (open_iters > 0)
        mask =
            _morph(_morph(mask, cv::MORPH_ERODE, k, open_iters), cv::MORPH_DILATE, k, open_iters);
    if (close_iters > 0)
        mask =
            _morph(_morph(mask, cv::MORPH_DILATE, k, close_iters), cv::MORPH_ERODE, k, close_iters);
    if (extra_dilate > 0)
        mask = _morph(mask, cv::MORPH_DILATE, k, extra_dilate);
    return mask;
}

cv::Mat Tracker::build_adaptive_mask(const cv::Mat& hsv, double h_mean, double s_mean,
                                     double v_mean, double h_std, double s_std,
                                     double v_std) const {
    const double k = 2.2;
    // std::max/min keep the first operand unless the second is strictly beyond it: a NaN
    // spread loses to the bound.
    const int h_tol = trunc_int(std::max(10.0, std::min(22.0, k * h_std)));
    const int s_low = trunc_int(std::max(static_cast<double>(cfg.GREEN_S_MIN), s_mean - k * s_std));
    const int v_low = trunc_int(std::max(static_cast<double>(cfg.GREEN_V_MIN), v_mean - k * v_std));
    const int hc = trunc_int(h_mean);

    // The hue window, split in two where it wraps around 0 or 179.
    cv::Scalar lo1(std::max(0, hc - h_tol), s_low, v_low);
    cv::Scalar hi1(std::min(179, hc + h_tol), 255, 255);
    std::optional<std::pair<cv::Scalar, cv::Scalar>> second;
    if (hc - h_tol < 0) {
        lo1 = cv::Scalar(0, s_low, v_low);
        second.emplace(cv::Scalar(180 + hc - h_tol, s_low, v_low), cv::Scalar(179, 255, 255));
    } else if (hc + h_tol > 179) {
        hi1 = cv::Scalar(179, 255, 255);
        second.emplace(cv::Scalar(0, s_low, v_low), cv::Scalar((hc + h_tol) % 180, 255, 255));
    }

    cv::Mat mask(hsv.size(), CV_8UC1);
    _in_strips(hsv.rows, [&](int r0, int r1) {
        cv::Mat out = mask.rowRange(r0, r1);
        cv::inRange(hsv.rowRange(r0, r1), lo1, hi1, out);
        if (second) {
            cv::Mat wrapped;
            cv::inRange(hsv.rowRange(r0, r1), second->first, second->second, wrapped);
            cv::bitwise_or(out, wrapped, out);
        }
    });
    mask = _morph(_morph(mask, cv::MORPH_ERODE, KERNEL_5, 1), cv::MORPH_DILATE, KERNEL_5, 1);
    return _morph(_morph(mask, cv::MORPH_DILATE, KERNEL_5, 1), cv::MORPH_ERODE, KERNEL_5, 1);
}

}  // namespace kelvora::core
