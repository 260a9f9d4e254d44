/*
 * Checks how the tracker picks one blob from a binary mask. Contours are filtered by an area
 * window and a minimum radius, then ranked. With verbose on, each call logs a 'candidates' line
 * followed by either 'candidate-picked' or 'no-candidate-passed' with reject counts. The area
 * window comes from the frame size and the relaxation level, which grows with lost_frames, and it
 * can be lowered by last_radius. A second entry point searches a cropped window mask plus its
 * offset and must behave exactly like the full-frame one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "kelvora/core/tracker.h"
#include "support/log_capture.h"
#include "support/tracker_fixture.h"

using namespace kelvora::core;
using kelvora::testing::LogCapture;
using Lines = std::vector<std::string>;

namespace {

// Each test starts from a 640x480 brownish frame and an all-zero mask of the same size. SetUp
// turns verbose on so the selection lines are emitted, and take() returns and clears them so each
// check sees only its own lines.
class TrackerSelect : public kelvora::testing::TrackerTest {
  protected:
    LogCapture logs;
    cv::Mat frame{480, 640, CV_8UC3, cv::Scalar(90, 80, 110)};
    cv::Mat mask = cv::Mat::zeros(480, 640, CV_8UC1);

    void SetUp() override { t.set_verbose(true); }
    Lines take() {
        Lines out = logs.messages("kelvora.core.tracker.Tracker");
        logs.clear();
        return out;
    }
};

}  // namespace

// With no mask at all, the call returns before anything is logged, unlike the empty mask below.
TEST_F(TrackerSelect, MissingMaskGivesNoneSilently) {
    EXPECT_FALSE(t._select_best_from_mask(std::nullopt, frame, std::nullopt, 0, 0));
    EXPECT_TRUE(take().empty());
}

// With 640 × 480 = 307200 pixels, min_area is 0.0002 × 307200 = 61.44 at relax 0 and max_area is
// 0.3 × 307200 = 92160. At relax 3 the floor becomes the absolute 20 px.
TEST_F(TrackerSelect, EmptyMaskReportsTheAreaWindowAndZeroRejects) {
    EXPECT_FALSE(t._select_best_from_mask(mask, frame, std::nullopt, 0, 0));
    // lost_frames sets the relaxation level; the sixth argument is what the log shows as
    // allow_tiny.
    t.lost_frames = 3;
    EXPECT_FALSE(t._select_best_from_mask(mask, frame, std::nullopt, 0, 0, true));
    t.lost_frames = 31;  // beyond RELAX_STEPS: the same window as relax 3
    EXPECT_FALSE(t._select_best_from_mask(mask, frame, std::nullopt, 0, 0));
    t.lost_frames = 0;
    t.last_radius = 20;  // exp_area = pi * 400 * 0.04 = 50.27 < 61.44
    EXPECT_FALSE(t._select_best_from_mask(mask, frame, std::nullopt, 0, 0));
    EXPECT_EQ(take(), (Lines{
                          "candidates n=0 min_area=61.4 max_area=92160.0 relax=0 allow_tiny=False",
                          "no-candidate-passed rej_small=0 rej_big=0 rej_radius=0",
                          "candidates n=0 min_area=20 max_area=92160.0 relax=3 allow_tiny=True",
                          "no-candidate-passed rej_small=0 rej_big=0 rej_radius=0",
                          "candidates n=0 min_area=20 max_area=92160.0 relax=3 allow_tiny=False",
                          "no-candidate-passed rej_small=0 rej_big=0 rej_radius=0",
                          "candidates n=0 min_area=50.3 max_area=92160.0 relax=0 allow_tiny=False",
                          "no-candidate-passed rej_small=0 rej_big=0 rej_radius=0",
                      }));
}

// All four contours fail on area. A single pixel and a one-pixel-wide line have zero contour area,
// and the 5x5 square's contour area of 4 × 4 = 16 is under 20. The large block exceeds 92160.
TEST_F(TrackerSelect, RejectCounters) {
    t.lost_frames = 3;                            // min_area 20
    mask.at<uchar>(10, 10) = 255;                 // contour area 0
    mask(cv::Rect(30, 10, 12, 1)).setTo(255);     // one pixel wide: area 0
    mask(cv::Rect(60, 10, 5, 5)).setTo(255);      // 25 pixels, contour area 16
    mask(cv::Rect(0, 100, 600, 300)).setTo(255);  // area 599 x 299 > 92160
    EXPECT_FALSE(t._select_best_from_mask(mask, frame, std::nullopt, 0, 0));
    EXPECT_EQ(take(), (Lines{"candidates n=4 min_area=20 max_area=92160.0 relax=3 allow_tiny=False",
                             "no-candidate-passed rej_small=3 rej_big=1 rej_radius=0"}));

    // Tiny circles: a 3x3 square (area 4, radius 1.41) with the floors lowered.
    cfg.ABS_MIN_AREA_PX = 1;
    cv::Mat small_frame(100, 100, CV_8UC3, cv::Scalar::all(0));
    cv::Mat small_mask = cv::Mat::zeros(100, 100, CV_8UC1);
    small_mask(cv::Rect(50, 50, 3, 3)).setTo(255);
    t.lost_frames = 0;
    // On a 100x100 frame the relative floor is only 2, so the 3x3 square passes on area. It still
    // fails the 3 px minimum radius unless allow_tiny is set. Its centre is column 51.
    EXPECT_FALSE(t._select_best_from_mask(small_mask, small_frame, std::nullopt, 0, 0));
    const auto tiny = t._select_best_from_mask(small_mask, small_frame, std::nullopt, 0, 0, true);
    ASSERT_TRUE(tiny);
    EXPECT_NEAR(tiny->cx, 51.0, 1e-3);
    // take() holds the lines of both calls, so index 1 is the first call's reject line.
    EXPECT_EQ(take()[1], "no-candidate-passed rej_small=0 rej_big=0 rej_radius=1");
}

// The square's contour has corners (100,50)..(119,69), so its area is 19 × 19 = 361, its centre is
// 109.5 and its enclosing radius is 9.5 × √2 ≈ 13.435. d2 is (109.5 − 100.5)² = 81. The log drops
// the fractions of cx, cy and r, and score is 0.0 because no HSV image is passed.
TEST_F(TrackerSelect, PickedLineAndCandidate) {
    mask(cv::Rect(100, 50, 20, 20)).setTo(255);
    const auto best = t._select_best_from_mask(mask, frame, std::nullopt, 100.5, 59.5);
    ASSERT_TRUE(best);
    EXPECT_NEAR(best->cx, 109.5, 1e-4);
    EXPECT_NEAR(best->cy, 59.5, 1e-4);
    EXPECT_NEAR(best->radius, 13.435, 1e-2);
    EXPECT_EQ(best->contour.size(), 4u);
    EXPECT_EQ(take(),
              (Lines{"candidates n=1 min_area=61.4 max_area=92160.0 relax=0 allow_tiny=False",
                     "candidate-picked cx=109 cy=59 r=13 area=361.0 score=0.0 d2=81.0"}));
}

// Without HSV scoring, the 30x30 square (area 841) beats the nearer 20x20 one (area 361). Between
// equal areas the nearer one wins. At 209.5, which is 100 px from both centres, the first contour
// from findContours is kept.
TEST_F(TrackerSelect, RankingWithoutScoringIsAreaThenDistanceThenOrder) {
    mask(cv::Rect(100, 100, 20, 20)).setTo(255);
    mask(cv::Rect(300, 100, 30, 30)).setTo(255);  // larger, farther
    auto best = t._select_best_from_mask(mask, frame, std::nullopt, 110, 110);
    ASSERT_TRUE(best);
    EXPECT_NEAR(best->cx, 314.5, 1e-3);

    mask.setTo(0);
    mask(cv::Rect(100, 100, 20, 20)).setTo(255);
    mask(cv::Rect(300, 100, 20, 20)).setTo(255);
    best = t._select_best_from_mask(mask, frame, std::nullopt, 400, 110);
    EXPECT_NEAR(best->cx, 309.5, 1e-3);
    best = t._select_best_from_mask(mask, frame, std::nullopt, 0, 110);
    EXPECT_NEAR(best->cx, 109.5, 1e-3);

    std::vector<std::vector<cv::Point>> order;
    cv::findContours(mask, order, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    best = t._select_best_from_mask(mask, frame, std::nullopt, 209.5, 110);
    EXPECT_EQ(best->contour, order[0]);
}

// With an HSV image, the pure green square scores 1.0 and beats a larger, nearer dull one; from
// (320, 120), d2 is 210.5² + 10.5² = 44420.5.
TEST_F(TrackerSelect, PurityOutranksAreaAndDistance) {
    cv::Mat hsv;
    frame(cv::Rect(100, 100, 20, 20)).setTo(cv::Scalar(0, 200, 0));      // pure, small
    frame(cv::Rect(300, 100, 40, 40)).setTo(cv::Scalar(120, 160, 120));  // dull, large, near
    cv::cvtColor(frame, hsv, cv::COLOR_BGR2HSV);
    mask(cv::Rect(100, 100, 20, 20)).setTo(255);
    mask(cv::Rect(300, 100, 40, 40)).setTo(255);
    const auto best = t._select_best_from_mask(mask, frame, hsv, 320, 120);
    ASSERT_TRUE(best);
    EXPECT_NEAR(best->cx, 109.5, 1e-3);
    EXPECT_EQ(take()[1], "candidate-picked cx=109 cy=109 r=13 area=361.0 score=1.0 d2=44420.5");
}

TEST_F(TrackerSelect, WindowSearchMatchesTheFullFrameMask) {
    // Random blobs, some cut by the window's border: the window alone, shifted by its offset,
    // must give the same candidate, contour and lines as the window pasted into a zero frame.
    cv::RNG rng(7);
    const cv::Rect window(150, 90, 300, 260);
    cv::Mat hsv;
    cv::cvtColor(frame, hsv, cv::COLOR_BGR2HSV);
    // Circles can reach 10 px outside the window, so some are cut at its border. The fixed seed
    // keeps the twenty rounds repeatable, allow_tiny alternates every round, and HSV scoring is
    // used every third round.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        cv::Mat sub = cv::Mat::zeros(window.size(), CV_8UC1);
        for (int k = 0; k < 6; ++k)
            cv::circle(sub, {rng.uniform(-10, 310), rng.uniform(-10, 270)}, rng.uniform(2, 30), 255,
                       cv::FILLED);
        cv::Mat full = cv::Mat::zeros(frame.size(), CV_8UC1);
        sub.copyTo(full(window));
        const double px = rng.uniform(0, 640);
        const double py = rng.uniform(0, 480);
        const bool tiny = round % 2 == 0;
        const auto scoring = round % 3 == 0 ? std::optional<cv::Mat>(hsv) : std::nullopt;
        const auto a = t._select_best_from_mask(full, frame, scoring, px, py, tiny);
        const Lines la = take();
        const auto b = t._select_best_in_window(sub, window.tl(), frame, scoring, px, py, tiny);
        const Lines lb = take();
        // Equal log lines mean the windowed search also reports the area window of the whole
        // frame.
        EXPECT_EQ(la, lb);
        ASSERT_EQ(a.has_value(), b.has_value());
        if (a) {
            EXPECT_EQ(a->cx, b->cx);
            EXPECT_EQ(a->cy, b->cy);
            EXPECT_EQ(a->radius, b->radius);
            EXPECT_EQ(a->contour, b->contour);
        }
    }
    // An empty window mask is a window without pixels, not a missing mask.
    EXPECT_FALSE(t._select_best_in_window(cv::Mat(), window.tl(), frame, std::nullopt, 0, 0));
    // The two lines are the candidates line and the no-candidate-passed line.
    EXPECT_EQ(take().size(), 2u);
}
