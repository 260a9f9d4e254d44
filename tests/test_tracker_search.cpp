/*
 * Checks the tracker's two search helpers on hand-built frames. expand_roi_around turns a
 * predicted point, a base size and the lost-frame count into a clamped search window and a
 * half-size. fullframe_rescan_fast looks for one green blob across the whole frame at a given
 * relaxation level and reports it in full-frame pixels. The fixture supplies the tracker t, and
 * every frame starts from a non-green background so that only the painted squares can match.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "kelvora/core/tracker.h"
#include "support/tracker_fixture.h"

using namespace kelvora::core;

namespace {

using TrackerSearch = kelvora::testing::TrackerTest;

const cv::Scalar kGreen(0, 200, 0);
const cv::Scalar kBackground(90, 80, 110);  // brownish, never green

cv::Mat frame_640() {
    return cv::Mat(480, 640, CV_8UC3, kBackground);
}

}  // namespace

// The half-size is base × (1 + 0.35 × min(lost, 3)), truncated, with a floor of 80. For example,
// 100 × 2.05 is 204.99999999999997 in double and becomes 204, and lost 31 grows like lost 3. The
// window starts at the point minus the half-size, truncated, and its side is twice the half-size.
// A negative start moves to 0 and keeps the side, and the far edge is cut at the frame: y -7 with
// side 734 becomes 0 with 720.
TEST_F(TrackerSearch, WindowGrowthTable) {
    struct Case {
        double px, py, base;
        int lost, W, H;
        cv::Rect window;
        int roi;
    };
    const Case cases[] = {
        {320, 240, 20, 0, 640, 480, {240, 160, 160, 160}, 80},     // floor 80
        {640, 360, 160, 1, 1280, 720, {424, 144, 432, 432}, 216},  // 160 x 1.35
        {640, 360, 216, 2, 1280, 720, {273, 0, 734, 720}, 367},    // 216 x 1.7, clamped
        {640, 360, 100, 3, 1280, 720, {436, 156, 408, 408}, 204},  // 204.99999999999997
        {640, 360, 200, 3, 1280, 720, {231, 0, 818, 720}, 409},
        {640, 360, 80, 3, 1280, 720, {476, 196, 328, 328}, 164},   // a float would give 163
        {640, 360, 160, 31, 1280, 720, {312, 32, 656, 656}, 328},  // beyond RELAX_STEPS
        {200.7, 240, 20, 0, 640, 480, {120, 160, 160, 160}, 80},   // truncated after the minus
        {10, 240, 20, 0, 640, 480, {0, 160, 160, 160}, 80},        // moved in, not narrowed
        {630, 240, 20, 0, 640, 480, {550, 160, 90, 160}, 80},      // cut at the far border
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(cv::format("(%g, %g) base %g lost %d", c.px, c.py, c.base, c.lost));
        const auto [window, roi] = t.expand_roi_around(c.px, c.py, c.base, c.lost, c.W, c.H);
        EXPECT_EQ(window, c.window);
        EXPECT_EQ(roi, c.roi);
    }
}

// The larger square wins even though the smaller one sits on the reference point (110, 70).
// Positions are measured on the half-size copy and doubled, and the third element is only checked
// to lie between 20 and 30.
TEST_F(TrackerSearch, RescanFindsTheLargestGreenBlobInFullFramePixels) {
    cv::Mat frame = frame_640();
    frame(cv::Rect(100, 60, 20, 20)).setTo(kGreen);   // small, next to the reference point
    frame(cv::Rect(400, 300, 40, 40)).setTo(kGreen);  // large, far away
    const auto hit = t.fullframe_rescan_fast(frame, cv::Mat(), 110, 70, 0);
    ASSERT_TRUE(hit);
    EXPECT_NEAR((*hit)[0], 419.0, 1e-3);  // centre of columns 200..219 of the half-size copy, x2
    EXPECT_NEAR((*hit)[1], 319.0, 1e-3);
    EXPECT_GT((*hit)[2], 20.0);
    EXPECT_LT((*hit)[2], 30.0);
}

// With equal 20x20 squares, the one nearer the reference x wins: columns 250..259 at half size
// give centre 254.5, doubled to 509. At x 309 both squares are 200 px away, so the winner is
// whichever comes first from findContours on a half-size mask with the same layout.
TEST_F(TrackerSearch, RescanBreaksAreaTiesByDistanceThenContourOrder) {
    cv::Mat frame = frame_640();
    frame(cv::Rect(100, 100, 20, 20)).setTo(kGreen);
    frame(cv::Rect(500, 100, 20, 20)).setTo(kGreen);
    auto near_right = t.fullframe_rescan_fast(frame, cv::Mat(), 600, 110, 0);
    ASSERT_TRUE(near_right);
    EXPECT_NEAR((*near_right)[0], 509.0, 1e-3);
    auto near_left = t.fullframe_rescan_fast(frame, cv::Mat(), 10, 110, 0);
    ASSERT_TRUE(near_left);
    EXPECT_NEAR((*near_left)[0], 109.0, 1e-3);

    // Equal area and equal distance: the first contour in OpenCV's order stays.
    cv::Mat small_mask = cv::Mat::zeros(240, 320, CV_8UC1);
    small_mask(cv::Rect(50, 50, 10, 10)).setTo(255);
    small_mask(cv::Rect(250, 50, 10, 10)).setTo(255);
    std::vector<std::vector<cv::Point>> order;
    cv::findContours(small_mask, order, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    ASSERT_EQ(order.size(), 2u);
    const double first_x = cv::boundingRect(order[0]).x < 100 ? 109.0 : 509.0;
    auto tie = t.fullframe_rescan_fast(frame, cv::Mat(), 309, 110, 0);
    ASSERT_TRUE(tie);
    EXPECT_NEAR((*tie)[0], first_x, 1e-3);
}

// The BGR colour is first checked to convert to saturation 46, so the level-0 rejection and
// level-1 acceptance rest on a known value.
TEST_F(TrackerSearch, RescanThresholdsRelaxWithTheLevel) {
    // Saturation 46: below the configured 50, above the relaxed floor 40.
    cv::Mat frame = frame_640();
    frame(cv::Rect(300, 200, 30, 30)).setTo(cv::Scalar(150, 183, 150));
    cv::Mat hsv;
    cv::cvtColor(frame(cv::Rect(300, 200, 1, 1)), hsv, cv::COLOR_BGR2HSV);
    ASSERT_EQ(hsv.at<cv::Vec3b>(0)[1], 46);
    EXPECT_FALSE(t.fullframe_rescan_fast(frame, cv::Mat(), 0, 0, 0));
    EXPECT_TRUE(t.fullframe_rescan_fast(frame, cv::Mat(), 0, 0, 1));
}

// At half size the square covers 200 × 200 = 40000 pixels, above 0.3 × 320 × 240 = 23040, so even
// level 3 rejects it.
TEST_F(TrackerSearch, RescanAreaWindow) {
    cv::Mat frame = frame_640();
    frame(cv::Rect(100, 60, 400, 400)).setTo(kGreen);  // 200x200 reduced > 0.3 of 320x240
    EXPECT_FALSE(t.fullframe_rescan_fast(frame, cv::Mat(), 0, 0, 3));
    EXPECT_FALSE(t.fullframe_rescan_fast(frame_640(), cv::Mat(), 0, 0, 3));  // no green at all
}

// Empty and degenerate frames must give no hit rather than throw.
TEST_F(TrackerSearch, RescanOfFramesTooSmallToDownscaleFindsNothing) {
    EXPECT_FALSE(t.fullframe_rescan_fast(cv::Mat(), cv::Mat(), 0, 0, 3));
    EXPECT_FALSE(t.fullframe_rescan_fast(cv::Mat(1, 1, CV_8UC3, kGreen), cv::Mat(), 0, 0, 3));
    EXPECT_FALSE(t.fullframe_rescan_fast(cv::Mat(1, 300, CV_8UC3, kGreen), cv::Mat(), 0, 0, 3));
}
