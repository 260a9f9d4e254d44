// Rectangle arithmetic and the two colour masks of the tracker.

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "kelvora/core/tracker.h"

namespace kelvora::core {

namespace {

// Truncation toward zero of a value that is meant to be small; kept inside int first.
int trunc_int(double v) {
    return static_cast<int>(std::clamp(v, -1e9, 1e9));
}

// Strips below this height, or this many pixels, are not worth a hand-over to another thread:
// waking a sleeping pool thread costs about as much CPU as converting that many pixels.
constexpr int kMinStripRows = 16;
constexpr int kMinStripPixels = 64 * 1024;
// Rows tested together for emptiness before a costlier per-pixel step.
constexpr int kBlockRows = 16;

// Zeroes rows [r0, r1) of an 8-bit mask (OpenCV's setTo is a slow way to clear).
void clear_rows(cv::Mat& m, int r0, int r1) {
    for (int r = r0; r < r1; ++r)
        std::memset(m.ptr(r), 0, m.cols * m.elemSize());
}

// The rows of `span` narrowed to those from the first to the last that holds a non-zero
// pixel; an empty span for a mask that is zero there.
std::pair<int, int> nonzero_rows(const cv::Mat& m, std::pair<int, int> span) {
    auto [lo, hi] = span;
    while (lo < hi && cv::countNonZero(m.row(lo)) == 0)
        ++lo;
    while (lo < hi && cv::countNonZero(m.row(hi - 1)) == 0)
        --hi;
    return {lo, hi};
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

void Tracker::_in_strips(int rows, int cols, const std::function<void(int, int)>& fn) const {
    const int min_rows = std::max(kMinStripRows, kMinStripPixels / std::max(1, cols));
    pool.for_each_chunk(rows, min_rows, fn);
}

cv::Mat Tracker::_morph(const cv::Mat& src, int op, const cv::Mat& kernel, int iterations,
                        std::pair<int, int>& span) const {
    // A zero neighbourhood gives zero under dilation, and under erosion when the kernel holds
    // its own anchor: such rows are cleared instead of filtered. Masks are mostly empty.
    const int halo = std::max(kernel.rows, kernel.cols);
    const bool zero_stays_zero =
        op == cv::MORPH_DILATE || kernel.at<uchar>(kernel.rows / 2, kernel.cols / 2) != 0;
    cv::Mat current = src;
    for (int i = 0; i < iterations; ++i) {
        cv::Mat next(current.size(), current.type());
        // Only the band of rows within the halo of a non-zero row is filtered, in strips sized
        // to that band: a marker's few rows take no hand-over to the pool at all.
        int f0 = 0;
        int f1 = current.rows;
        if (zero_stays_zero) {
            const auto [lo, hi] = nonzero_rows(current, span);
            f0 = lo < hi ? std::max(0, lo - halo) : 0;
            f1 = lo < hi ? std::min(current.rows, hi + halo) : 0;
            clear_rows(next, 0, f0);
            clear_rows(next, f1, current.rows);
        }
        span = {f0, f1};
        _in_strips(f1 - f0, current.cols, [&](int s0, int s1) {
            const int r0 = f0 + s0;
            const int r1 = f0 + s1;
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

cv::Mat Tracker::_open_close(const cv::Mat& mask, const cv::Mat& kernel, int open_iters,
                             int close_iters, int extra_dilate, std::pair<int, int>* rows) const {
    // Each pass narrows the rows the next one has to look at.
    std::pair<int, int> span{0, mask.rows};
    cv::Mat out = mask;
    if (open_iters > 0) {
        out = _morph(out, cv::MORPH_ERODE, kernel, open_iters, span);
        out = _morph(out, cv::MORPH_DILATE, kernel, open_iters, span);
    }
    if (close_iters > 0) {
        out = _morph(out, cv::MORPH_DILATE, kernel, close_iters, span);
        out = _morph(out, cv::MORPH_ERODE, kernel, close_iters, span);
    }
    if (extra_dilate > 0)
        out = _morph(out, cv::MORPH_DILATE, kernel, extra_dilate, span);
    if (rows)
        *rows = span;
    return out;
}

cv::Mat Tracker::_to_hsv(const cv::Mat& bgr) const {
    cv::Mat hsv(bgr.size(), CV_8UC3);
    _in_strips(bgr.rows, bgr.cols, [&](int r0, int r1) {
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
    _in_strips(b.rows, b.cols, [&](int r0, int r1) {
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

    return _open_close(mask, k, open_iters, close_iters, extra_dilate);
}

Tracker::AdaptiveRange Tracker::_adaptive_range(double h_mean, double s_mean, double v_mean,
                                                double h_std, double s_std, double v_std) const {
    const double k = 2.2;
    // std::max/min keep the first operand unless the second is strictly beyond it: a NaN
    // spread loses to the bound.
    const int h_tol = trunc_int(std::max(10.0, std::min(22.0, k * h_std)));
    const int s_low = trunc_int(std::max(static_cast<double>(cfg.GREEN_S_MIN), s_mean - k * s_std));
    const int v_low = trunc_int(std::max(static_cast<double>(cfg.GREEN_V_MIN), v_mean - k * v_std));
    const int hc = trunc_int(h_mean);

    AdaptiveRange r{cv::Scalar(std::max(0, hc - h_tol), s_low, v_low),
                    cv::Scalar(std::min(179, hc + h_tol), 255, 255), std::nullopt};
    if (hc - h_tol < 0) {
        r.lo = cv::Scalar(0, s_low, v_low);
        r.wrapped.emplace(cv::Scalar(180 + hc - h_tol, s_low, v_low), cv::Scalar(179, 255, 255));
    } else if (hc + h_tol > 179) {
        r.hi = cv::Scalar(179, 255, 255);
        r.wrapped.emplace(cv::Scalar(0, s_low, v_low), cv::Scalar((hc + h_tol) % 180, 255, 255));
    }
    return r;
}

void Tracker::_adaptive_rows(const cv::Mat& hsv, const AdaptiveRange& range, cv::Mat out) {
    cv::inRange(hsv, range.lo, range.hi, out);
    if (range.wrapped) {
        cv::Mat wrapped;
        cv::inRange(hsv, range.wrapped->first, range.wrapped->second, wrapped);
        cv::bitwise_or(out, wrapped, out);
    }
}

Tracker::PixelPrefilter Tracker::_prefilter_for(const AdaptiveRange& range) {
    // OpenCV's 8-bit HSV: V is the largest channel, S rounds 255 * (V - min) / V, and a hue
    // from 31 to 89 comes only from the branch in which green is largest and red smaller.
    const int v_min = static_cast<int>(std::ceil(range.lo[2]));
    const double s_min = range.lo[1];
    // S >= s_min and V >= v_min give V - min >= (s_min - 1/2) * v_min / 255, less a hair for
    // OpenCV's fixed-point division: one unit of S is margin enough.
    const int spread_min =
        std::max(0, static_cast<int>(std::floor((s_min - 1.0) * std::max(v_min, 0) / 255.0)));
    const auto inside_green = [](const cv::Scalar& lo, const cv::Scalar& hi) {
        return lo[0] >= 31 && hi[0] <= 89;
    };
    const bool green_max =
        inside_green(range.lo, range.hi) &&
        (!range.wrapped || inside_green(range.wrapped->first, range.wrapped->second));
    return {std::max(0, v_min), spread_min, green_max};
}

bool Tracker::_may_pass(const uchar* bgr, int n, const PixelPrefilter& f) {
    if (f.v_min > 255 || f.spread_min > 255)
        return false;  // no 8-bit pixel gets there
    int i = 0;
#if CV_SIMD128
    const cv::v_uint8x16 v_min = cv::v_setall_u8(static_cast<uchar>(f.v_min));
    const cv::v_uint8x16 spread_min = cv::v_setall_u8(static_cast<uchar>(f.spread_min));
    for (; i + 16 <= n; i += 16) {
        cv::v_uint8x16 b, g, r;
        cv::v_load_deinterleave(bgr + 3 * i, b, g, r);
        const cv::v_uint8x16 lo = cv::v_min(b, cv::v_min(g, r));
        cv::v_uint8x16 hi;
        cv::v_uint8x16 pass;
        if (f.green_max) {
            hi = g;
            pass = (g > r) & (g >= b);
        } else {
            hi = cv::v_max(b, cv::v_max(g, r));
            pass = cv::v_setall_u8(255);
        }
        pass = pass & (hi >= v_min) & ((hi - lo) >= spread_min);
        if (cv::v_check_any(pass))
            return true;
    }
#endif
    for (; i < n; ++i) {
        const int b = bgr[3 * i];
        const int g = bgr[3 * i + 1];
        const int r = bgr[3 * i + 2];
        const int lo = std::min(b, std::min(g, r));
        const int hi = f.green_max ? g : std::max(b, std::max(g, r));
        if (f.green_max && !(g > r && g >= b))
            continue;
        if (hi >= f.v_min && hi - lo >= f.spread_min)
            return true;
    }
    return false;
}

cv::Mat Tracker::build_adaptive_mask(const cv::Mat& hsv, double h_mean, double s_mean,
                                     double v_mean, double h_std, double s_std,
                                     double v_std) const {
    const AdaptiveRange range = _adaptive_range(h_mean, s_mean, v_mean, h_std, s_std, v_std);
    cv::Mat mask(hsv.size(), CV_8UC1);
    _in_strips(hsv.rows, hsv.cols, [&](int r0, int r1) {
        _adaptive_rows(hsv.rowRange(r0, r1), range, mask.rowRange(r0, r1));
    });
    return _open_close(mask, KERNEL_5, 1, 1);
}

}  // namespace kelvora::core
