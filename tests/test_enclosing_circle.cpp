// The enclosing circle against OpenCV's routine on the whole contour: the same centre and
// radius, bit for bit, on every contour of every mask a step builds on the synthetic sequences
// and on cluttered rooms, on shapes full of exact ties, and on thin lines whose contour passes a
// hull corner twice (those go to OpenCV whole).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "kelvora/core/enclosing_circle.h"
#include "kelvora/core/tracker.h"
#include "support/synthetic.h"

using namespace kelvora::core;
using namespace kelvora::testing;

namespace {

using Contour = std::vector<cv::Point>;

class EnclosingCircleTest : public ::testing::Test {
  protected:
    // OpenCV as the program runs it: its own threading off.
    static void SetUpTestSuite() { tracker_module_startup(); }

    TrackerConfig cfg;
    AxisMeter axis;
    MoveMeter meter;
    Tracker t{cfg, axis, meter};
    int compared = 0;
    int compared_long = 0;  // contours long enough to go through their hull
    std::size_t longest = 0;

    void expect_plain_circle(const Contour& c) {
        cv::Point2f centre;
        float radius = 0.0f;
        cv::minEnclosingCircle(c, centre, radius);
        const EnclosingCircle got = enclosing_circle(c);
        ++compared;
        compared_long += c.size() >= 32 ? 1 : 0;
        longest = std::max(longest, c.size());
        if (got.centre.x != centre.x || got.centre.y != centre.y || got.radius != radius) {
            ADD_FAILURE() << "contour of " << c.size() << " points from " << c[0] << ": ("
                          << got.centre << ", " << got.radius << ") instead of (" << centre << ", "
                          << radius << ")";
        }
    }

    void expect_plain_circles(const cv::Mat& mask) {
        std::vector<Contour> contours;
        cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        for (const Contour& c : contours)
            expect_plain_circle(c);
    }

    // Every mask a step may search on a camera frame: the colour mask at relax 0 and 3, the
    // rescue mask and the adaptive mask of the whole mirrored frame, and the rescan's mask of
    // the downscaled frame.
    void expect_plain_circles_in_frame(const cv::Mat& camera_frame) {
        cv::Mat frame, hsv;
        cv::flip(camera_frame, frame, 1);
        cv::cvtColor(frame, hsv, cv::COLOR_BGR2HSV);
        expect_plain_circles(*t.make_green_mask(frame, hsv, 50, 40, 10, 0, t.KERNEL_5, 1, 1));
        expect_plain_circles(*t.make_green_mask(frame, hsv, 40, 35, 5, 1, t.KERNEL_5, 1, 1));
        expect_plain_circles(*t.make_green_mask(frame, hsv, 35, 30, 5, 2, t.KERNEL_3, 0, 1));
        expect_plain_circles(t.build_adaptive_mask(hsv, 60.0, 200.0, 200.0, 12.0, 20.0, 20.0));
        cv::Mat small, small_hsv;
        cv::resize(frame, small, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
        cv::cvtColor(small, small_hsv, cv::COLOR_BGR2HSV);
        expect_plain_circles(*t.make_green_mask(small, small_hsv, 40, 35, 5, 1, t.KERNEL_5, 1, 1));
    }
};

}  // namespace

TEST_F(EnclosingCircleTest, SameAsThePlainCircleOnTheQualitySequences) {
    for (const auto& [name, seq] : quality_sequences()) {
        SCOPED_TRACE(name);
        // Every 13th frame: the disc at many heights, every noise field, hidden and shown.
        for (int i = 0; i < seq.frames; i += 13)
            expect_plain_circles_in_frame(seq.frame(i));
    }
    EXPECT_GT(compared, 1000);
}

TEST_F(EnclosingCircleTest, SameAsThePlainCircleInClutteredRooms) {
    for (unsigned shape = 1; shape <= 4; ++shape) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(::testing::Message() << "shape " << shape << ", noise " << seed);
            ClutterOptions o;
            o.shape_seed = shape;
            o.seed = seed;
            expect_plain_circles_in_frame(make_cluttered_scene(o));
        }
    }
    // The objects' outlines run to thousands of points.
    EXPECT_GT(longest, 2000u);
}

TEST_F(EnclosingCircleTest, SameAsThePlainCircleOnShapesWithTies) {
    // Rectangles (four corners on one circle), rasterised discs and rings (many points at the
    // same distance from the centre), rotated ellipses, thin lines and single pixels.
    cv::RNG rng(11);
    for (int round = 0; round < 400; ++round) {
        cv::Mat mask = cv::Mat::zeros(480, 640, CV_8UC1);
        const cv::Point c(rng.uniform(100, 540), rng.uniform(100, 380));
        switch (round % 6) {
            case 0:
                cv::rectangle(mask, cv::Rect(c, cv::Size(rng.uniform(1, 99), rng.uniform(1, 99))),
                              255, cv::FILLED);
                break;
            case 1:
                cv::circle(mask, c, rng.uniform(1, 98), 255, cv::FILLED);
                break;
            case 2:
                cv::circle(mask, c, rng.uniform(5, 95), 255, rng.uniform(1, 4));
                break;
            case 3:
                cv::ellipse(mask, c, cv::Size(rng.uniform(2, 98), rng.uniform(2, 98)),
                            rng.uniform(0, 180), 0, 360, 255, cv::FILLED);
                break;
            case 4:
                cv::line(mask, c, c + cv::Point(rng.uniform(-98, 98), rng.uniform(-98, 98)), 255,
                         rng.uniform(1, 4));
                break;
            default:
                mask.at<uchar>(c) = 255;
                mask.at<uchar>(c + cv::Point(rng.uniform(2, 9), rng.uniform(-9, 9))) = 255;
                break;
        }
        expect_plain_circles(mask);
    }
    // The disc drawn by the synthetic scenes, at fractional centres and many radii.
    for (int r = 3; r <= 60; r += 3) {
        SceneOptions o;
        o.size = {200, 200};
        o.centre = {100.0 + r * 0.013, 100.0 - r * 0.021};
        o.radius = r;
        cv::Mat hsv;
        const cv::Mat img = make_scene(o);
        cv::cvtColor(img, hsv, cv::COLOR_BGR2HSV);
        expect_plain_circles(*t.make_green_mask(img, hsv, 35, 30, 5, 0, t.KERNEL_3, 0, 0));
    }
    EXPECT_GT(compared_long, 200);
}

TEST_F(EnclosingCircleTest, SameAsThePlainCircleOnThinLinesThatPassACornerTwice) {
    // One-pixel polylines: their outer contour runs out along each arm and back, so it meets
    // hull corners twice.
    struct Case {
        std::vector<cv::Point> polyline;
        bool closed;
    };
    const Case cases[] = {
        // OpenCV's float test meets the second visit of a support point here: centre y
        // 429.445892 and radius 68.4920044, where the distinct corners give 429.445953 and
        // 68.4919281.
        {{{1218, 441}, {1082, 430}, {1153, 361}, {1188, 396}}, false},
        {{{300, 300}, {420, 310}, {350, 200}}, false},
        {{{600, 500}, {700, 420}, {760, 560}, {640, 600}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "polyline from " << c.polyline[0]);
        cv::Mat mask = cv::Mat::zeros(720, 1280, CV_8UC1);
        cv::polylines(mask, std::vector<Contour>{c.polyline}, c.closed, 255, 1, cv::LINE_8);
        expect_plain_circles(mask);
    }
    EXPECT_EQ(compared_long, 3);
}

TEST(EnclosingCircle, TinyAndStraightContours) {
    const EnclosingCircle one = enclosing_circle({{5, 7}});
    EXPECT_EQ(one.centre, cv::Point2f(5, 7));
    EXPECT_NEAR(one.radius, 0.0, 1e-3);
    // A contour that runs out and back along a line.
    const EnclosingCircle line = enclosing_circle({{0, 0}, {3, 0}, {6, 0}, {3, 0}});
    EXPECT_EQ(line.centre, cv::Point2f(3, 0));
    EXPECT_NEAR(line.radius, 3.0, 1e-3);
    // A long one: two hull corners, OpenCV's general branch on the whole contour.
    std::vector<cv::Point> long_line;
    for (int i = 0; i <= 40; ++i)
        long_line.emplace_back(i, 2 * i);
    for (int i = 39; i > 0; --i)
        long_line.emplace_back(i, 2 * i);
    cv::Point2f centre;
    float radius = 0.0f;
    cv::minEnclosingCircle(long_line, centre, radius);
    const EnclosingCircle got = enclosing_circle(long_line);
    EXPECT_EQ(got.centre, centre);
    EXPECT_EQ(got.radius, radius);
    EXPECT_NEAR(got.radius, std::hypot(40.0, 80.0) / 2, 1e-3);
}
