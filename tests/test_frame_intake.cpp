// Frames that are not 8-bit BGR: converted when they can be, skipped as misses otherwise,
// each kind reported once; and the worker loop that meets them keeps running.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "kelvora/core/log.h"
#include "kelvora/workers/frame_intake.h"
#include "support/log_capture.h"
#include "support/worker_rig.h"

using kelvora::testing::disc;
using kelvora::testing::frames_then_stop;
using kelvora::testing::LogCapture;
using kelvora::testing::WorkerRig;
using kelvora::workers::FrameIntake;
using ::testing::ElementsAre;

namespace {

// Name of the logger handed to the intake; every warning expected in the first test, and the
// intake lines in the second, carry it.
constexpr const char* kLog = "kelvora.workers.tracker_worker";

// Frames are 64 wide and 48 high, which is why the warnings read "(64x48)" (width x height) and
// why (47, 63) is the bottom-right pixel.
cv::Mat filled(int type, cv::Scalar value) {
    return cv::Mat(48, 64, type, value);
}

}  // namespace

// The cases run twice, but the expected log has exactly one line per kind, so a kind logging again
// on the second round fails the ElementsAre check.
TEST(FrameIntake, ConvertsGreyAndBgraSkipsTheRestAndReportsEachKindOnce) {
    // `usable` says whether accept must return a frame; `pixel` is then the BGR value expected at
    // the bottom-right corner of that frame.
    const struct Case {
        const char* what;
        cv::Mat in;
        bool usable;
        cv::Vec3b pixel;  // of the BGR frame handed on
    } cases[] = {
        {"BGR", filled(CV_8UC3, {10, 20, 30}), true, {10, 20, 30}},
        {"grey", filled(CV_8UC1, {77}), true, {77, 77, 77}},
        {"BGRA", filled(CV_8UC4, {10, 20, 30, 40}), true, {10, 20, 30}},
        {"empty", cv::Mat(), false, {}},
        {"empty with a type", cv::Mat(0, 64, CV_8UC3), false, {}},
        {"16-bit", filled(CV_16UC3, {1000, 2000, 3000}), false, {}},
        {"16-bit grey", filled(CV_16UC1, {1000}), false, {}},
        {"float", filled(CV_32FC3, {0.1, 0.2, 0.3}), false, {}},
        {"signed 8-bit", filled(CV_8SC3, {1, 2, 3}), false, {}},
        {"two channels", filled(CV_8UC2, {1, 2}), false, {}},
        {"three dimensions",
         cv::Mat(std::vector<int>{2, 3, 4}, CV_8UC3, cv::Scalar::all(1)),
         false,
         {}},
    };
    // Constructed before the intake so that every warning it writes is captured.
    LogCapture logs;
    FrameIntake intake(kelvora::log::get(kLog));
    // Round 1 produces each kind's first warning; round 2 feeds identical kinds and must add no
    // lines.
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) {
            // Each call gets its own copy, so whatever accept does with its argument leaves the
            // case unchanged for the second round.
            const auto out = intake.accept(c.in.clone());
            // ASSERT ends the test here on a mismatch, so `out` is never dereferenced when it is
            // empty.
            ASSERT_EQ(out.has_value(), c.usable) << c.what;
            if (!out)
                continue;
            // Usable inputs all come out 8-bit three-channel at the same size: grey 77 is spread
            // to (77, 77, 77), and BGRA (10, 20, 30, 40) loses its alpha to become (10, 20, 30).
            EXPECT_EQ(out->type(), CV_8UC3) << c.what;
            EXPECT_EQ(out->size(), c.in.size()) << c.what;
            EXPECT_EQ(out->at<cv::Vec3b>(47, 63), c.pixel) << c.what;
        }
    // BGR is taken as it is: no copy, no line.
    const cv::Mat bgr = filled(CV_8UC3, {1, 2, 3});
    // A matching data pointer shows the BGR frame was passed on without conversion or copy; the
    // log list below has no BGR line either.
    EXPECT_EQ(intake.accept(bgr)->data, bgr.data);
    // Lines follow the first appearance of each kind in `cases`. Both empty cases share one
    // message, so "empty with a type" adds nothing. The 3-D frame's line gives its dimension count
    // instead of a size.
    EXPECT_THAT(
        logs.lines(),
        ElementsAre(
            std::string("WARNING ") + kLog +
                ": Camera delivers 8-bit grey frames (64x48); converting them to BGR.",
            std::string("WARNING ") + kLog +
                ": Camera delivers 8-bit BGRA frames (64x48); converting them to BGR.",
            std::string("WARNING ") + kLog +
                ": Camera delivered an empty frame; such frames are skipped.",
            std::string("WARNING ") + kLog +
                ": Camera delivered a CV_16UC3 frame (64x48), which the tracker cannot use; "
                "such frames are skipped.",
            std::string("WARNING ") + kLog +
                ": Camera delivered a CV_16UC1 frame (64x48), which the tracker cannot use; "
                "such frames are skipped.",
            std::string("WARNING ") + kLog +
                ": Camera delivered a CV_32FC3 frame (64x48), which the tracker cannot use; "
                "such frames are skipped.",
            std::string("WARNING ") + kLog +
                ": Camera delivered a CV_8SC3 frame (64x48), which the tracker cannot use; "
                "such frames are skipped.",
            std::string("WARNING ") + kLog +
                ": Camera delivered a CV_8UC2 frame (64x48), which the tracker cannot use; "
                "such frames are skipped.",
            std::string("WARNING ") + kLog +
                ": Camera delivered a frame of 3 dimensions; such frames are skipped."));
}

// Twelve scripted frames: three misses (two 16-bit, one empty) and nine usable frames, among which
// are two grey and two BGRA frames that need conversion.
TEST(TrackerWorkerFrames, UnusableFramesBetweenGoodOnesNeitherStopTheLoopNorCostADatagram) {
    // disc() gives the 320x240 BGR frame named in the expected log lines.
    const cv::Mat good = disc();
    cv::Mat grey, bgra, deep;
    cv::cvtColor(good, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(good, bgra, cv::COLOR_BGR2BGRA);
    // Scaling by 256 turns 255 into 65280; what matters is that the type becomes CV_16UC3, which
    // the intake skips.
    good.convertTo(deep, CV_16UC3, 256.0);
    // A 4-channel frame comes first: it used to end the loop on the first pass.
    const std::vector<std::optional<cv::Mat>> script = {
        bgra, good, grey, good, deep, good, cv::Mat(), good, grey, deep, bgra, good,
    };
    WorkerRig rig;
    LogCapture logs;
    // The worker reads the script in order, and frames_then_stop stops it after the last entry.
    auto& w = rig.make_worker(frames_then_stop(rig, script));
    // loop() runs on this thread until the stop, so every result below is already present.
    w.loop();

    // Grey and BGRA frames are real frames: each gives its pass, datagram and result. The
    // 16-bit and empty ones are misses: no datagram, no result, the miss's 11 ms pause.
    const auto results = rig.results();
    // bgra, good, grey, good, good, good, grey, bgra, good: the nine entries that are not misses.
    ASSERT_EQ(results.size(), 9u);
    for (const auto& r : results) {
        // Each converted frame costs one datagram, the same as a good one.
        ASSERT_EQ(r.datagrams.size(), 1u);
        EXPECT_EQ(r.rgb.type(), CV_8UC3);
        EXPECT_EQ(r.rgb.size(), good.size());
    }
    // The receiver's count matches the results, so no datagram was sent for a miss.
    EXPECT_EQ(rig.datagrams_received(), 9);
    // 9/60 ≈ 0.15 s for the nine passes plus 4 × 0.011 = 0.044 s of miss pauses, about 0.194 s in
    // all.
    EXPECT_NEAR(rig.fake->slept(), 9.0 / 60.0 + 4 * 0.011, 1e-9);
    // The converted colour frame is tracked like the original; the grey one shows no marker.
    EXPECT_TRUE(results[0].metrics.visible);
    EXPECT_FALSE(results[2].metrics.visible);
    EXPECT_TRUE(results.back().metrics.visible);

    // The loop ended exactly once, after the stop, and not on any unusable frame.
    EXPECT_EQ(rig.finished(), 1);
    // Later grey, BGRA and 16-bit frames add no lines; each kind appears once, in the order it was
    // first met.
    EXPECT_THAT(logs.messages(kLog),
                ElementsAre("Camera delivers 8-bit BGRA frames (320x240); converting them to BGR.",
                            "Camera delivers 8-bit grey frames (320x240); converting them to BGR.",
                            "Camera delivered a CV_16UC3 frame (320x240), which the tracker "
                            "cannot use; such frames are skipped.",
                            "Camera delivered an empty frame; such frames are skipped.",
                            "Stop signal received.", "Worker loop finished."));
}
