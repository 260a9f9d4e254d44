/*
 * Drives the tracker frame by frame on synthetic scenes and checks its search, lock, miss and
 * reacquire behaviour through its public state, its drawn display and the "LEVEL message" lines it
 * logs. The fixture owns one Tracker wired to a fake clock. Its step() advances a shared time by
 * 1/60 s and sets the clock's wall time to that value before each call, so time-based throttling
 * inside the tracker sees the same instant as the frame timestamp. take() drains the captured log,
 * so each expectation covers only the lines since the previous call. Later tests call the
 * tracker's internal stages directly: one compares the combined locked step against a plain
 * reference sequence, and the last checks that the pool size changes no result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kelvora/core/tracker.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/synthetic.h"

using namespace kelvora::core;
using namespace kelvora::testing;
using Lines = std::vector<std::string>;

namespace {

// take() keeps only lines from this logger, and this exact text is what it searches for between
// the level and the message.
constexpr const char* kLogger = "kelvora.core.tracker.Tracker";
// Start time in epoch seconds. With a base this large, the difference between successive
// timestamps is not exactly 1/60 in double precision, which UpdateOnDetections allows for.
constexpr double kT0 = 1.7e9;

class TrackerStep : public ::testing::Test {
  protected:
    // OpenCV as the program runs it: its own threading off.
    static void SetUpTestSuite() { tracker_module_startup(); }

    // Members are constructed in declaration order, so cfg, axis, meter and clock must stay above
    // t, which is built from them.
    TrackerConfig cfg;
    AxisMeter axis;
    MoveMeter meter;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(kT0);
    Tracker t{cfg, axis, meter, clock};
    LogCapture logs;
    // Time of the latest step; tests add whole seconds to it directly to get past the tracker's
    // dwell before the next step.
    double now = kT0;

    // A camera frame whose mirrored image shows the disc at `seen` (none: no disc).
    static cv::Mat frame_with_disc(std::optional<cv::Point2d> seen, double radius = 25,
                                   cv::Size size = {1280, 720}, double brightness = 1.0) {
        SceneOptions o;
        o.size = size;
        o.radius = radius;
        o.brightness = brightness;
        // An occluded scene has no disc, so the centre is left at its default.
        o.occluded = !seen;
        if (seen)
            o.centre = mirrored(*seen, size);  // mirroring is its own inverse
        return make_scene(o);
    }

    TrackResult step(const cv::Mat& frame) {
        // One 60 fps frame later, with the fake wall clock kept equal to the timestamp handed to
        // step().
        now += 1.0 / 60;
        clock->set_wall(now);
        return t.step(frame, now);
    }

    // "LEVEL message" of the tracker's lines since the last call.
    Lines take() {
        Lines out;
        for (const auto& l : logs.lines()) {
            // The needle is a space, the logger name, a colon and a space; its length is the
            // name's length plus 3, which the substring below skips to reach the message.
            const auto pos = l.find(std::string(" ") + kLogger + ": ");
            if (pos == std::string::npos)
                continue;
            // For example, "DEBUG <logger>: roi-expanded ..." becomes "DEBUG roi-expanded ...":
            // the level prefix and the message are joined by one space.
            out.push_back(l.substr(0, pos) + " " + l.substr(pos + std::string(kLogger).size() + 3));
        }
        // Clearing the capture makes the next call return only lines logged after this one.
        logs.clear();
        return out;
    }
};

// The two DEBUG lines a selection logs when no candidate passes: its candidate summary, then zero
// rejection counts. Each empty search step below logs this pair twice.
Lines empty_selection(const std::string& candidates) {
    return {"DEBUG " + candidates, "DEBUG no-candidate-passed rej_small=0 rej_big=0 rej_radius=0"};
}

Lines concat(std::initializer_list<Lines> parts) {
    Lines out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

TEST_F(TrackerStep, SearchSequenceWithoutAMarker) {
    t.set_verbose(true);
    const cv::Mat empty = frame_with_disc(std::nullopt);
    const std::string tail = " max_area=276480.0";

    // There is no detection yet, so the window centres on the 1280x720 frame centre: (640-160,
    // 360-160) with side 2*160 gives (480, 200, 320, 320).
    step(empty);  // first call: centre prediction, base 160
    EXPECT_EQ(t.search_roi, cv::Rect(480, 200, 320, 320));
    EXPECT_EQ(t.status, "searching");
    EXPECT_EQ(
        take(),
        concat(
            {{"INFO status=searching reason=roi",
              "DEBUG roi-expanded roi=(480, 200, 320, 320) base=160",
              "DEBUG mask-thresholds s_min=50 v_min=40 gdom=10 relax=0"},
             empty_selection("candidates n=0 min_area=184.3" + tail + " relax=0 allow_tiny=True"),
             empty_selection("candidates n=0 min_area=184.3" + tail + " relax=0 allow_tiny=True"),
             {"INFO status=searching reason=no-detection"}}));
    // After a miss with no earlier detection, the filter state stays at the frame centre, 640 by
    // 360.
    EXPECT_EQ(t.kf.statePost.at<float>(0), 640.0f);
    EXPECT_EQ(t.kf.statePost.at<float>(1), 360.0f);

    // Second miss: the window grows to 432 around the same centre, the colour thresholds loosen to
    // relax=1 and the minimum candidate area halves from 184.3 to 92.2.
    step(empty);
    EXPECT_EQ(
        take(),
        concat(
            {{"DEBUG roi-expanded roi=(424, 144, 432, 432) base=160",
              "DEBUG mask-thresholds s_min=40 v_min=35 gdom=5 relax=1"},
             empty_selection("candidates n=0 min_area=92.2" + tail + " relax=1 allow_tiny=True"),
             empty_selection("candidates n=0 min_area=92.2" + tail + " relax=1 allow_tiny=True")}));

    // Third miss: base rises to 216, and the window, 734 wide, is clamped to the frame's 720 rows.
    step(empty);
    EXPECT_EQ(t.search_roi, cv::Rect(273, 0, 734, 720));
    EXPECT_EQ(take()[0], "DEBUG roi-expanded roi=(273, 0, 734, 720) base=216");

    step(empty);  // lost 3: the rescan starts, the window stays
    EXPECT_EQ(t.search_roi, cv::Rect(273, 0, 734, 720));
    EXPECT_EQ(t.status, "searching");
    EXPECT_EQ(
        take(),
        concat(
            {{"DEBUG kick-global-rescan relax=3",
              "DEBUG mask-thresholds s_min=40 v_min=35 gdom=5 relax=3"},
             empty_selection("candidates n=0 min_area=23.0" + tail + " relax=3 allow_tiny=True"),
             empty_selection("candidates n=0 min_area=23.0" + tail + " relax=3 allow_tiny=True")}));

    step(empty);  // lost 4: reacquiring, and the warning once
    EXPECT_EQ(t.status, "reacquiring");
    const Lines fifth = take();
    // Only the first and fourth lines are fixed here; the lines between them are not checked.
    ASSERT_GE(fifth.size(), 4u);
    EXPECT_EQ(fifth[0], "INFO status=reacquiring reason=global-scan relax=3");
    EXPECT_EQ(fifth[3], "WARNING [Reacquiring] Target lost, searching full screen.");
    // A further miss while reacquiring must not log the warning again.
    step(empty);
    for (const auto& l : take())
        EXPECT_EQ(l.rfind("WARNING", 0), std::string::npos) << l;

    // Misses until lost_frames equals MAX_LOST; at that count the window from the third miss is
    // still kept.
    while (t.lost_frames < cfg.MAX_LOST)
        step(empty);
    EXPECT_EQ(t.search_roi, cv::Rect(273, 0, 734, 720));
    step(empty);  // the miss beyond MAX_LOST clears the window, the filter goes to the centre
    // 31 is one past MAX_LOST, so this expectation holds only while the default MAX_LOST is 30.
    EXPECT_EQ(t.lost_frames, 31);
    EXPECT_FALSE(t.search_roi);
    EXPECT_EQ(t.kf.statePost.at<float>(0), 640.0f);
    take();
    // After the reset, expansion starts from base 160 again around the centre: 640-328 and 360-328
    // give the (312, 32) corner of a 656 window. Line [0] of this step is a different message and
    // is not checked.
    const TrackResult r = step(empty);
    EXPECT_EQ(take()[1], "DEBUG roi-expanded roi=(312, 32, 656, 656) base=160");
    EXPECT_EQ(r.speed, 0.0);
    EXPECT_FALSE(r.mask);
    // BGR (255, 0, 0) is blue. With no detection, the display marks the filter position, here the
    // centre at row 360, column 640.
    EXPECT_EQ(r.display.at<cv::Vec3b>(360, 640), cv::Vec3b(255, 0, 0));  // filter dot, centre
}

TEST_F(TrackerStep, FirstLockThenLockedPath) {
    t.set_verbose(true);
    const TrackResult r = step(frame_with_disc(cv::Point2d(700, 300)));
    EXPECT_TRUE(t.visible);
    EXPECT_TRUE(t.calibrated);
    EXPECT_EQ(t.status, "tracking");
    EXPECT_EQ(t.lost_frames, 0);
    ASSERT_EQ(t.trail.size(), 1u);
    EXPECT_NEAR(t.trail[0].x, 700, 1);
    EXPECT_NEAR(t.trail[0].y, 300, 1);
    // last_radius reads 80 for a disc of radius 25, as UpdateOnDetections also shows for small
    // radii.
    EXPECT_EQ(t.last_radius, 80);
    // BGR (0, 255, 0) at the trail point is the green dot drawn for a detection.
    EXPECT_EQ(r.display.at<cv::Vec3b>(t.trail[0]), cv::Vec3b(0, 255, 0));  // centre dot
    Lines lines = take();
    // The calibration message comes second to last, just before the status change.
    EXPECT_EQ(lines.end()[-2], "INFO [Calibrated] Locked on green marker.");
    EXPECT_EQ(lines.back(), "INFO status=tracking");

    // Kept for the next step, which must log this same window as the locked one.
    const cv::Rect window = *t.search_roi;  // 450 px half-size around the disc, clamped
    EXPECT_EQ(window,
              Tracker::clamp_rect(t.trail[0].x - 450, t.trail[0].y - 450, 900, 900, 1280, 720));
    // The disc moves 5 px right and 10 px up and stays inside the window, so the locked path finds
    // it.
    step(frame_with_disc(cv::Point2d(705, 290)));
    lines = take();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "DEBUG roi-locked roi=" + value_text(window) + " lost=0");
    EXPECT_EQ(lines[1], "DEBUG adaptive-mask-ready lost=0");
    // Prefix match only: allow_tiny is False on the locked path, and the rest of the line is not
    // fixed.
    EXPECT_EQ(lines[2].rfind("DEBUG candidates n=1 min_area=184.3 max_area=276480.0 relax=0 "
                             "allow_tiny=False",
                             0),
              0u);
    EXPECT_EQ(lines[3].rfind("DEBUG candidate-picked cx=705 cy=290 r=", 0), 0u) << lines[3];
    EXPECT_NE(lines[3].find(" score=0.0 "), std::string::npos);  // no scoring when locked
    // The calibration message is logged only on the first lock.
    for (const auto& l : lines)
        EXPECT_EQ(l.find("Calibrated"), std::string::npos);
}

TEST_F(TrackerStep, LockedMissFallsBackToTheRescueMask) {
    t.set_verbose(true);
    step(frame_with_disc(cv::Point2d(640, 360)));
    take();
    // Too dark for the adaptive colour model (value 70 < 156), bright enough for the rescue.
    step(frame_with_disc(cv::Point2d(640, 360), 25, {1280, 720}, 0.35));
    const Lines lines = take();
    ASSERT_GE(lines.size(), 5u);
    // Index 3 is the adaptive mask's empty selection. Index 4 shows that the rescue mask ran next
    // and found the disc, so visible stays true.
    EXPECT_EQ(lines[3], "DEBUG no-candidate-passed rej_small=0 rej_big=0 rej_radius=0");
    EXPECT_EQ(lines[4], "DEBUG roi-locked-miss-using-rescue");
    EXPECT_TRUE(t.visible);
}

namespace {

// A tracker locked on a window, as a previous detection leaves it.
struct Locked {
    TrackerConfig cfg;
    AxisMeter axis;
    MoveMeter meter;
    Tracker t;

    Locked(std::shared_ptr<FakeClock> clock, cv::Rect window, cv::Point2f at)
        : t(cfg, axis, meter, std::move(clock)) {
        // Calibrated, with a window and a zero-velocity filter state at `at`, so step() takes the
        // locked path.
        t.calibrated = true;
        t.search_roi = window;
        t.kf.statePost = (cv::Mat_<float>(4, 1) << at.x, at.y, 0.0f, 0.0f);
    }
};

// The locked path as plain whole-image steps: mirror, the window's HSV image, the adaptive
// mask pasted into a zero frame, selection, and the rescue mask only after a miss.
TrackResult plain_locked_step(Tracker& t, const cv::Mat& frame, double now) {
    // Flipped around the vertical axis, as the tracker's step mirrors the camera image.
    cv::Mat mirrored;
    cv::flip(frame, mirrored, 1);
    // Predict once, as a step does, and clamp the prediction into the image so that a filter state
    // outside the frame still gives a valid reference point.
    const cv::Mat pred = t.kf.predict();
    const double px = std::clamp(double(pred.at<float>(0)), 0.0, mirrored.cols - 1.0);
    const double py = std::clamp(double(pred.at<float>(1)), 0.0, mirrored.rows - 1.0);
    // Dereferenced without a check; every use here goes through Locked, which sets the window.
    const cv::Rect roi = *t.search_roi;
    cv::Mat hsv_roi;
    cv::cvtColor(mirrored(roi), hsv_roi, cv::COLOR_BGR2HSV);
    // A whole-frame zero mask with only the window pasted in, so no candidate can come from
    // outside the window.
    cv::Mat mask = cv::Mat::zeros(mirrored.size(), CV_8UC1);
    t.build_adaptive_mask(hsv_roi, 60, 200, 200, 12, 20, 20).copyTo(mask(roi));
    auto best = t._select_best_from_mask(mask, mirrored, std::nullopt, px, py);
    if (!best) {
        // The adaptive result is cleared before the rescue mask is pasted, so the second selection
        // sees the rescue mask alone.
        mask.setTo(0);
        t.make_green_mask(mirrored(roi), hsv_roi, 35, 30, 5, 2, t.KERNEL_3, 0, 1)
            ->copyTo(mask(roi));
        best = t._select_best_from_mask(mask, mirrored, std::nullopt, px, py, true);
    }
    // Hits and misses both go through the same update and draw, which sets visibility, the trail,
    // the window and lost_frames.
    return t._update_and_draw(best, mirrored, now);
}

}  // namespace

// The locked step mirrors, converts and masks in one pass of strips, and makes the rescue mask
// only after a miss: it must find, draw and report what the plain steps do.
TEST_F(TrackerStep, LockedPathEqualsThePlainSteps) {
    struct Case {
        const char* name;
        cv::Rect window;
        std::optional<cv::Point2d> disc;  // where the tracker sees it
        double brightness;
    };
    // The cases cover a disc inside the window, the frame's bottom edge, a disc cut by the
    // window's top or bottom, the rescue path and a miss.
    const Case cases[] = {
        {"disc in a full-height window", {190, 0, 900, 720}, cv::Point2d(640, 360), 1.0},
        {"disc in a small window", {500, 250, 300, 200}, cv::Point2d(620, 330), 1.0},
        {"window on the bottom edge", {0, 600, 400, 120}, cv::Point2d(200, 690), 1.0},
        {"disc cut by the window's top", {500, 250, 300, 200}, cv::Point2d(650, 240), 1.0},
        {"disc cut by the window's bottom", {500, 250, 300, 200}, cv::Point2d(650, 460), 1.0},
        {"dark disc: the rescue finds it", {340, 60, 600, 600}, cv::Point2d(640, 360), 0.35},
        {"no disc", {340, 60, 600, 600}, std::nullopt, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat frame = frame_with_disc(c.disc, 25, {1280, 720}, c.brightness);
        // The filter starts at the window centre; for example, {190, 0, 900, 720} gives (190+450,
        // 0+360) = (640, 360).
        const cv::Point2f at(c.window.x + c.window.width / 2.0f,
                             c.window.y + c.window.height / 2.0f);
        // Two fresh trackers on the shared clock, one per path, so neither sees the other's state.
        Locked stepped(clock, c.window, at);
        Locked plain(clock, c.window, at);
        // A whole second between cases keeps time moving forward on the clock that all cases
        // share.
        now += 1.0;
        clock->set_wall(now);
        const TrackResult r = stepped.t.step(frame, now);
        const TrackResult expected = plain_locked_step(plain.t, frame, now);
        // An infinity norm of zero means every pixel of the two displays is equal.
        EXPECT_EQ(cv::norm(r.display, expected.display, cv::NORM_INF), 0.0);
        EXPECT_EQ(r.pos_norm, expected.pos_norm);
        EXPECT_EQ(r.speed, expected.speed);
        // Visible exactly when the scene has a disc, including the dark disc that only the rescue
        // mask finds.
        EXPECT_EQ(stepped.t.visible, c.disc.has_value());
        EXPECT_EQ(stepped.t.visible, plain.t.visible);
        EXPECT_EQ(stepped.t.search_roi, plain.t.search_roi);
        EXPECT_EQ(stepped.t.trail, plain.t.trail);
        EXPECT_EQ(stepped.t.lost_frames, plain.t.lost_frames);
    }
}

TEST_F(TrackerStep, LockedMissKeepsTheWindowAndRunsNoRescan) {
    t.set_verbose(true);
    step(frame_with_disc(cv::Point2d(640, 360)));
    const cv::Rect window = *t.search_roi;
    take();
    now += 1.0;  // past the dwell: the first miss turns the coarse status
    // Each miss adds one lost frame, keeps the window and reports zero speed; the trail is already
    // empty after the first.
    for (int i = 1; i <= 5; ++i) {
        const TrackResult r = step(frame_with_disc(std::nullopt));
        EXPECT_EQ(r.speed, 0.0);
        EXPECT_EQ(t.lost_frames, i);
        EXPECT_EQ(t.search_roi, window);
        EXPECT_TRUE(t.trail.empty());
    }
    const Lines lines = take();
    // A locked miss never starts the global rescan, even at lost 3, where the search path starts
    // it.
    for (const auto& l : lines)
        EXPECT_EQ(l.find("kick-global-rescan"), std::string::npos) << l;
    // The status change is logged once across all five misses.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "INFO status=searching reason=no-detection"),
              1);
    EXPECT_EQ(t.status, "searching");
}

TEST_F(TrackerStep, MarkerReappearingInACornerAfterALongLossIsFoundAgain) {
    step(frame_with_disc(cv::Point2d(640, 360)));
    // 40 misses is more than MAX_LOST, so the tracker has dropped the lock window before the disc
    // reappears.
    for (int i = 0; i < 40; ++i)
        step(frame_with_disc(std::nullopt));
    ASSERT_GT(t.lost_frames, cfg.MAX_LOST);
    int found_after = -1;
    // Stops at the first step that sees the disc; found_after is that step's index.
    for (int i = 0; i < 5 && found_after < 0; ++i) {
        step(frame_with_disc(cv::Point2d(60, 50)));  // far outside the central window
        if (t.visible)
            found_after = i;
    }
    ASSERT_GE(found_after, 0) << "never found again";
    EXPECT_LE(found_after, 1);  // the rescan re-aims, the next call searches there
    EXPECT_NEAR(t.trail.front().x, 60, 1);
    EXPECT_NEAR(t.trail.front().y, 50, 1);
}

TEST_F(TrackerStep, FrameSizeChangeKeepsTracking) {
    // A disc at (760, 480) in a 1280x720 frame yields a window that reaches past x=640.
    step(frame_with_disc(cv::Point2d(760, 480)));
    ASSERT_TRUE(t.visible);
    ASSERT_GT(t.search_roi->br().x, 640);  // reaches beyond the next, smaller frames
    for (int i = 0; i < 5; ++i) {
        // Smaller 640x480 frames, with the disc moving 1 px right per step.
        const TrackResult r = step(frame_with_disc(cv::Point2d(450 + i, 250), 25, {640, 480}));
        EXPECT_EQ(r.display.size(), cv::Size(640, 480));
        const cv::Rect frame(0, 0, 640, 480);
        // The intersection with the frame equals the window only when the window lies inside the
        // new frame.
        EXPECT_EQ((*t.search_roi & frame), *t.search_roi);
    }
    EXPECT_TRUE(t.visible);
    // trail.front() is the newest point: 450 + 4 from the last step.
    EXPECT_NEAR(t.trail.front().x, 454, 1);
}

TEST_F(TrackerStep, CameraSwitchWhileTrackingReturnsToTracking) {
    for (int i = 0; i < 3; ++i)
        step(frame_with_disc(cv::Point2d(640, 360)));
    ASSERT_EQ(t.status, "tracking");
    const std::size_t old_trail = t.trail.size();
    now += 1.0;  // well past the dwell
    // The reset sets lost_frames past MAX_LOST and status back to searching, without clearing the
    // trail.
    t.reset_for_camera_switch();
    EXPECT_EQ(t.status, "searching");
    EXPECT_EQ(t.lost_frames, cfg.MAX_LOST + 1);
    take();
    step(frame_with_disc(cv::Point2d(400, 300)));
    EXPECT_TRUE(t.visible);
    EXPECT_EQ(t.status, "tracking");
    EXPECT_EQ(t.trail.size(), old_trail + 1);  // the old camera's trail stays
    // The first step after the switch logs the reacquire status and the warning, then locks and
    // returns to tracking.
    EXPECT_EQ(take(), (Lines{"INFO status=reacquiring reason=global-scan relax=3",
                             "WARNING [Reacquiring] Target lost, searching full screen.",
                             "INFO [Calibrated] Locked on green marker.", "INFO status=tracking"}));
}

TEST_F(TrackerStep, UpdateOnDetections) {
    struct Case {
        double radius;
        cv::Rect window;
        int last_radius;
        int drawn_radius;
    };
    // The window side follows the radius: 360 for radius 10, 160 for 2.6 and the whole frame for
    // 100. last_radius reads 80 for both small radii, and the drawn radius is the truncated
    // integer.
    const Case cases[] = {
        {10, {460, 180, 360, 360}, 80, 10},
        {2.6, {560, 280, 160, 160}, 80, 2},
        {100, {0, 0, 1280, 720}, 100, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.radius);
        Tracker u(cfg, axis, meter, clock);
        // The meter is reset in each case so that one case's speed does not carry into the next.
        meter.reset();
        const cv::Mat display(720, 1280, CV_8UC3, cv::Scalar::all(0));
        auto r = u._update_and_draw(MarkerCandidate{640, 360, c.radius, {}}, display, now);
        // Same data pointer: the overlay is drawn into the given image, not into a copy.
        EXPECT_EQ(r.display.data, display.data);  // drawn in place
        EXPECT_EQ(u.search_roi, c.window);
        EXPECT_EQ(u.last_radius, c.last_radius);
        // Five pixels past the drawn radius on the centre row stays black. At the radius itself
        // the circle is red, BGR (0, 0, 255); that is checked only when the circle is wider than 5
        // px.
        EXPECT_EQ(display.at<cv::Vec3b>(360, 640 + c.drawn_radius + 5), cv::Vec3b(0, 0, 0));
        if (c.drawn_radius > 5) {
            EXPECT_EQ(display.at<cv::Vec3b>(360, 640 + c.drawn_radius), cv::Vec3b(0, 0, 255));
        }
        // One diameter per frame at 60 frames per second: 60 diameters/s, smoothed by 0.3.
        const double diameter = std::max(1.0, c.radius * 2);
        // A clone, so this draw leaves the first display untouched; the speed starts from the
        // first update's zero.
        r = u._update_and_draw(MarkerCandidate{640, 360 + diameter, c.radius, {}}, display.clone(),
                               now + 1.0 / 60);
        EXPECT_NEAR(r.speed, 18.0, 1e-3);  // dt from epoch seconds: not exactly 1/60
    }
}

TEST_F(TrackerStep, TrailKeepsThirtyTwoPointsAndMissesHoldThePosition) {
    cv::Mat display(720, 1280, CV_8UC3);
    TrackResult r{};
    // 33 detections, each 10 px right and 5 px up from the last: i=32 lands at (420, 240) and i=1
    // at (110, 395).
    for (int i = 0; i < 33; ++i)
        r = t._update_and_draw(MarkerCandidate{100.0 + 10 * i, 400.0 - 5 * i, 12, {}}, display,
                               now + i / 60.0);
    // The cap of 32 drops the oldest point, i=0 at (100, 400).
    ASSERT_EQ(t.trail.size(), 32u);
    EXPECT_EQ(t.trail.front(), cv::Point(420, 240));
    EXPECT_EQ(t.trail.back(), cv::Point(110, 395));                    // the first point dropped
    EXPECT_EQ(display.at<cv::Vec3b>(397, 105), cv::Vec3b(0, 255, 0));  // a trail segment
    const double held = r.pos_norm;
    EXPECT_GT(held, 0.0);  // moving up the image raises the position

    // Cleared so that take() returns only what the misses log.
    logs.clear();
    clock->set_wall(now + 1);  // past the dwell
    // First miss: speed is zero, the position is held and the trail is cleared.
    r = t._update_and_draw(std::nullopt, display, now + 1);
    EXPECT_EQ(r.speed, 0.0);
    EXPECT_EQ(r.pos_norm, held);
    EXPECT_TRUE(t.trail.empty());
    // A second miss one second later still holds the position and adds no status line.
    r = t._update_and_draw(std::nullopt, display, now + 2);
    EXPECT_EQ(r.pos_norm, held);
    EXPECT_EQ(take(), (Lines{"INFO status=searching reason=no-detection"}));  // "continuing"
                                                                              // is throttled

    t.lost_frames = cfg.MAX_LOST;
    // With lost_frames at MAX_LOST, this miss goes past it. The trailing true keeps the window,
    // while the filter still resets to the centre x of 640.
    t.search_roi = cv::Rect(0, 0, 10, 10);
    t._update_and_draw(std::nullopt, display, now + 3, true);  // a re-aimed window is kept
    EXPECT_EQ(t.search_roi, cv::Rect(0, 0, 10, 10));
    EXPECT_EQ(t.kf.statePost.at<float>(0), 640.0f);
    // Without that flag, the next miss past MAX_LOST clears the window.
    t._update_and_draw(std::nullopt, display, now + 4);
    EXPECT_FALSE(t.search_roi);
}

TEST(TrackerPoolSize, ResultsDoNotDependOnThePool) {
    tracker_module_startup();
    SineSequence seq;
    seq.frames = 160;
    seq.distractors = true;
    seq.hide_from = 40;
    seq.hide_count = 40;
    seq.reappear_shift = 150;
    std::vector<std::vector<cv::Mat>> displays;
    std::vector<std::vector<double>> figures;
    for (const char* threads : {"1", "2", "4"}) {
        // Pool size is set through the environment for this run's tracker.
        const kelvora::testing::ScopedEnv pool("KELVORA_THREADS", threads);
        TrackerConfig cfg;
        AxisMeter axis;
        MoveMeter meter;
        Tracker t(cfg, axis, meter, std::make_shared<FakeClock>(kT0));
        displays.emplace_back();
        figures.emplace_back();
        for (int i = 0; i < seq.frames; ++i) {
            // Frames and timestamps come from the sequence, so every run gets identical inputs.
            const TrackResult r = t.step(seq.frame(i), kT0 + seq.time(i));
            displays.back().push_back(r.display);
            // An absent window is recorded as four -1 values, so the figure lists still line up
            // position by position.
            const cv::Rect roi = t.search_roi.value_or(cv::Rect(-1, -1, -1, -1));
            figures.back().insert(figures.back().end(),
                                  {r.pos_norm, r.speed, double(t.lost_frames), double(roi.x),
                                   double(roi.y), double(roi.width), double(roi.height)});
        }
    }
    for (std::size_t k = 1; k < displays.size(); ++k) {
        // Each run's figures and every display must equal those of the single-thread run exactly.
        EXPECT_EQ(figures[k], figures[0]);
        for (std::size_t i = 0; i < displays[0].size(); ++i)
            ASSERT_EQ(cv::norm(displays[k][i], displays[0][i], cv::NORM_INF), 0.0) << i;
    }
}
