/*
 * Checks the tracker's status reporting, with a fake clock injected at construction and starting
 * at 1000.0 s. _set_status changes the fine status word at once and logs each change with an
 * optional reason and key=value details. _set_coarse also sets the fine word, but it holds changes
 * until a minimum dwell has passed and repeats an unchanged word at a fixed interval. _dbg lines
 * appear only while verbose, and a camera-switch reset clears the search state through the same
 * status path.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kelvora/core/tracker.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"

using namespace kelvora::core;
using kelvora::testing::FakeClock;
using kelvora::testing::LogCapture;
using Lines = std::vector<std::string>;

namespace {

constexpr const char* kLogger = "kelvora.core.tracker.Tracker";

// The fixture shares the clock with the tracker, so set_wall moves the time the tracker reads;
// take() returns this logger's lines and clears them.
class TrackerStatus : public ::testing::Test {
  protected:
    TrackerConfig cfg;
    AxisMeter axis;
    MoveMeter meter;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1000.0);
    Tracker t{cfg, axis, meter, clock};
    LogCapture logs;

    Lines take() {
        Lines out = logs.messages(kLogger);
        logs.clear();
        return out;
    }
};

}  // namespace

// An empty reason is left out of the line, detail pairs follow in call order, and a cv::Rect
// prints as (x, y, w, h).
TEST_F(TrackerStatus, SetStatusLogsEachChangeWithReasonAndDetails) {
    t._set_status("searching", std::string("roi"));
    EXPECT_EQ(t.status, "searching");
    t._set_status("reacquiring", std::string("global-scan"), "relax", 3);
    EXPECT_EQ(t.status, "reacquiring");
    t._set_status("searching");
    t._set_status("tracking", std::string(""), "roi", cv::Rect(1, 2, 3, 4), "x", 0.5);
    EXPECT_EQ(take(),
              (Lines{"status=searching reason=roi", "status=reacquiring reason=global-scan relax=3",
                     "status=searching", "status=tracking roi=(1, 2, 3, 4) x=0.5"}));
    EXPECT_EQ(t._status_coarse, "searching");  // never touched by _set_status
    EXPECT_EQ(t._status_last_change_t, 0.0);
}

// Only a change of word logs; a new reason or new details alone are ignored.
TEST_F(TrackerStatus, SetStatusWithTheCurrentWordLogsNothing) {
    t._set_status("searching", std::string("roi"));
    take();
    t._set_status("searching", std::string("camera-switch"));
    t._set_status("searching", std::nullopt, "relax", 3);
    EXPECT_TRUE(take().empty());
}

// The very first call logs even when the requested word equals the initial coarse word. It leaves
// the fine status at init and stamps the log time. On another tracker, the first change applies at
// once and sets both words and the change time.
TEST_F(TrackerStatus, CoarseStatusFirstCallsNeverDebounce) {
    t._set_coarse("searching", std::string("no-detection"));  // unchanged, but never logged yet
    EXPECT_EQ(t.status, "init");
    EXPECT_EQ(take(), Lines{"status=searching reason=no-detection"});
    EXPECT_EQ(t._status_last_logged, 1000.0);

    Tracker fresh(cfg, axis, meter, clock);
    fresh._set_coarse("tracking");
    EXPECT_EQ(fresh.status, "tracking");
    EXPECT_EQ(fresh._status_coarse, "tracking");
    EXPECT_EQ(fresh._status_last_change_t, 1000.0);
    EXPECT_EQ(take(), Lines{"status=tracking"});
}

// At 1000.3 only 0.3 s have passed since the change at 1000.0, under the 0.5 s dwell, so the
// switch is dropped; at 1000.5 it applies. An unchanged word repeats only 2.0 s after the last
// line, so 1002.4 is silent and 1002.5 logs with the new reason. At 1002.6, 2.1 s after the last
// change, the switch to tracking logs at once and restarts the two-second count.
TEST_F(TrackerStatus, CoarseStatusTimeline) {
    // Each row: clock time, requested word, reason; then the expected status and lines.
    struct Row {
        double t;
        const char* word;
        const char* reason;
        const char* status_after;
        Lines lines;
    };
    const Row rows[] = {
        {1000.0, "tracking", nullptr, "tracking", {"status=tracking"}},
        {1000.3, "searching", "no-detection", "tracking", {}},  // dwell: dropped, silent
        {1000.5,
         "searching",
         "no-detection",
         "searching",
         {"status=searching reason=no-detection"}},
        {1001.0, "searching", "continuing", "searching", {}},
        {1002.4, "searching", "continuing", "searching", {}},  // last line at 1000.5 + 1.9
        {1002.5, "searching", "continuing", "searching", {"status=searching reason=continuing"}},
        {1002.6, "tracking", "", "tracking", {"status=tracking"}},  // empty reason: short form
        {1004.5, "tracking", nullptr, "tracking", {}},
        {1004.6, "tracking", nullptr, "tracking", {"status=tracking"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.t);
        clock->set_wall(r.t);
        t._set_coarse(r.word, r.reason ? std::optional<std::string>(r.reason) : std::nullopt);
        EXPECT_EQ(t.status, r.status_after);
        EXPECT_EQ(take(), r.lines);
    }
}

// At 990.0 the time since the change at 1000.0 is negative, so both requests are held and the
// coarse word stays tracking. At 1001.9 less than 2 s have passed since the last line. Back at
// 1000.5 the 0.5 s dwell has passed, so the change applies and logs.
TEST_F(TrackerStatus, WallClockSetBackHoldsTransitionsAndPeriodicLines) {
    t._set_coarse("tracking");  // changed and logged at 1000.0
    take();
    clock->set_wall(990.0);
    t._set_coarse("searching", std::string("no-detection"));
    t._set_coarse("tracking");
    EXPECT_EQ(t._status_coarse, "tracking");
    clock->set_wall(1001.9);
    t._set_coarse("tracking");
    EXPECT_TRUE(take().empty());
    clock->set_wall(1000.5);
    t._set_coarse("searching", std::string("continuing"));
    EXPECT_EQ(take(), Lines{"status=searching reason=continuing"});  // a change logs at once
}

// Each line is the event name followed by key=value pairs, and a bool prints as False. Rounded
// prints to its digits: 0.125 gives 0.12 and 2.675 gives 2.67, while the integer 20 prints without
// decimals.
TEST_F(TrackerStatus, DiagnosticLinesOnlyWhileVerbose) {
    t._dbg("roi-locked", "roi", cv::Rect(412, 188, 160, 160), "lost", 0);
    EXPECT_TRUE(take().empty());

    t.set_verbose(true);
    t._dbg("roi-locked", "roi", cv::Rect(412, 188, 160, 160), "lost", 0);
    t._dbg("roi-locked-miss-using-rescue");
    t._dbg("candidates", "n", 0, "min_area", Rounded{20, 1}, "max_area", Rounded{92160.0, 1},
           "relax", 3, "allow_tiny", false);
    t._dbg("candidate-picked", "area", Rounded{0.25, 1}, "score", Rounded{1.0, 3}, "d2",
           Rounded{61.44999, 1}, "s", Rounded{0.125, 2}, "t", Rounded{2.675, 2});
    const Lines lines = logs.lines();
    EXPECT_EQ(lines,
              (Lines{
                  "DEBUG kelvora.core.tracker.Tracker: roi-locked roi=(412, 188, 160, 160) lost=0",
                  "DEBUG kelvora.core.tracker.Tracker: roi-locked-miss-using-rescue",
                  "DEBUG kelvora.core.tracker.Tracker: candidates n=0 min_area=20 "
                  "max_area=92160.0 relax=3 allow_tiny=False",
                  "DEBUG kelvora.core.tracker.Tracker: candidate-picked area=0.2 score=1.0 "
                  "d2=61.4 s=0.12 t=2.67",
              }));
    logs.clear();
    t.set_verbose(false);
    t._dbg("roi-locked-miss-using-rescue");
    EXPECT_TRUE(take().empty());
}

// The reset clears calibration, colour statistics and the search window and sets lost_frames past
// MAX_LOST, but leaves visible as it was. The snapshot shows all of these together.
TEST_F(TrackerStatus, CameraSwitchResetLandsWholeAndIsVisibleInTheSnapshot) {
    t.calibrated = true;
    t.search_roi = cv::Rect(10, 20, 300, 300);
    t.lost_frames = 2;
    t.status = "tracking";
    t.visible = true;
    t.reset_for_camera_switch();
    const TrackerSnapshot s = t.snapshot();
    EXPECT_EQ(s.status, "searching");
    EXPECT_TRUE(s.visible);
    EXPECT_EQ(s.lost_frames, cfg.MAX_LOST + 1);
    EXPECT_FALSE(s.search_roi);
    EXPECT_FALSE(s.hsv_mean);
    EXPECT_FALSE(s.hsv_std);
    EXPECT_FALSE(s.calibrated);
    EXPECT_EQ(take(), Lines{"status=searching reason=camera-switch"});

    t.reset_for_camera_switch();  // already searching: no second line
    EXPECT_TRUE(take().empty());
}
