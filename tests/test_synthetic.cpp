/*
 * Checks the properties of the generated scenes and sequences that the tracking-quality tests rely
 * on. The first test runs the tracker's own green mask over a scene, with the disc either visible
 * or occluded. It confirms that only the disc and a deliberately dull-green rectangle pass. The
 * second test pins the sine sequence's positions, hidden frames and reappearance shift, the
 * mirroring of a point, and that generating the same frame twice gives the same result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <opencv2/imgproc.hpp>

#include "kelvora/core/tracker.h"
#include "support/synthetic.h"

using namespace kelvora::core;
using namespace kelvora::testing;

// The quality tests rely on these properties of the generated scenes.
TEST(Synthetic, OnlyTheDiscIsMarkerGreen) {
    // Both tests call this before using the tracker or the scene code.
    tracker_module_startup();
    TrackerConfig cfg;
    AxisMeter axis;
    MoveMeter meter;
    Tracker t(cfg, axis, meter);

    SceneOptions o;
    o.centre = {300.5, 200.25};
    o.skin_blob = cv::Point2d(900, 500);
    o.dull_green = cv::Rect(100, 500, 140, 120);
    for (bool occluded : {false, true}) {
        SCOPED_TRACE(occluded);
        o.occluded = occluded;
        const cv::Mat img = make_scene(o);
        ASSERT_EQ(img.type(), CV_8UC3);
        ASSERT_EQ(img.size(), cv::Size(1280, 720));
        cv::Mat hsv;
        cv::cvtColor(img, hsv, cv::COLOR_BGR2HSV);
        // The most relaxed thresholds of the tracker, without morphology.
        const auto mask = t.make_green_mask(img, hsv, 35, 30, 5, 0, {}, 0, 0);
        ASSERT_TRUE(mask);
        // The centre (300.5, 200.25) minus 25.5 or 25.25 gives about 275 and 175, so this 52-px
        // box covers a disc of radius 25.
        const cv::Rect disc_box(275, 175, 52, 52);
        const int total = cv::countNonZero(*mask);
        const int in_disc = cv::countNonZero((*mask)(disc_box));
        // The dull-green rectangle is a real distractor: it passes the colour thresholds.
        EXPECT_EQ(cv::countNonZero((*mask)(*o.dull_green)), o.dull_green->area());
        // Everything in the mask is disc or rectangle, so the skin blob and the background pass
        // nothing.
        EXPECT_EQ(total, in_disc + o.dull_green->area());
        if (occluded)
            EXPECT_EQ(in_disc, 0);
        else
            EXPECT_NEAR(in_disc, std::numbers::pi * 25 * 25, 60);
    }
}

TEST(Synthetic, SineSequenceAndMirroring) {
    tracker_module_startup();
    SineSequence seq;
    seq.hide_from = 100;
    seq.hide_count = 40;
    seq.reappear_shift = 150;
    EXPECT_EQ(seq.centre(0), cv::Point2d(640, 360));
    // y follows 360 + 200·sin(2π·1.5·n/60): an amplitude of 200 px and 1.5 cycles every 60 frames.
    EXPECT_NEAR(seq.centre(10).y, 360 + 200 * std::sin(2 * std::numbers::pi * 1.5 * 10 / 60.0),
                1e-9);
    EXPECT_TRUE(seq.visible(99));
    // Frames hide_from through hide_from + hide_count − 1, that is 100 to 139, are hidden.
    EXPECT_FALSE(seq.visible(100));
    EXPECT_FALSE(seq.visible(139));
    EXPECT_TRUE(seq.visible(140));
    EXPECT_EQ(seq.centre(139).x, 640);
    // After reappearing, x is shifted by reappear_shift: 640 + 150 = 790.
    EXPECT_EQ(seq.centre(140).x, 790);
    // Mirroring flips x across the width with the last column at 1279: 1280 − 1 − 10 = 1269. y is
    // unchanged.
    EXPECT_EQ(mirrored({10, 20}, {1280, 720}), cv::Point2d(1269, 20));
    // A zero NORM_INF distance means two calls for frame 5 produce identical pixels.
    EXPECT_EQ(cv::norm(seq.frame(5), seq.frame(5), cv::NORM_INF), 0.0);  // deterministic
}
