/*
 * These tests draw the HUD with draw_hud and check exact pixels. The HUD is a vertical bar near
 * the right edge, whose yellow fill grows up or down from the centre row in proportion to the move
 * over the clamp above a grey track, plus a status dot and word at the bottom left. hud() draws on
 * a fresh black frame, so any non-black pixel belongs to the HUD, and fill_rows finds the yellow
 * span in one column. The last test checks that drawing with RGB channel order matches drawing in
 * BGR and then converting.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "kelvora/workers/hud.h"

using kelvora::workers::draw_hud;

namespace {

// Colours in BGR order: yellow is (0, 255, 255), red is (0, 0, 255).
const cv::Vec3b kYellow(0, 255, 255), kGrey(80, 80, 80), kBlack(0, 0, 0);
const cv::Vec3b kGreen(0, 255, 0), kRed(0, 0, 255), kWhite(255, 255, 255);

// Defaults to a 1280x720 black frame with "tracking" status and a clamp of 1.5.
cv::Mat hud(double pos_move, const std::string& status = "tracking",
            std::optional<double> clamp = 1.5, cv::Size size = {1280, 720}) {
    cv::Mat f(size, CV_8UC3, cv::Scalar::all(0));
    draw_hud(f, pos_move, status, clamp);
    return f;
}

// First and last row of the yellow fill in column x.
std::pair<int, int> fill_rows(const cv::Mat& f, int x) {
    // Both values stay -1 when the column holds no yellow pixel.
    int first = -1, last = -1;
    for (int y = 0; y < f.rows; ++y)
        if (f.at<cv::Vec3b>(y, x) == kYellow) {
            if (first < 0)
                first = y;
            last = y;
        }
    return {first, last};
}

}  // namespace

// On a 720-row frame the centre row is 360 and a move equal to the clamp spans 120 rows. For
// example 0.74875 / 1.5 × 120 = 59.9, which is cut to 59, so the top row is 301. Columns 1244 to
// 1256 are filled and 1243 and 1257 are not, which makes the fill 13 columns wide.
TEST(Hud, BarFillFollowsTheMoveValue) {
    const struct {
        double pos_move;
        std::optional<double> clamp;
        int top, bottom;
    } cases[] = {
        {1.5, 1.5, 240, 360},                                 // + clamp: up to cy_mid - 120
        {-1.5, 1.5, 360, 480},                                // - clamp: down to cy_mid + 120
        {0.0, 1.5, 360, 360},                                 // one yellow row on the centre line
        {0.74875, 1.5, 301, 360},                             // 59.9 is cut to 59
        {-0.74875, 1.5, 360, 419},     {0.5, 0.0, 300, 360},  // a clamp of 0 scales as 1.0
        {0.5, std::nullopt, 300, 360},
    };
    for (const auto& c : cases) {
        const cv::Mat f = hud(c.pos_move, "tracking", c.clamp);
        EXPECT_EQ(fill_rows(f, 1244), std::make_pair(c.top, c.bottom)) << c.pos_move;
        EXPECT_EQ(fill_rows(f, 1256), std::make_pair(c.top, c.bottom)) << c.pos_move;
        EXPECT_EQ(fill_rows(f, 1243), std::make_pair(-1, -1)) << c.pos_move;
        EXPECT_EQ(fill_rows(f, 1257), std::make_pair(-1, -1)) << c.pos_move;
    }
}

// Column 1250 is grey from at least row 232 to row 488 and black at rows 225 and 495. With a move
// of 0 the fill is only row 360.
TEST(Hud, GreyTrackRunsAlongTheRightEdgeUnderTheFill) {
    const cv::Mat f = hud(0.0);
    for (int y : {232, 300, 359, 361, 420, 488})
        EXPECT_EQ(f.at<cv::Vec3b>(y, 1250), kGrey) << y;
    for (int y : {225, 495})
        EXPECT_EQ(f.at<cv::Vec3b>(y, 1250), kBlack) << y;
    EXPECT_EQ(f.at<cv::Vec3b>(360, 1250), kYellow);  // the fill is drawn over the track
    // Column 1244 is inside the fill but outside the track, so it stays black where there is no
    // fill.
    EXPECT_EQ(f.at<cv::Vec3b>(300, 1244), kBlack);
}

// "tracking" gets a green dot and "Tracking"; the other three statuses all get red and
// "Searching".
TEST(Hud, StatusDotAndWord) {
    int baseline = 0;
    for (const char* status : {"tracking", "init", "searching", "reacquiring"}) {
        const bool tracking = std::string(status) == "tracking";
        const std::string word = tracking ? "Tracking" : "Searching";
        const int th = cv::getTextSize(word, cv::FONT_HERSHEY_SIMPLEX, 0.7, 2, &baseline).height;
        const cv::Mat f = hud(0.0, status);
        // The dot is centred half a text height above the baseline at row 704. It covers x = 12
        // and x = 19 but not x = 21, which bounds its right edge.
        EXPECT_EQ(f.at<cv::Vec3b>(704 - th / 2, 12), tracking ? kGreen : kRed) << status;
        EXPECT_EQ(f.at<cv::Vec3b>(704 - th / 2, 12 + 7), tracking ? kGreen : kRed) << status;
        EXPECT_EQ(f.at<cv::Vec3b>(704 - th / 2, 12 + 9), kBlack) << status;

        // The word is white on the baseline at x = 32, and is the expected one.
        cv::Mat expect(f.size(), f.type(), cv::Scalar::all(0));
        cv::putText(expect, word, {32, 704}, cv::FONT_HERSHEY_SIMPLEX, 0.7, {255, 255, 255}, 2,
                    cv::LINE_AA);
        const cv::Rect text_area(30, 680, 200, 40);
        EXPECT_EQ(cv::norm(f(text_area), expect(text_area), cv::NORM_INF), 0.0) << status;
        // Rules out a match where both areas are blank.
        EXPECT_GT(cv::countNonZero(f(text_area).reshape(1)), 0);
    }
}

// Pixels away from the HUD keep the (10, 20, 30) background. 0.3 / 1.5 × 120 = 24, so the fill
// spans rows 336 to 360 and row 340 is yellow.
TEST(Hud, DrawsOnlyItsOwnElements) {
    cv::Mat f(720, 1280, CV_8UC3, cv::Scalar(10, 20, 30));
    draw_hud(f, 0.3, "tracking", 1.5);
    EXPECT_EQ(f.at<cv::Vec3b>(360, 640), cv::Vec3b(10, 20, 30));
    EXPECT_EQ(f.at<cv::Vec3b>(10, 10), cv::Vec3b(10, 20, 30));
    EXPECT_EQ(f.at<cv::Vec3b>(340, 1250), kYellow);
}

// On a 320x240 frame the centre row is 120 and a full downward fill would reach row 240, so it is
// cut at 239. Column 284 is 36 from the right edge, as 1244 is at 1280 wide. Row 0 at x = 290 is
// grey, so the track runs past the top edge and is clipped.
TEST(Hud, FrameSmallerThanTheTrackIsClipped) {
    const cv::Mat f = hud(-1.5, "searching", 1.5, {320, 240});
    EXPECT_EQ(fill_rows(f, 284), std::make_pair(120, 239));
    EXPECT_EQ(f.at<cv::Vec3b>(0, 290), kGrey);
}

// The worker draws the HUD straight on the window's RGB image: the pixels must be those of
// the HUD drawn in BGR order and then converted, antialiased text over a busy picture included.
TEST(Hud, DrawnInRgbOrderEqualsDrawnInBgrAndConverted) {
    // A fixed seed makes the random picture the same on every run. The sizes include 64x48,
    // smaller than the HUD's own parts, and a move of -2.0 lies beyond the clamp.
    cv::RNG rng(5);
    for (cv::Size size : {cv::Size(1280, 720), cv::Size(320, 240), cv::Size(64, 48)}) {
        cv::Mat picture(size, CV_8UC3);
        rng.fill(picture, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
        for (const char* status : {"tracking", "searching"}) {
            for (double move : {-2.0, -0.3, 0.0, 0.74875, 1.5}) {
                SCOPED_TRACE(cv::format("%dx%d %s %g", size.width, size.height, status, move));
                cv::Mat bgr = picture.clone();
                draw_hud(bgr, move, status, 1.5);
                cv::Mat expected;
                cv::cvtColor(bgr, expected, cv::COLOR_BGR2RGB);
                cv::Mat rgb;
                cv::cvtColor(picture, rgb, cv::COLOR_BGR2RGB);
                draw_hud(rgb, move, status, 1.5, kelvora::workers::ChannelOrder::rgb);
                EXPECT_EQ(cv::norm(rgb, expected, cv::NORM_INF), 0.0);
            }
        }
    }
}
