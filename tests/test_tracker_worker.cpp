/*
 * Exercises TrackerWorker through a WorkerRig, which supplies its tracker, a fake clock whose
 * sleeps are summed, and collectors for results, telemetry, datagrams and finish signals. The
 * settings tests check start values, setter side effects and the log line each setter writes. The
 * loop tests run loop() over scripted sources, most of which stop the worker from inside a read.
 * They check what each processed pass emits, how passes are paced by sleeping on the fake clock,
 * which image is shown, and how stop, a thrown error and a switch of source end or redirect the
 * loop.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <stdexcept>

#include "support/log_capture.h"
#include "support/scripted_source.h"
#include "support/synthetic.h"
#include "support/worker_rig.h"

using namespace kelvora::testing;
using kelvora::workers::TrackerWorker;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Takes x then y, while Mat::at takes the row first.
cv::Vec3b rgb_at(const cv::Mat& m, int x, int y) {
    return m.at<cv::Vec3b>(y, x);
}

}  // namespace

// ---- settings ----

TEST(TrackerWorkerSettings, StartValuesAndSetterLines) {
    WorkerRig rig;
    LogCapture logs;
    auto& w = rig.make_worker(ScriptedSource::of({}));
    // Lines are captured from before construction, so any constructor log would show here.
    EXPECT_TRUE(logs.lines().empty());  // the constructor logs nothing
    EXPECT_TRUE(w._running);
    EXPECT_FALSE(w.show_perf);
    EXPECT_FALSE(w.show_camera);
    EXPECT_FALSE(w.video.video_play);
    EXPECT_EQ(w.prof.report_every, 60);
    EXPECT_EQ(w._ui_emit_interval, 1.0 / 30.0);
    // Both timing baselines come from the rig's clock at construction.
    EXPECT_EQ(w._fps_last_t, rig.clock->monotonic());
    EXPECT_EQ(w.motion._last_env_t, rig.clock->wall());

    w.setRateMin(0.25);
    w.setRateMax(1.5);
    w.setSpeedHi(15.0);
    EXPECT_EQ(w.motion.rate_min, 0.25);
    EXPECT_EQ(w.motion.rate_max, 1.5);
    EXPECT_EQ(w.motion.speed_hi, 15.0);
    // A minimum above the maximum of 1.5 is stored as 1.45.
    w.setRateMin(2.0);
    EXPECT_EQ(w.motion.rate_min, 1.45);

    // setPlaying logs nothing. setGrab logs even when handed the source the worker already has,
    // and each stop() logs again.
    w.setShowCamera(true);
    w.setPlaying(true);
    w.setShowCamera(false);
    auto same = w.current_grab();
    w.setGrab(same);
    w.stop();
    w.stop();
    EXPECT_THAT(worker_lines(logs), ElementsAre("show_camera -> True", "show_camera -> False",
                                                "Setting new capture source.",
                                                "Stop signal received.", "Stop signal received."));
    EXPECT_TRUE(w.video.video_play);
    EXPECT_FALSE(w._running);
}

TEST(TrackerWorkerSettings, ShowPerfResetsTheProfilerAndCountersOnlyWhenSwitchedOn) {
    WorkerRig rig;
    LogCapture logs;
    auto& w = rig.make_worker(ScriptedSource::of({}));
    w.prof.mark("tick");
    w.prof.close_frame();
    w._diag_last = 5.0;
    w._fps_count = 7;
    w._fps_est = 59.0;
    // Moving the clock on shows that switching on re-reads the fps baseline rather than keeping
    // the old one.
    rig.fake->advance(3.0);

    w.setShowPerf(true);
    EXPECT_TRUE(w.show_perf);
    EXPECT_TRUE(rig.tracker._verbose);
    EXPECT_EQ(w.prof.frames, 0);
    EXPECT_TRUE(w.prof.acc.empty());
    EXPECT_EQ(w._diag_last, 0.0);
    EXPECT_EQ(w._fps_last_t, rig.clock->monotonic());
    EXPECT_EQ(w._fps_count, 0);
    EXPECT_EQ(w._fps_est, 0.0);
    // The lost-frame baseline is taken from the tracker's current count.
    EXPECT_EQ(w._lost_prev, rig.tracker.snapshot().lost_frames);

    // State is changed before switching off, to show that switching off resets none of it.
    w.prof.close_frame();
    w._fps_count = 3;
    w.setShowPerf(false);
    EXPECT_FALSE(rig.tracker._verbose);
    EXPECT_EQ(w.prof.frames, 1);  // switching off resets nothing
    EXPECT_EQ(w._fps_count, 3);
    EXPECT_THAT(worker_lines(logs), ElementsAre("show_perf -> True", "show_perf -> False"));
}

TEST(TrackerWorkerSettings, SeekThatCannotBeDoneIsLoggedNotThrown) {
    // A slot called straight from the panel must not let an error out into Qt.
    WorkerRig rig;
    // A capture that is always open, reports 30 fps and 300 frames, accepts every set and returns
    // a 4x4 frame.
    struct Counted : cv::VideoCapture {
        bool isOpened() const override { return true; }
        double get(int id) const override {
            return id == cv::CAP_PROP_FPS ? 30.0 : id == cv::CAP_PROP_FRAME_COUNT ? 300.0 : 0.0;
        }
        bool set(int, double) override { return true; }
        bool read(cv::OutputArray out) override {
            cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(1)).copyTo(out);
            return true;
        }
    };
    auto& w = rig.make_worker(ScriptedSource::of({}), [](const std::string&) {
        return std::shared_ptr<cv::VideoCapture>(std::make_shared<Counted>());
    });
    w.openVideo("clip.avi");
    LogCapture logs;
    // A NaN time makes the seek fail; only one line starting "Seek failed: " comes out.
    EXPECT_NO_THROW(w.seek(std::numeric_limits<double>::quiet_NaN()));
    ASSERT_EQ(worker_lines(logs).size(), 1u);
    EXPECT_THAT(worker_lines(logs)[0], ::testing::StartsWith("Seek failed: "));
    // One second at 30 fps is frame 30.
    w.seek(1.0);  // and the video still seeks
    EXPECT_EQ(worker_lines(logs).back(), "Seeking by frame: 30 frames to 30");
}

// ---- the loop ----

TEST(TrackerWorkerLoop, SourceWithoutFramesProducesNothingUntilStopped) {
    WorkerRig rig;
    LogCapture logs;
    // Three misses, then one more miss on which the source stops the worker.
    auto& w = rig.make_worker(frames_then_stop(rig, {std::nullopt, std::nullopt, std::nullopt}));
    w.loop();
    EXPECT_TRUE(rig.results().empty());
    EXPECT_TRUE(rig.telemetry().empty());
    // No datagram arrives within 50 ms.
    EXPECT_FALSE(rig.rx.receive(0.05));
    EXPECT_EQ(rig.finished(), 1);
    EXPECT_THAT(worker_lines(logs), ElementsAre("Stop signal received.", "Worker loop finished."));
    // every miss sleeps 1 ms in the read and 10 ms in the loop; nothing else sleeps
    EXPECT_NEAR(rig.fake->slept(), 4 * 0.011, 1e-9);
    // the open frame holds one folded "tick"; no frame was closed
    EXPECT_EQ(w.prof.frames, 0);
    ASSERT_EQ(w.prof.marks.size(), 2u);
    EXPECT_EQ(w.prof.marks[1].first, "tick");
}

TEST(TrackerWorkerLoop, EveryProcessedPassSendsOneDatagramAndOneResult) {
    WorkerRig rig;
    auto& w = rig.make_worker(frames_then_stop(rig, repeat(disc(), 5)));
    w.loop();
    const auto results = rig.results();
    ASSERT_EQ(results.size(), 5u);
    for (const auto& r : results) {
        ASSERT_EQ(r.datagrams.size(), 1u);
        // Each datagram decodes as floats in the order pos, move, speed, rate.
        const auto f = kelvora::testing::decode_floats(r.datagrams[0]);
        EXPECT_EQ(f[0], static_cast<float>(r.metrics.pos));
        EXPECT_EQ(f[1], static_cast<float>(r.metrics.move));
        EXPECT_EQ(f[2], static_cast<float>(r.metrics.speed));
        EXPECT_EQ(f[3], static_cast<float>(r.metrics.rate));
        EXPECT_EQ(r.rgb.size(), cv::Size(320, 240));
        EXPECT_EQ(r.rgb.type(), CV_8UC3);
        EXPECT_FALSE(r.metrics.cycle_text);
        EXPECT_EQ(r.metrics.status, rig.tracker.snapshot().status);
    }
    // The first pass has no earlier position, so move is zero.
    EXPECT_EQ(results[0].metrics.move, 0.0);
    EXPECT_TRUE(results[4].metrics.visible);
    EXPECT_EQ(results[4].metrics.lost, 0);
    // pacing: each processed pass lasts 1/60 s, then one miss of 11 ms ends the run
    EXPECT_NEAR(rig.fake->slept(), 5.0 / 60.0 + 0.011, 1e-9);
    EXPECT_EQ(w.prof.frames, 5);
}

TEST(TrackerWorkerLoop, FreshRgbImagePerPassThatTheWorkerNeverTouchesAgain) {
    WorkerRig rig;
    auto& w = rig.make_worker(frames_then_stop(rig, repeat(disc(), 4)));
    w.setShowCamera(true);
    w.loop();
    const auto results = rig.results();
    ASSERT_EQ(results.size(), 4u);
    std::vector<cv::Mat> seen;
    for (const auto& r : results) {
        // No two results share a pixel buffer.
        for (const auto& s : seen)
            EXPECT_NE(r.rgb.data, s.data);
        seen.push_back(r.rgb);
    }
    // The first frame still shows what it showed: a new frame was written elsewhere.
    const cv::Mat camera = disc();
    cv::Mat mirrored;
    cv::flip(camera, mirrored, 1);
    EXPECT_EQ(rgb_at(results[0].rgb, 5, 5),
              cv::Vec3b(mirrored.at<cv::Vec3b>(5, 5)[2], mirrored.at<cv::Vec3b>(5, 5)[1],
                        mirrored.at<cv::Vec3b>(5, 5)[0]));
}

TEST(TrackerWorkerLoop, DisplayChoice) {
    const cv::Vec3b yellow_rgb(255, 255, 0);
    struct Case {
        const char* what;
        bool show_camera;
        bool video, playing;
        cv::Size size;
        bool black;
    } cases[] = {
        {"camera view", true, true, true, {320, 240}, false},
        {"no camera, no video: black", false, false, false, {320, 240}, true},
        {"video playing", false, true, true, {64, 48}, false},
        {"video paused: black", false, true, false, {320, 240}, true},
    };
    for (const auto& c : cases) {
        WorkerRig rig;
        // The video capture below returns a copy of this 64x48 frame, BGR (200, 100, 50).
        auto video_frame = std::make_shared<cv::Mat>(48, 64, CV_8UC3, cv::Scalar(200, 100, 50));
        auto& w = rig.make_worker(frames_then_stop(rig, repeat(disc(), 1)),
                                  [video_frame](const std::string&) {
                                      struct OneFrame : cv::VideoCapture {
                                          cv::Mat f;
                                          bool isOpened() const override { return true; }
                                          double get(int id) const override {
                                              return id == cv::CAP_PROP_FPS ? 30 : 0;
                                          }
                                          bool set(int, double) override { return true; }
                                          bool read(cv::OutputArray out) override {
                                              f.copyTo(out);
                                              return true;
                                          }
                                      };
                                      auto cap = std::make_shared<OneFrame>();
                                      cap->f = *video_frame;
                                      return std::shared_ptr<cv::VideoCapture>(cap);
                                  });
        if (c.video)
            w.openVideo("clip.avi");
        w.setPlaying(c.playing);
        w.setShowCamera(c.show_camera);
        w.loop();
        const auto results = rig.results();
        ASSERT_EQ(results.size(), 1u) << c.what;
        const cv::Mat& rgb = results[0].rgb;
        EXPECT_EQ(rgb.size(), c.size) << c.what;
        // A point a quarter of the way along each axis is black exactly in the black cases.
        const cv::Vec3b centre_left = rgb_at(rgb, rgb.cols / 4, rgb.rows / 4);
        EXPECT_EQ(centre_left == cv::Vec3b(0, 0, 0), c.black) << c.what;
        if (c.size.width == 64) {  // the video's own pixels, in RGB order
            // BGR (200, 100, 50) reversed into RGB order.
            EXPECT_EQ(rgb_at(rgb, 16, 12), cv::Vec3b(50, 100, 200)) << c.what;
        } else {  // the HUD's bar is on every shown frame: a yellow row on the centre line
            EXPECT_EQ(rgb_at(rgb, rgb.cols - 36, rgb.rows / 2), yellow_rgb) << c.what;
        }
        // the stored video frame itself never gets the HUD
        if (c.video && w.video.video_frame) {
            EXPECT_EQ(cv::norm(*w.video.video_frame, *video_frame, cv::NORM_INF), 0.0) << c.what;
        }
        // the datagram goes out whatever is shown
        EXPECT_EQ(results[0].datagrams.size(), 1u) << c.what;
    }
}

TEST(TrackerWorkerLoop, TelemetryOnTheFirstPassThenAtMostEvery30thOfASecond) {
    WorkerRig rig;
    auto& w = rig.make_worker(frames_then_stop(rig, repeat(disc(), 30)));
    w.loop();
    const auto tel = rig.telemetry();
    const auto results = rig.results();
    ASSERT_FALSE(tel.empty());
    EXPECT_EQ(tel[0].metrics.pos, results[0].metrics.pos);
    // Consecutive records lie at least 1/30 s apart on the monotonic clock, with 1e-9 slack for
    // rounding.
    for (std::size_t i = 1; i < tel.size(); ++i)
        EXPECT_GE(tel[i].mono - tel[i - 1].mono, 1.0 / 30.0 - 1e-9) << i;
    EXPECT_GE(tel.size(), 10u);  // a record per 1/30 s at 60 passes a second, give or take
}

TEST(TrackerWorkerLoop, SlowPassIsNotPaced) {
    WorkerRig rig;
    int reads = 0;
    // The first two reads each advance the clock 20 ms, more than a 1/60 s pass; the third read
    // stops the worker.
    auto source = std::make_shared<ScriptedSource>([&](int i) -> std::optional<cv::Mat> {
        ++reads;
        if (i >= 2) {
            rig.worker->stop();
            return std::nullopt;
        }
        rig.fake->advance(0.020);  // the read alone takes longer than a pass may
        return disc();
    });
    auto& w = rig.make_worker(source);
    w.loop();
    EXPECT_EQ(rig.results().size(), 2u);
    // frame_ms includes the slow read.
    EXPECT_GT(rig.results()[0].frame_ms, 20.0 - 1e-9);
    EXPECT_NEAR(rig.fake->slept(), 0.011, 1e-9);  // only the final miss slept
}

TEST(TrackerWorkerLoop, StopDuringAPassFinishesThatPassOnly) {
    WorkerRig rig;
    auto source = ScriptedSource::constant(disc());
    auto& w = rig.make_worker(source);
    // A direct connection runs stop() inside the first pass's result emission, on the loop's own
    // thread.
    QObject::connect(
        &w, &TrackerWorker::result, &w, [&] { w.stop(); }, Qt::DirectConnection);
    LogCapture logs;
    w.loop();
    EXPECT_EQ(source->reads(), 1);
    EXPECT_EQ(w.prof.frames, 1);  // its pacing sleep and profiler close still ran
    // One full pacing sleep of 1/60 s, and no miss sleep since there was no second read.
    EXPECT_NEAR(rig.fake->slept(), 1.0 / 60.0, 1e-9);
    EXPECT_THAT(worker_lines(logs), ElementsAre("Stop signal received.", "Worker loop finished."));
    EXPECT_EQ(rig.finished(), 1);
}

TEST(TrackerWorkerLoop, StopBeforeTheLoopEndsItAtItsFirstTest) {
    WorkerRig rig;
    auto source = ScriptedSource::constant(disc());
    auto& w = rig.make_worker(source);
    // Stopped before loop() starts: there are no reads, yet finished is still emitted once.
    w.stop();
    w.loop();
    EXPECT_EQ(source->reads(), 0);
    EXPECT_EQ(rig.finished(), 1);
}

TEST(TrackerWorkerLoop, ErrorEndsTheLoopAndIsLogged) {
    WorkerRig rig;
    // A source whose read throws: the error leaves the pass.
    auto source = std::make_shared<ScriptedSource>(
        [](int) -> std::optional<cv::Mat> { throw std::runtime_error("device gone"); });
    auto& w = rig.make_worker(source);
    LogCapture logs;
    ::testing::internal::CaptureStderr();
    w.loop();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(source->reads(), 1);
    EXPECT_TRUE(rig.results().empty());
    EXPECT_FALSE(rig.rx.receive(0.05));
    EXPECT_EQ(rig.finished(), 1);
    std::vector<std::string> lines;
    for (const auto& l : logs.lines())
        if (l.find(kWorkerLog) != std::string::npos)
            lines.push_back(l);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string("ERROR ") + kWorkerLog + ": Worker loop error: device gone");
    EXPECT_EQ(lines[1], std::string("INFO ") + kWorkerLog + ": Worker loop finished.");
    EXPECT_THAT(err, HasSubstr("Worker loop error: device gone"));
    // loop() returned because of the error, so _running was never cleared.
    EXPECT_TRUE(w._running);  // nothing stopped it: the error did
}

TEST(TrackerWorkerLoop, HandOverToANewSource) {
    WorkerRig rig;
    auto second = frames_then_stop(rig, repeat(no_disc(), 2));
    // The first source hands over at its third read (i == 2) and still returns a disc for that
    // read.
    auto first = std::make_shared<ScriptedSource>([&](int i) -> std::optional<cv::Mat> {
        if (i == 2)
            rig.worker->setGrab(second);
        return disc();
    });
    auto& w = rig.make_worker(first);
    w.loop();
    EXPECT_EQ(first->reads(), 3);  // the read under way still used the old source
    // The second source's two frames without a disc, then the miss on which it stops the worker.
    EXPECT_EQ(second->reads(), 3);
    const auto results = rig.results();
    // Three results from the first source plus two from the second.
    ASSERT_EQ(results.size(), 5u);
    // The last result comes from a frame with no disc.
    EXPECT_FALSE(results[4].metrics.visible);
}
