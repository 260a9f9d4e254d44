/*
 * Checks the tracker's colour measures on small synthetic images: contour_green_purity_score on
 * uniform or partly painted BGR and HSV pairs under polygon contours, refine_from_mask's
 * per-channel mean and deviation of the marked HSV pixels, with hue treated on its 180-unit
 * circle, and the static degree helpers circular_mean_deg and circular_blend. The fixture supplies
 * the tracker `t`, and each expected number is worked out from the pixel values alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "kelvora/core/tracker.h"
#include "support/tracker_fixture.h"

using namespace kelvora::core;

namespace {

using TrackerColour = kelvora::testing::TrackerTest;

using Contour = std::vector<cv::Point>;

Contour rect_contour(int x, int y, int w, int h) {
    // The corners are inclusive pixel coordinates, so the filled polygon covers exactly w × h
    // pixels: (2, 2, 4, 5) spans x 2..5 and y 2..6, which is 20 pixels.
    return {{x, y}, {x, y + h - 1}, {x + w - 1, y + h - 1}, {x + w - 1, y}};
}

cv::Mat filled(int rows, int cols, cv::Scalar v) {
    return cv::Mat(rows, cols, CV_8UC3, v);
}

// Angular distance on the circle, degrees.
double circ_diff(double a, double b) {
    const double d = std::fmod(std::abs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

}  // namespace

TEST_F(TrackerColour, PurityAreaGates) {
    const cv::Mat bgr = filled(40, 40, cv::Scalar(0, 255, 0));
    const cv::Mat hsv = filled(40, 40, cv::Scalar(60, 255, 255));
    // On the same pure green, a 4x4 square scores 0 and a 4x5 one scores 1, so the filled-pixel
    // gate lies above 16 and at or below 20.
    EXPECT_EQ(t.contour_green_purity_score(bgr, hsv, rect_contour(2, 2, 4, 4)), 0.0);  // 16 px
    EXPECT_DOUBLE_EQ(t.contour_green_purity_score(bgr, hsv, rect_contour(2, 2, 4, 5)), 1.0);
    // A thin diagonal: a 10x10 box, but only 10 filled pixels.
    EXPECT_EQ(t.contour_green_purity_score(bgr, hsv, Contour{{3, 3}, {12, 12}}), 0.0);
}

TEST_F(TrackerColour, PurityScoreTable) {
    struct Case {
        const char* what;
        cv::Scalar bgr, hsv;
        double score;
    };
    // The expected values fit 0.4 for green dominance, 0.4 for the hue wedge and 0.2 × saturation
    // / 255. For the last case, B 250 + 10 caps at 255, which a G of 255 cannot exceed.
    const Case cases[] = {
        {"pure marker colour", {0, 255, 0}, {60, 255, 255}, 1.0},
        // HSV given directly: OpenCV turns BGR (100, 200, 100) into saturation 127, not 128.
        {"softer green", {100, 200, 100}, {60, 128, 200}, 0.4 + 0.4 + 0.2 * 128 / 255.0},
        {"grey", {128, 128, 128}, {0, 0, 128}, 0.0},
        {"dominant but outside the hue wedge", {0, 255, 0}, {30, 255, 255}, 0.4 + 0.2},
        {"threshold saturates: never dominant", {250, 255, 0}, {60, 255, 255}, 0.4 + 0.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(t.contour_green_purity_score(filled(30, 30, c.bgr), filled(30, 30, c.hsv),
                                                 rect_contour(5, 5, 10, 10)),
                    c.score, 1e-12);
    }
    // 0.8 + 0.2 × 128 / 255 = 0.8 + 0.10039 = 0.90039, the worked value of the softer-green case.
    EXPECT_NEAR(0.4 + 0.4 + 0.2 * 128 / 255.0, 0.90039, 5e-6);
}

TEST_F(TrackerColour, PurityMedianIsTheLowerMedianOfFilledPixels) {
    cv::Mat bgr = filled(10, 10, cv::Scalar(0, 255, 0));
    cv::Mat hsv = filled(10, 10, cv::Scalar(60, 200, 255));
    hsv(cv::Rect(0, 0, 4, 2)).setTo(cv::Scalar(60, 40, 255));  // 8 of the 20 ...
    hsv(cv::Rect(0, 2, 2, 1)).setTo(cv::Scalar(60, 40, 255));  // ... and 2 more: 10 at 40
    const double score = t.contour_green_purity_score(bgr, hsv, rect_contour(0, 0, 4, 5));
    // Sorted, the 20 saturations are ten 40s then ten 200s; the lower median is the 10th value,
    // 40. The hue-wedge term halves because only the ten pixels at 200 count.
    EXPECT_NEAR(score, 0.4 * 0.5 + 0.4 * 1.0 + 0.2 * 40 / 255.0, 1e-12);
}

TEST_F(TrackerColour, PurityIgnoresPixelsOutsideTheContour) {
    // A triangle inside a 20x20 box; everything outside it is grey.
    cv::Mat bgr = filled(30, 30, cv::Scalar(128, 128, 128));
    cv::Mat hsv = filled(30, 30, cv::Scalar(0, 0, 128));
    const Contour tri{{5, 5}, {24, 5}, {5, 24}};
    cv::Mat inside = cv::Mat::zeros(30, 30, CV_8UC1);
    cv::drawContours(inside, std::vector<Contour>{tri}, 0, 255, cv::FILLED);
    bgr.setTo(cv::Scalar(0, 255, 0), inside);
    hsv.setTo(cv::Scalar(60, 255, 255), inside);
    EXPECT_DOUBLE_EQ(t.contour_green_purity_score(bgr, hsv, tri), 1.0);
}

TEST_F(TrackerColour, RefineNeedsFiftyMarkedPixels) {
    const cv::Mat hsv = filled(10, 10, cv::Scalar(60, 200, 180));
    cv::Mat mask = cv::Mat::zeros(10, 10, CV_8UC1);
    // 7 × 7 = 49 marked pixels is one short; marking (9, 9) makes exactly 50, the count that
    // yields statistics.
    mask(cv::Rect(0, 0, 7, 7)).setTo(255);  // 49
    EXPECT_FALSE(t.refine_from_mask(hsv, mask));
    mask.at<uchar>(9, 9) = 1;  // any non-zero value marks a pixel
    const auto stats = t.refine_from_mask(hsv, mask);
    ASSERT_TRUE(stats);
    const auto& [mean, sd] = *stats;
    EXPECT_NEAR(mean[0], 60.0, 1e-4);
    EXPECT_EQ(mean[1], 200.0);
    EXPECT_EQ(mean[2], 180.0);
    EXPECT_EQ(sd[0], 1.0);  // one bin: R rounds above 1, the floor wins over NaN
    EXPECT_EQ(sd[1], 1.0);
    EXPECT_EQ(sd[2], 1.0);
}

TEST_F(TrackerColour, RefineUsesCircularHueStatistics) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> hue_counts;
        double h_mean, h_std, tol;
    };
    // 50 pixels each at 0 and 179 average to 179.5, across the wrap rather than 89.5. Hues 55..65
    // give a deviation near the linear sqrt(10) ≈ 3.162, and clusters at 40 and 80 give a little
    // more than their linear 20.
    const Case cases[] = {
        {"wraps across 0", {{0, 50}, {179, 50}}, 179.5, 1.0, 1e-3},
        {"hues 55..65",
         {{55, 10},
          {56, 10},
          {57, 10},
          {58, 10},
          {59, 10},
          {60, 10},
          {61, 10},
          {62, 10},
          {63, 10},
          {64, 10},
          {65, 10}},
         60.0,
         3.164,
         1e-3},
        {"two clusters", {{40, 50}, {80, 50}}, 60.0, 20.92, 5e-3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int n = 0;
        for (auto [h, k] : c.hue_counts)
            n += k;
        cv::Mat hsv(1, n, CV_8UC3);
        int i = 0;
        for (auto [h, k] : c.hue_counts)
            for (int j = 0; j < k; ++j)
                hsv.at<cv::Vec3b>(0, i++) = cv::Vec3b(h, 100 + j, 90);
        const auto stats = t.refine_from_mask(hsv, cv::Mat(1, n, CV_8UC1, cv::Scalar(255)));
        ASSERT_TRUE(stats);
        EXPECT_NEAR(stats->first[0], c.h_mean, c.tol);
        EXPECT_NEAR(stats->second[0], c.h_std, c.tol);
        EXPECT_EQ(stats->first[2], 90.0);
        EXPECT_EQ(stats->second[2], 1.0);
        EXPECT_GT(stats->second[1], 1.0);  // saturations spread: the real deviation
    }
}

TEST(TrackerCircular, MeanAndBlend) {
    EXPECT_LT(circ_diff(Tracker::circular_mean_deg({350, 10}), 0.0), 1e-9);
    EXPECT_NEAR(Tracker::circular_mean_deg({10, 20, 30}), 20.0, 1e-9);
    EXPECT_NEAR(Tracker::circular_mean_deg({0, 90}), 45.0, 1e-9);
    // An empty list has no mean and yields NaN.
    EXPECT_TRUE(std::isnan(Tracker::circular_mean_deg({})));

    EXPECT_LT(circ_diff(Tracker::circular_blend(350, 10, 0.5), 0.0), 1e-9);
    // A straight linear blend would give 60.8; the circular blend lands just below it, at about
    // 60.797.
    EXPECT_NEAR(Tracker::circular_blend(60, 70, 0.08), 60.797, 5e-4);
    EXPECT_LT(Tracker::circular_blend(60, 70, 0.08), 60.8);
    // With weight 0 the result is the first angle brought into 0..360: −30 becomes 330 and 400
    // becomes 40.
    EXPECT_NEAR(Tracker::circular_blend(-30, 0, 0), 330.0, 1e-9);
    EXPECT_NEAR(Tracker::circular_blend(400, 0, 0), 40.0, 1e-9);
    for (double a : {0.0, 0.3, 1.0}) {
        const double r = Tracker::circular_blend(300, 20, a);
        EXPECT_GE(r, 0.0);
        EXPECT_LT(r, 360.0);
    }
}
