/*
 * Checks the tracker's mask building. clamp_rect and safe_crop_pair keep regions inside the frame.
 * make_green_mask applies a per-pixel test (an HSV window, G above the larger of B and R by a
 * margin, and a YCrCb skin box excluded), then optional opening, closing and dilation.
 * build_adaptive_mask builds a window around a colour model, including hue windows that wrap past
 * 0 or 179. reference_green and direct inRange calls redo each mask with whole-image OpenCV
 * operations, and the strip-wise builders must match them pixel for pixel on random and sparse
 * scenes. The last test runs the adaptive prefilter over every BGR colour.
 */
#include <gtest/gtest.h>

#include <vector>

#include <opencv2/imgproc.hpp>

#include "kelvora/core/tracker.h"
#include "support/tracker_fixture.h"

using namespace kelvora::core;

namespace {

using TrackerMasks = kelvora::testing::TrackerTest;

cv::Mat hsv_of(const cv::Mat& bgr) {
    cv::Mat hsv;
    cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
    return hsv;
}

cv::Mat one_pixel(cv::Vec3b v) {
    return cv::Mat(1, 1, CV_8UC3, cv::Scalar(v[0], v[1], v[2]));
}

// Whether a single pixel passes the green mask, without morphology.
bool passes(const Tracker& t, cv::Vec3b bgr, cv::Vec3b hsv, double gdom = 10, int s_min = 50,
            int v_min = 40) {
    // extra, open and close are all 0, so the 1x1 image is judged by the pixel rules alone; any
    // opening would erase a lone pixel.
    const auto m =
        t.make_green_mask(one_pixel(bgr), one_pixel(hsv), s_min, v_min, gdom, 0, {}, 0, 0);
    // A missing mask counts as a failure, as does any value other than 255.
    return m && m->at<uchar>(0) == 255;
}

// 9x9 blocks of the given HSV values side by side; morphology keeps each block's centre.
cv::Mat hsv_blocks(const std::vector<cv::Vec3b>& values) {
    // The blocks share one 9-row strip, and block i covers columns 9i..9i+8.
    cv::Mat img(9, 9 * static_cast<int>(values.size()), CV_8UC3, cv::Scalar::all(0));
    for (std::size_t i = 0; i < values.size(); ++i)
        img(cv::Rect(9 * static_cast<int>(i), 0, 9, 9))
            .setTo(cv::Scalar(values[i][0], values[i][1], values[i][2]));
    return img;
}

std::vector<bool> block_centres(const cv::Mat& mask) {
    std::vector<bool> out;
    // Reads row 4 at columns 4, 13, 22 and so on, the centre of each block, in the order the
    // values were given.
    for (int x = 4; x < mask.cols; x += 9)
        out.push_back(mask.at<uchar>(4, x) == 255);
    return out;
}

}  // namespace

TEST(TrackerRect, ClampRect) {
    struct Case {
        int x, y, w, h, W, H;
        cv::Rect expected;
    };
    // In every case here the result is at least 1x1. An overhang is cut to 640 − 600 = 40 by 480 −
    // 400 = 80, a rectangle wholly outside shrinks to the last pixel (639, 479), and a
    // non-positive size or a 0x0 frame gives a 1x1 rectangle.
    const Case cases[] = {
        {-50, 10, 200, 100, 640, 480, {0, 10, 200, 100}},  // moved right, not narrowed
        {600, 400, 200, 200, 640, 480, {600, 400, 40, 80}},
        {700, 500, 50, 50, 640, 480, {639, 479, 1, 1}},
        {10, 10, 0, -5, 640, 480, {10, 10, 1, 1}},
        {5, 5, 10, 10, 0, 0, {0, 0, 1, 1}},                // an empty frame
        {20, 30, 100, 100, 640, 480, {20, 30, 100, 100}},  // inside: unchanged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(cv::format("(%d, %d, %d, %d) in %dx%d", c.x, c.y, c.w, c.h, c.W, c.H));
        EXPECT_EQ(Tracker::clamp_rect(c.x, c.y, c.w, c.h, c.W, c.H), c.expected);
    }
}

TEST(TrackerRect, SafeCropPairGivesClampedViews) {
    cv::Mat bgr(480, 640, CV_8UC3, cv::Scalar::all(0));
    cv::Mat hsv(480, 640, CV_8UC3, cv::Scalar::all(0));
    // The crop uses the clamped rectangle, so both views are 40x80, as in ClampRect's second case.
    auto [b, h] = Tracker::safe_crop_pair(bgr, hsv, cv::Rect(600, 400, 200, 200));
    EXPECT_EQ(b.size(), cv::Size(40, 80));
    EXPECT_EQ(h.size(), cv::Size(40, 80));
    b.at<cv::Vec3b>(0, 0) = {1, 2, 3};  // a view: the frame sees the write
    EXPECT_EQ(bgr.at<cv::Vec3b>(400, 600), cv::Vec3b(1, 2, 3));
    // The HSV view likewise starts at row 400, column 600 of its frame's own data.
    EXPECT_EQ(h.data, hsv.ptr(400, 600));

    // Empty frames give empty views, not the 1x1 that clamp_rect makes for a 0x0 frame.
    auto [eb, eh] = Tracker::safe_crop_pair(cv::Mat(), cv::Mat(), cv::Rect(5, 5, 10, 10));
    EXPECT_TRUE(eb.empty());
    EXPECT_TRUE(eh.empty());
}

TEST_F(TrackerMasks, GreenMaskIsNoneForMissingOrEmptyImages) {
    const cv::Mat img(4, 4, CV_8UC3, cv::Scalar(0, 200, 0));
    // A missing image, or one with zero rows or columns, yields no mask at all.
    EXPECT_FALSE(t.make_green_mask(std::nullopt, img, 50, 40, 10));
    EXPECT_FALSE(t.make_green_mask(img, std::nullopt, 50, 40, 10));
    EXPECT_FALSE(t.make_green_mask(cv::Mat(0, 4, CV_8UC3), img, 50, 40, 10));
    EXPECT_FALSE(t.make_green_mask(img, cv::Mat(4, 0, CV_8UC3), 50, 40, 10));
    const auto all_zero = t.make_green_mask(cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(0)),
                                            cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(0)), 50, 40, 10);
    ASSERT_TRUE(all_zero);  // a mask with nothing in it is not "none"
    EXPECT_EQ(cv::countNonZero(*all_zero), 0);
}

TEST_F(TrackerMasks, GreenMaskPixelRules) {
    const cv::Vec3b green_hsv(60, 255, 255);
    struct Case {
        const char* what;
        cv::Vec3b bgr;
        cv::Vec3b hsv;
        double gdom;
        bool pass;
    };
    // A pixel passes when H, S and V are in the window and G is strictly above max(B, R) + gdom,
    // with gdom cut toward zero and the sum capped at 255. With gdom 10, G 111 beats 110 but G 110
    // does not; −2.5 acts as −2, so 99 beats 98. Hue 85 passes, while 39 and 86 fail.
    const Case cases[] = {
        {"pure green", {0, 200, 0}, {60, 255, 200}, 10, true},
        {"threshold saturates at 255", {250, 255, 0}, green_hsv, 10, false},
        {"strictly above max+10", {100, 111, 100}, green_hsv, 10, true},
        {"equal to max+10 fails", {100, 110, 100}, green_hsv, 10, false},
        {"10.9 acts as 10", {100, 111, 100}, green_hsv, 10.9, true},
        {"10.9 acts as 10 (fail)", {100, 110, 100}, green_hsv, 10.9, false},
        {"-2.5 acts as -2", {100, 99, 100}, green_hsv, -2.5, true},
        {"-2.5 acts as -2 (fail)", {100, 98, 100}, green_hsv, -2.5, false},
        {"hue 86 fails", {0, 200, 0}, {86, 255, 255}, 10, false},
        {"hue 85 passes", {0, 200, 0}, {85, 255, 255}, 10, true},
        {"hue 39 fails", {0, 200, 0}, {39, 255, 255}, 10, false},
        {"saturation below s_min", {0, 200, 0}, {60, 49, 255}, 10, false},
        {"value below v_min", {0, 200, 0}, {60, 255, 39}, 10, false},
        // Y, Cr, Cb of (100, 160, 170) lie in the skin box: out, although green and dominant.
        {"skin is excluded", {100, 160, 170}, green_hsv, -20, false},
        {"same dominance, not skin", {100, 160, 130}, green_hsv, -20, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(passes(t, c.bgr, c.hsv, c.gdom), c.pass);
    }
    // Confirms that OpenCV turns BGR (0, 200, 0) into the HSV used for "pure green".
    EXPECT_EQ(hsv_of(one_pixel({0, 200, 0})).at<cv::Vec3b>(0), cv::Vec3b(60, 255, 200));
}

TEST_F(TrackerMasks, OpeningRemovesASmallSquareThatSurvivesWithoutIt) {
    cv::Mat bgr(20, 20, CV_8UC3, cv::Scalar::all(0));
    // The 4x4 square is smaller than the 5x5 ellipse, so opening with it erases the square, while
    // the unmorphed mask keeps all 16 pixels.
    bgr(cv::Rect(8, 8, 4, 4)).setTo(cv::Scalar(0, 200, 0));
    const cv::Mat hsv = hsv_of(bgr);

    const auto opened = t.make_green_mask(bgr, hsv, 50, 40, 10);  // default 5x5, open + close
    ASSERT_TRUE(opened);
    EXPECT_EQ(cv::countNonZero(*opened), 0);

    const auto plain = t.make_green_mask(bgr, hsv, 50, 40, 10, 0, {}, 0, 0);
    ASSERT_TRUE(plain);
    EXPECT_EQ(cv::countNonZero(*plain), 16);

    // An explicit empty kernel still means the 5x5 ellipse, not OpenCV's 3x3 rectangle.
    const auto empty_kernel = t.make_green_mask(bgr, hsv, 50, 40, 10, 0, cv::Mat(), 1, 0);
    EXPECT_EQ(cv::countNonZero(*empty_kernel), 0);
    // With KERNEL_3 the same single opening keeps part of the square, which is what tells the two
    // kernels apart.
    const auto k3 = t.make_green_mask(bgr, hsv, 50, 40, 10, 0, t.KERNEL_3, 1, 0);
    EXPECT_GT(cv::countNonZero(*k3), 0);
}

TEST_F(TrackerMasks, ExtraDilationUsesTheGivenKernel) {
    cv::Mat bgr(15, 15, CV_8UC3, cv::Scalar::all(0));
    bgr.at<cv::Vec3b>(7, 7) = {0, 200, 0};
    // Two dilations with KERNEL_3 and no opening or closing; the expected mask is the same
    // dilation done directly by OpenCV.
    const auto m = t.make_green_mask(bgr, hsv_of(bgr), 50, 40, 10, 2, t.KERNEL_3, 0, 0);
    ASSERT_TRUE(m);
    cv::Mat expected = cv::Mat::zeros(15, 15, CV_8UC1);
    expected.at<uchar>(7, 7) = 255;
    cv::dilate(expected, expected, t.KERNEL_3, {-1, -1}, 2);
    EXPECT_EQ(cv::countNonZero(*m != expected), 0);
    // 13 = 1 + 4 + 8 pixels, at distances 0, 1 and 2 from the seed.
    EXPECT_EQ(cv::countNonZero(*m), 13);  // a diamond of radius 2
}

TEST_F(TrackerMasks, AdaptiveMaskWindows) {
    struct Case {
        const char* what;
        double h_mean, s_mean, v_mean, h_std, s_std, v_std;
        std::vector<cv::Vec3b> in, out;
    };
    // The cases fit a hue tolerance of 2.2 × h_std held to 10..22, with S and V from mean − 2.2 ×
    // std up to 255 and floors of 50 and 40. h_std 5 gives 11, 0 gives 10, and 12 and 100 give 22.
    // S 200 − 44 = 156; S 60 − 22 = 38 rises to 50; V 45 − 22 = 23 rises to 40. Near 0 the window
    // wraps: 5 ± 10 keeps 0..15 and 175..179. 175.9 is taken as 175, so 165..185 keeps 165..179
    // and 0..5.
    const Case cases[] = {
        {"default model: hue 38..82, s and v 156..255",
         60,
         200,
         200,
         12,
         20,
         20,
         {{38, 156, 156}, {82, 255, 255}, {60, 200, 200}},
         {{37, 200, 200}, {83, 200, 200}, {60, 155, 200}, {60, 200, 155}}},
        {"h_std 0: tolerance 10",
         60,
         200,
         200,
         0,
         20,
         20,
         {{50, 200, 200}, {70, 200, 200}},
         {{49, 200, 200}, {71, 200, 200}}},
        {"h_std 5: tolerance 11",
         60,
         200,
         200,
         5,
         20,
         20,
         {{49, 200, 200}, {71, 200, 200}},
         {{48, 200, 200}, {72, 200, 200}}},
        {"h_std 100: tolerance 22",
         60,
         200,
         200,
         100,
         20,
         20,
         {{38, 200, 200}, {82, 200, 200}},
         {{37, 200, 200}, {83, 200, 200}}},
        {"saturation floor GREEN_S_MIN", 60, 60, 200, 12, 10, 20, {{60, 50, 200}}, {{60, 49, 200}}},
        {"value floor GREEN_V_MIN", 60, 200, 45, 12, 20, 10, {{60, 200, 40}}, {{60, 200, 39}}},
        {"wrap below 0",
         5,
         200,
         200,
         4,
         20,
         20,
         {{0, 200, 200}, {15, 200, 200}, {175, 200, 200}, {179, 200, 200}},
         {{16, 200, 200}, {174, 200, 200}}},
        {"wrap above 179",
         175.9,
         200,
         200,
         1,
         20,
         20,
         {{165, 200, 200}, {179, 200, 200}, {0, 200, 200}, {5, 200, 200}},
         {{164, 200, 200}, {6, 200, 200}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<cv::Vec3b> all = c.in;
        all.insert(all.end(), c.out.begin(), c.out.end());
        // build_adaptive_mask takes only the HSV image, then the three means and the three
        // deviations.
        const cv::Mat mask = t.build_adaptive_mask(hsv_blocks(all), c.h_mean, c.s_mean, c.v_mean,
                                                   c.h_std, c.s_std, c.v_std);
        ASSERT_EQ(mask.type(), CV_8UC1);
        // The in blocks come first and the out blocks after them, so the expected centres are a
        // run of true followed by a run of false.
        std::vector<bool> expected(c.in.size(), true);
        expected.insert(expected.end(), c.out.size(), false);
        EXPECT_EQ(block_centres(mask), expected);
    }
}

TEST_F(TrackerMasks, AdaptiveMaskHasNoDominanceOrSkinTestAndIsOpened) {
    cv::Mat hsv(20, 20, CV_8UC3, cv::Scalar::all(0));
    hsv(cv::Rect(8, 8, 4, 4)).setTo(cv::Scalar(60, 200, 200));
    // The 4x4 block lies inside the window, so only the opening can have removed it.
    EXPECT_EQ(cv::countNonZero(t.build_adaptive_mask(hsv, 60, 200, 200, 12, 20, 20)), 0);
}

namespace {

// The masks as single whole-image OpenCV calls, for comparison with the strip-wise builders.
cv::Mat reference_green(const Tracker& t, const cv::Mat& bgr, const cv::Mat& hsv, int s_min,
                        int v_min, int g, int extra, const cv::Mat& k, int open, int close) {
    cv::Mat range, planes[3], m, thr, dom, ycc, skin, mask;
    // Hue runs from cfg.GREEN_H_LO to GREEN_H_HI, S from s_min and V from v_min, each up to 255.
    cv::inRange(hsv, cv::Scalar(t.cfg.GREEN_H_LO, s_min, v_min),
                cv::Scalar(t.cfg.GREEN_H_HI, 255, 255), range);
    cv::split(bgr, planes);
    cv::max(planes[0], planes[2], m);
    // cv::add on 8-bit planes saturates, so max(B, R) + g stops at 255 and a G of 255 is never
    // strictly greater; a negative g lowers the threshold.
    cv::add(m, cv::Scalar(g), thr);
    cv::compare(planes[1], thr, dom, cv::CMP_GT);
    cv::cvtColor(bgr, ycc, cv::COLOR_BGR2YCrCb);
    cv::inRange(ycc, t.SKIN_LOWER, t.SKIN_UPPER, skin);
    cv::bitwise_and(range, dom, mask);
    // Skin pixels are dropped by masking with the inverted YCrCb box.
    cv::bitwise_and(mask, ~skin, mask);
    // Morphology runs as opening, then closing, then extra dilation, each with the same kernel k;
    // a count of 0 skips that step.
    if (open > 0)
        cv::morphologyEx(mask, mask, cv::MORPH_OPEN, k, {-1, -1}, open);
    if (close > 0)
        cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, k, {-1, -1}, close);
    if (extra > 0)
        cv::dilate(mask, mask, k, {-1, -1}, extra);
    return mask;
}

// A noisy frame with green blobs of many sizes, some touching the borders.
cv::Mat random_scene(cv::RNG& rng, cv::Size size) {
    cv::Mat img(size, CV_8UC3);
    // The noise is uniform over 0..255 and blurred so that neighbours correlate. The 40 disc
    // centres may lie up to 20 pixels outside the frame, so some discs are cut by an edge. Each
    // disc has G in 120..255 and B and R below 90.
    rng.fill(img, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::GaussianBlur(img, img, {7, 7}, 0);
    for (int i = 0; i < 40; ++i) {
        const cv::Point c(rng.uniform(-20, size.width + 20), rng.uniform(-20, size.height + 20));
        cv::circle(img, c, rng.uniform(1, 40),
                   cv::Scalar(rng.uniform(0, 90), rng.uniform(120, 256), rng.uniform(0, 90)),
                   cv::FILLED);
    }
    cv::Mat noise(size, CV_8UC3);
    rng.fill(noise, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(40));
    // The added 0..39 noise saturates at 255 in 8-bit arithmetic and breaks up the discs' flat
    // colour.
    return img + noise;
}

}  // namespace

TEST_F(TrackerMasks, StripWiseMasksEqualWholeImageOperations) {
    // The fixed seed makes the three scenes the same on every run.
    cv::RNG rng(11);
    struct Case {
        int s_min, v_min, g, extra, open, close;
        bool k3;
    };
    const Case cases[] = {
        {50, 40, 10, 0, 1, 1, false}, {40, 35, 5, 1, 1, 1, false}, {35, 30, 5, 2, 0, 1, true},
        {40, 35, 5, 0, 2, 2, false},  {50, 40, -3, 3, 1, 0, true},
    };
    for (cv::Size size : {cv::Size(900, 720), cv::Size(161, 97), cv::Size(640, 17)}) {
        const cv::Mat bgr = random_scene(rng, size);
        cv::Mat hsv;
        cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
        for (const auto& c : cases) {
            SCOPED_TRACE(cv::format("%dx%d s%d v%d g%d extra%d open%d close%d k%d", size.width,
                                    size.height, c.s_min, c.v_min, c.g, c.extra, c.open, c.close,
                                    c.k3 ? 3 : 5));
            const cv::Mat& k = c.k3 ? t.KERNEL_3 : t.KERNEL_5;
            const auto mask =
                t.make_green_mask(bgr, hsv, c.s_min, c.v_min, c.g, c.extra, k, c.open, c.close);
            ASSERT_TRUE(mask);
            const cv::Mat expected =
                reference_green(t, bgr, hsv, c.s_min, c.v_min, c.g, c.extra, k, c.open, c.close);
            // The reference must have some set pixels, or two empty masks would match without
            // testing anything.
            EXPECT_GT(cv::countNonZero(expected), 0);
            // NORM_INF of the difference is the largest per-pixel gap, so 0 means the masks are
            // identical.
            EXPECT_EQ(cv::norm(*mask, expected, cv::NORM_INF), 0.0);
        }
        // The adaptive mask, with and without a wrapping hue window.
        for (double h_mean : {60.0, 4.0, 176.0}) {
            SCOPED_TRACE(h_mean);
            cv::Mat expected, wrapped;
            // With h_std 12 the hue tolerance is 22, and S and V start at 156. Centre 60 gives
            // 38..82. Centre 4 gives −18..26, that is 0..26 plus 162..179. Centre 176 gives
            // 154..198, that is 154..179 plus 0..18.
            const int hc = static_cast<int>(h_mean);
            if (hc == 60) {
                cv::inRange(hsv, cv::Scalar(38, 156, 156), cv::Scalar(82, 255, 255), expected);
            } else if (hc == 4) {  // tolerance 22 reaches below 0
                cv::inRange(hsv, cv::Scalar(0, 156, 156), cv::Scalar(26, 255, 255), expected);
                cv::inRange(hsv, cv::Scalar(162, 156, 156), cv::Scalar(179, 255, 255), wrapped);
                expected |= wrapped;
            } else {  // ... and above 179
                cv::inRange(hsv, cv::Scalar(154, 156, 156), cv::Scalar(179, 255, 255), expected);
                cv::inRange(hsv, cv::Scalar(0, 156, 156), cv::Scalar(18, 255, 255), wrapped);
                expected |= wrapped;
            }
            // One 5x5 opening then one closing matches build_adaptive_mask's morphology.
            cv::morphologyEx(expected, expected, cv::MORPH_OPEN, t.KERNEL_5);
            cv::morphologyEx(expected, expected, cv::MORPH_CLOSE, t.KERNEL_5);
            const cv::Mat mask = t.build_adaptive_mask(hsv, h_mean, 200, 200, 12, 20, 20);
            EXPECT_EQ(cv::norm(mask, expected, cv::NORM_INF), 0.0);
        }
    }
}

namespace {

// A grey frame with marker-green discs at `discs` (x, y, radius); the rest of the mask is empty.
cv::Mat sparse_scene(cv::Size size, const std::vector<cv::Vec3i>& discs) {
    // Grey 128 has zero saturation, below both s_min 35 and the adaptive floor of 156, so only the
    // discs can enter either mask.
    cv::Mat img(size, CV_8UC3, cv::Scalar::all(128));
    for (const auto& d : discs)
        cv::circle(img, {d[0], d[1]}, d[2], cv::Scalar(30, 200, 40), cv::FILLED);
    return img;
}

}  // namespace

// Mostly empty masks: only the rows around the marker are filtered, and the passes after the
// first look only at the rows the previous one left non-zero.
TEST_F(TrackerMasks, SparseMasksEqualWholeImageOperations) {
    const cv::Size size(900, 720);
    struct Layout {
        const char* name;
        std::vector<cv::Vec3i> discs;
    };
    // The discs touch the top edge, the bottom edge and the first and last rows, or sit far apart,
    // or form a radius-1 speck. The masks are therefore empty, single, split across distant rows,
    // or hold something the opening removes.
    const Layout layouts[] = {
        {"empty", {}},
        {"one disc", {{450, 300, 25}}},
        {"cut by the top edge", {{100, 2, 12}}},
        {"cut by the bottom edge", {{800, 718, 12}}},
        {"two far apart", {{100, 40, 20}, {700, 650, 20}}},
        {"a speck the opening removes", {{450, 360, 1}}},
        {"a speck and a disc", {{30, 30, 1}, {450, 500, 25}}},
        {"first and last row", {{0, 0, 3}, {899, 719, 3}}},
    };
    struct Case {
        int extra, open, close;
        bool k3;
    };
    const Case cases[] = {{0, 1, 1, false}, {1, 1, 1, false}, {2, 0, 1, true}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const cv::Mat bgr = sparse_scene(size, layout.discs);
        cv::Mat hsv;
        cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
        for (const auto& c : cases) {
            SCOPED_TRACE(cv::format("extra%d open%d close%d", c.extra, c.open, c.close));
            const cv::Mat& k = c.k3 ? t.KERNEL_3 : t.KERNEL_5;
            // Every case uses s_min 35, v_min 30 and gdom 5, the same values handed to
            // reference_green.
            const auto mask = t.make_green_mask(bgr, hsv, 35, 30, 5, c.extra, k, c.open, c.close);
            ASSERT_TRUE(mask);
            const cv::Mat expected =
                reference_green(t, bgr, hsv, 35, 30, 5, c.extra, k, c.open, c.close);
            EXPECT_EQ(cv::norm(*mask, expected, cv::NORM_INF), 0.0);
        }
        cv::Mat expected;
        // The model is the same as above: hue 60 with deviation 12 gives 38..82, and S and V start
        // at 156.
        cv::inRange(hsv, cv::Scalar(38, 156, 156), cv::Scalar(82, 255, 255), expected);
        cv::morphologyEx(expected, expected, cv::MORPH_OPEN, t.KERNEL_5);
        cv::morphologyEx(expected, expected, cv::MORPH_CLOSE, t.KERNEL_5);
        const cv::Mat mask = t.build_adaptive_mask(hsv, 60, 200, 200, 12, 20, 20);
        EXPECT_EQ(cv::norm(mask, expected, cv::NORM_INF), 0.0);
    }
}

// Every one of the 2^24 BGR colours that the adaptive range keeps passes the prefilter, and
// the prefilter's sixteen-at-a-time path agrees with its one-at-a-time path. One thread only:
// not a suite for the ThreadSanitizer run.
using AdaptivePrefilter = TrackerMasks;
TEST_F(AdaptivePrefilter, LetsEveryColourOfTheAdaptiveRangeThrough) {
    // 4096 × 4096 = 2^24 pixels. Pixel c = y × 4096 + x takes B from bits 0..7, G from 8..15 and R
    // from 16..23, so every BGR triple appears exactly once.
    cv::Mat all(4096, 4096, CV_8UC3);
    for (int y = 0; y < all.rows; ++y) {
        auto* p = all.ptr<cv::Vec3b>(y);
        for (int x = 0; x < all.cols; ++x) {
            const int c = y * all.cols + x;
            p[x] = cv::Vec3b(c & 255, (c >> 8) & 255, (c >> 16) & 255);
        }
    }
    cv::Mat hsv;
    cv::cvtColor(all, hsv, cv::COLOR_BGR2HSV);
    struct Case {
        double h_mean, s_mean, v_mean, h_std;
        bool green_max;
    };
    const Case cases[] = {
        {60, 200, 200, 12, true},    // the model in use: hue 38..82, S and V from 156
        {60, 60, 60, 12, true},      // floors of the configuration: S from 50, V from 40
        {41, 200, 120, 4.5, true},   // hue 31..51: the sector's edge
        {40, 200, 200, 4.5, false},  // hue 30..50 reaches the red branch
        {88, 200, 200, 4.5, false},  // hue 78..98 reaches the blue branch
        {4, 200, 200, 12, false},    // wrapped around 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(cv::format("h %g s %g v %g", c.h_mean, c.s_mean, c.v_mean));
        // Every case builds the range with saturation and value deviations of 20.
        const auto range = t._adaptive_range(c.h_mean, c.s_mean, c.v_mean, c.h_std, 20, 20);
        const auto f = Tracker::_prefilter_for(range);
        EXPECT_EQ(f.green_max, c.green_max);
        cv::Mat kept(all.size(), CV_8UC1);
        // kept receives the adaptive window's verdict for every pixel, and the prefilter is then
        // checked against it.
        Tracker::_adaptive_rows(hsv, range, kept);
        int missed = 0, disagree = 0, kept_n = 0;
        for (int y = 0; y < all.rows; ++y) {
            const uchar* row = all.ptr(y);
            const uchar* k = kept.ptr(y);
            // Rows are walked in groups of 16; 4096 is a multiple of 16, so no group runs past the
            // end of a row.
            for (int x = 0; x < all.cols; x += 16) {
                bool any = false;
                for (int i = x; i < x + 16; ++i) {
                    const bool pass = Tracker::_may_pass(row + 3 * i, 1, f);
                    // missed counts kept pixels that the one-pixel prefilter rejects. The
                    // prefilter may pass extra colours but must drop none that the window keeps.
                    missed += k[i] != 0 && !pass;
                    kept_n += k[i] != 0;
                    any = any || pass;
                }
                // With count 16, _may_pass must answer yes exactly when at least one of the
                // sixteen single-pixel checks does.
                disagree += Tracker::_may_pass(row + 3 * x, 16, f) != any;
            }
        }
        EXPECT_EQ(missed, 0);
        EXPECT_EQ(disagree, 0);
        // A non-empty window ensures the two zero counts above are not met trivially.
        EXPECT_GT(kept_n, 0);
    }
}
