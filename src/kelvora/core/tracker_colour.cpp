// Colour purity of a candidate and the marker's colour statistics.

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

#include <opencv2/imgproc.hpp>

#include "kelvora/core/tracker.h"

namespace kelvora::core {

namespace {

constexpr double kDegPerRad = 180.0 / std::numbers::pi;
constexpr double kRadPerDeg = std::numbers::pi / 180.0;

// Takes a sine and cosine pair to an angle in degrees in [0, 360): atan2 gives (-180, 180], and
// adding 360 before fmod lifts the negative half, so an atan2 of -90 comes out as 270.
double angle_deg(double s, double c) {
    return std::fmod(std::atan2(s, c) * kDegPerRad + 360.0, 360.0);
}

// A float sum taken pairwise: eight running sums over blocks of at most 128 values, split in
// halves above that. The hue statistics' last bits depend on the grouping; with it fixed they
// round the same on every run and every machine.
float pairwise_sum(const float* a, std::size_t n) {
    if (n < 8) {
        float s = 0.0f;
        for (std::size_t i = 0; i < n; ++i)
            s += a[i];
        return s;
    }
    if (n <= 128) {
        float r[8];
        for (int j = 0; j < 8; ++j)
            r[j] = a[j];
        std::size_t i = 8;
        // Lane j adds every eighth value from j, up to the last whole group of eight. For n = 20
        // the lanes take values 0 to 15, and values 16 to 19 are added after the lanes are
        // combined.
        for (; i < n - n % 8; i += 8)
            for (int j = 0; j < 8; ++j)
                r[j] += a[i + static_cast<std::size_t>(j)];
        float s = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
        for (; i < n; ++i)
            s += a[i];
        return s;
    }
    std::size_t half = n / 2;
    // The split is rounded down to a multiple of eight so each half keeps whole groups: for the
    // 180 hue bins, half is 90, cut to 88, giving blocks of 88 and 92.
    half -= half % 8;
    return pairwise_sum(a, half) + pairwise_sum(a + half, n - half);
}

}  // namespace

double Tracker::contour_green_purity_score(const cv::Mat& bgr, const cv::Mat& hsv,
                                           const std::vector<cv::Point>& contour) const {
    const cv::Rect box = cv::boundingRect(contour);
    // The product is taken in long long so a huge box cannot overflow int; a box under 20 pixels
    // cannot hold the 20 filled pixels required below.
    if (static_cast<long long>(box.width) * box.height < 20)
        return 0.0;

    const cv::Mat bgr_c = bgr(box);
    const cv::Mat hsv_c = hsv(box);
    cv::Mat cmask = cv::Mat::zeros(box.height, box.width, CV_8UC1);
    const std::vector<std::vector<cv::Point>> one{contour};
    // The offset moves the contour from frame to box coordinates, so the filled mask lines up with
    // both crops.
    cv::drawContours(cmask, one, 0, cv::Scalar(255), cv::FILLED, cv::LINE_8, cv::noArray(), INT_MAX,
                     cv::Point(-box.x, -box.y));
    const int area = cv::countNonZero(cmask);
    if (area < 20)
        return 0.0;

    cv::Mat in_range;
    cv::inRange(hsv_c, cv::Scalar(cfg.GREEN_H_LO, cfg.GREEN_S_MIN, cfg.GREEN_V_MIN),
                cv::Scalar(cfg.GREEN_H_HI, 255, 255), in_range);
    cv::Mat inside;
    cv::bitwise_and(in_range, in_range, inside, cmask);
    const double frac_wedge = static_cast<double>(cv::countNonZero(inside)) / area;

    cv::Mat dominant;
    _green_dominant(bgr_c, cfg.GREEN_G_DOM, dominant);
    inside.release();
    cv::bitwise_and(dominant, dominant, inside, cmask);
    const double frac_gdom = static_cast<double>(cv::countNonZero(inside)) / area;

    // Lower median of the saturation from a 256-bin histogram.
    cv::Mat hist;
    const int channels[] = {1};
    const int bins[] = {256};
    const float range[] = {0.0f, 256.0f};
    const float* ranges[] = {range};
    cv::calcHist(&hsv_c, 1, channels, cmask, hist, 1, bins, ranges);
    double total = 0.0;
    for (int i = 0; i < 256; ++i)
        total += hist.at<float>(i);
    // The median bin is the first whose running count reaches half the total: with 100 pixels, the
    // first bin where the count hits 50.
    const double mid = total / 2.0;
    int s_med_bin = 256;
    double running = 0.0;
    for (int i = 0; i < 256; ++i) {
        running += hist.at<float>(i);
        if (running >= mid) {
            s_med_bin = i;
            break;
        }
    }
    const double s_med = s_med_bin / 255.0;
    // Each term lies in [0, 1], so the score does too: fractions 0.5 and 0.75 with median bin 204
    // give 0.2 + 0.3 + 0.16 = 0.66.
    return 0.4 * frac_wedge + 0.4 * frac_gdom + 0.2 * s_med;
}

std::optional<ColourStats> Tracker::refine_from_mask(const cv::Mat& hsv,
                                                     const cv::Mat& mask) const {
    // Fewer than 50 mask pixels give no statistics at all.
    if (cv::countNonZero(mask) < 50)
        return std::nullopt;

    cv::Mat hist;
    const int channels[] = {0};
    const int bins[] = {180};
    const float range[] = {0.0f, 180.0f};
    const float* ranges[] = {range};
    cv::calcHist(&hsv, 1, channels, mask, hist, 1, bins, ranges);
    const auto* n = hist.ptr<float>();
    const float total = pairwise_sum(n, 180);
    if (total < 1.0f)
        return std::nullopt;

    float sines[180];
    float cosines[180];
    const auto rad_per_deg = static_cast<float>(kRadPerDeg);
    for (int b = 0; b < 180; ++b) {
        // OpenCV's 8-bit hue stores half the angle, so bin b sits at 2b degrees on the colour
        // circle; each unit vector is weighted by that bin's count.
        const float theta = (static_cast<float>(b) * 2.0f) * rad_per_deg;
        sines[b] = std::sin(theta) * n[b];
        cosines[b] = std::cos(theta) * n[b];
    }
    const double S = pairwise_sum(sines, 180);
    const double C = pairwise_sum(cosines, 180);
    const double N = total;

    // The mean direction is halved back into hue units, so hues 178 and 2 average to 0, not 90.
    const double h_mean = angle_deg(S, C) / 2.0;
    // R is the mean resultant length: 0 for hues spread evenly round the circle, 1 for a single
    // hue. The divisor floor guards a zero count.
    const double R = std::sqrt(S * S + C * C) / std::max(N, 1e-6);
    // Circular standard deviation in degrees. R = 0.9 gives sqrt(0.211) = 0.459 rad, about 26.3
    // degrees, or 13.2 hue units after the halving below.
    const double d = std::sqrt(-2.0 * std::log(std::max(R, 1e-6))) * kDegPerRad;
    // R a hair above 1 makes d NaN; the floor comes first and wins over it.
    const double h_std = std::max(1.0, d / 2.0);

    cv::Mat planes[3];
    cv::split(hsv, planes);
    cv::Scalar s_mean, s_sd, v_mean, v_sd;
    // Saturation and value use ordinary mean and deviation over the same mask; all three spreads
    // are floored at 1.
    cv::meanStdDev(planes[1], s_mean, s_sd, mask);
    cv::meanStdDev(planes[2], v_mean, v_sd, mask);
    return ColourStats{{h_mean, s_mean[0], v_mean[0]},
                       {h_std, std::max(1.0, s_sd[0]), std::max(1.0, v_sd[0])}};
}

double Tracker::circular_mean_deg(const std::vector<double>& values_deg) {
    double s = 0.0;
    double c = 0.0;
    for (double v : values_deg) {
        s += std::sin(v * kRadPerDeg);
        c += std::cos(v * kRadPerDeg);
    }
    const auto n = static_cast<double>(values_deg.size());
    return angle_deg(s / n, c / n);  // an empty list gives 0/0, so NaN
}

// Moves h_old towards h_new by weight a along the shorter arc. a = 0 returns h_old and a = 1
// returns h_new; 350 blended with 10 at a = 0.5 gives 0.
double Tracker::circular_blend(double h_old, double h_new, double a) {
    const double s = (1 - a) * std::sin(h_old * kRadPerDeg) + a * std::sin(h_new * kRadPerDeg);
    const double c = (1 - a) * std::cos(h_old * kRadPerDeg) + a * std::cos(h_new * kRadPerDeg);
    return angle_deg(s, c);
}

}  // namespace kelvora::core
