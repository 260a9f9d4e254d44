/*
 * Tests the tracker worker's log lines and its results backlog. Each test builds a worker with
 * WorkerRig over a scripted list of frames, then runs its loop to the end on the calling thread.
 * LogCapture collects the log lines, which are filtered for the loss, reacquisition, diagnostics
 * and profiler messages and matched against regexes. The results the rig collected are checked for
 * lost counts and held positions. The backlog tests check the bound that max_waiting_results gives
 * for each frame size. They also check that a window far behind gets no result frames while
 * datagrams and telemetry keep flowing.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "support/log_capture.h"
#include "support/scripted_source.h"
#include "support/worker_rig.h"

using namespace kelvora::testing;
using kelvora::workers::TrackerWorker;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// ---- loss, reacquisition and diagnostics lines ----

namespace {

// Disc on passes 0 and 1, none on 2, 3 and 4, disc again on 5 and 6: exactly three lost passes, as
// kFound expects.
std::vector<std::optional<cv::Mat>> lost_for_three() {
    return {disc(), disc(), no_disc(), no_disc(), no_disc(), disc(), disc()};
}

// The roi group accepts None or a four-integer tuple, so the match holds whether or not a search
// region exists when the line is logged.
const std::regex kLost(R"(TRACK LOST: entering search \(roi=(None|\(\d+, \d+, \d+, \d+\))\))");
const std::regex kFound(
    R"(TRACK REACQUIRED: after 3 lost frames \(roi=(None|\(\d+, \d+, \d+, \d+\))\))");

}  // namespace

TEST(TrackerWorkerLines, LossAndReacquireWithThePerformanceDisplayOn) {
    WorkerRig rig;
    auto& w = rig.make_worker(frames_then_stop(rig, lost_for_three()));
    // TRACK lines appear only with the performance display on, as the next test shows.
    w.setShowPerf(true);
    LogCapture logs;
    w.loop();
    std::vector<std::string> track_lines;
    for (const auto& l : logs.lines())
        if (l.find("TRACK ") != std::string::npos)
            track_lines.push_back(l);
    // One loss line and one reacquire line, not one per lost pass.
    ASSERT_EQ(track_lines.size(), 2u);
    const std::string warn = std::string("WARNING ") + kWorkerLog + ": ";
    const std::string info = std::string("INFO ") + kWorkerLog + ": ";
    // rfind(prefix, 0) == 0 is a starts-with test: the loss is logged at WARNING and the
    // reacquisition at INFO, both under the worker's logger name.
    ASSERT_EQ(track_lines[0].rfind(warn, 0), 0u) << track_lines[0];
    EXPECT_TRUE(std::regex_match(track_lines[0].substr(warn.size()), kLost)) << track_lines[0];
    ASSERT_EQ(track_lines[1].rfind(info, 0), 0u) << track_lines[1];
    EXPECT_TRUE(std::regex_match(track_lines[1].substr(info.size()), kFound)) << track_lines[1];
    const auto r = rig.results();
    // Pass 2 is the first without the disc, so lost is 1; pass 4 is the third, so lost is 3.
    EXPECT_EQ(r[2].metrics.lost, 1);
    EXPECT_EQ(r[4].metrics.lost, 3);
    EXPECT_FALSE(r[4].metrics.visible);
    // Pass 1 is the last with the disc, and its position carries through the lost passes.
    EXPECT_EQ(r[4].metrics.pos, r[1].metrics.pos);  // held while lost
}

TEST(TrackerWorkerLines, NoTrackLinesWithTheDisplayOffOrSwitchedOnAfterTheLoss) {
    {
        WorkerRig rig;
        auto& w = rig.make_worker(frames_then_stop(rig, lost_for_three()));
        LogCapture logs;
        w.loop();
        for (const auto& l : logs.lines())
            EXPECT_EQ(l.find("TRACK "), std::string::npos) << l;
    }
    {
        // Off during the loss, on again once the marker is back: no reacquire line.
        WorkerRig rig;
        auto frames = lost_for_three();
        auto source = std::make_shared<ScriptedSource>([&](int i) -> std::optional<cv::Mat> {
            // Runs on the worker's thread as it reads pass i. The display goes off at read 3,
            // after pass 2 has logged the loss, and comes back at read 6, after pass 5 found the
            // disc, so the reacquisition falls in the off period.
            if (i == 3)
                rig.worker->setShowPerf(false);
            if (i == 6)
                rig.worker->setShowPerf(true);
            // Past the seventh frame the source stops the worker and gives no frame, which ends
            // loop.
            if (i >= static_cast<int>(frames.size())) {
                rig.worker->stop();
                return std::nullopt;
            }
            return frames[static_cast<std::size_t>(i)];
        });
        auto& w = rig.make_worker(source);
        w.setShowPerf(true);
        LogCapture logs;
        w.loop();
        int lost = 0;
        for (const auto& l : logs.lines()) {
            EXPECT_EQ(l.find("TRACK REACQUIRED"), std::string::npos) << l;
            lost += l.find("TRACK LOST") != std::string::npos;
        }
        // Only the loss from pass 2, logged while the display was still on.
        EXPECT_EQ(lost, 1);
    }
}

TEST(TrackerWorkerLines, DiagnosticsOncePerSecondAndTheProfilerReport) {
    WorkerRig rig;
    // 130 passes with no disc; diagnostics come once a second, which at the rig's pace is every 60
    // passes.
    auto& w = rig.make_worker(frames_then_stop(rig, repeat(no_disc(), 130)));
    w.setShowPerf(true);
    LogCapture logs;
    w.loop();
    std::vector<std::string> diag, prof;
    for (const auto& m : worker_lines(logs)) {
        if (m.rfind("diag: ", 0) == 0)
            diag.push_back(m);
        if (m.rfind("FPS ", 0) == 0)
            prof.push_back(m);
    }
    ASSERT_EQ(diag.size(), 3u);  // passes 1, about 61 and about 121
    // On the first pass no second has passed yet, so fps reads 0.0 and lost is 1.
    EXPECT_TRUE(std::regex_match(
        diag[0], std::regex("diag: 320x240 fps=0\\.0 lost=1 status=(searching|reacquiring)"
                            " vis=False roi=(None|\\(\\d+, \\d+, \\d+, \\d+\\)) rate=0\\.25 "
                            "speed=0\\.00 pos=\\+0\\.00 "
                            "G=\\d+\\.\\d HSV=-\u00b1-")))
        << diag[0];
    // By the second line about sixty passes have been counted, so fps and lost can each be off by
    // one.
    EXPECT_TRUE(std::regex_search(diag[1], std::regex(" fps=6[01]\\.0 lost=6[12] "))) << diag[1];
    ASSERT_EQ(prof.size(), 2u);  // closed frames 60 and 120 after the switch
    EXPECT_TRUE(std::regex_match(prof[0], std::regex("FPS +[0-9.]+  frame +[0-9.]+ ms \\| "
                                                     "tick: +[0-9.]+ ms \\| capture: +[0-9.]+ ms "
                                                     "\\| track: +[0-9.]+ ms \\| motion: +[0-9.]+ "
                                                     "ms \\| video: +[0-9.]+ ms \\| hud: +[0-9.]+ "
                                                     "ms \\| blit: +[0-9.]+ ms")))
        << prof[0];
}

// ---- the results backlog ----

TEST(TrackerWorkerBacklog, BoundInFramesIsTheSmallerOfMemoryAndHalfASecond) {
    struct Case {
        cv::Size size;
        int frames;
    };
    // Frame bytes are width × height × 3; the bound is the smaller of 64 MiB over that and 30
    // frames, but never below one.
    const Case cases[] = {
        {{1920, 1080}, 10},                     // 64 MiB / 6,220,800 bytes
        {{1280, 720}, 24},                      // 64 MiB / 2,764,800 bytes
        {{640, 360}, 30},                       // half a second at 60 passes a second
        {{320, 240}, 30},   {{8000, 8000}, 1},  // larger than the whole bound: still one at a time
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrackerWorker::max_waiting_results(c.size), c.frames) << c.size;
}

TEST(TrackerWorkerBacklog, AWindowFarBehindGetsNoMoreFramesUntilItCatchesUp) {
    WorkerRig rig;
    const int bound = TrackerWorker::max_waiting_results(disc().size());
    // Twenty passes more than the bound, all made before the window releases anything.
    const int behind = bound + 20;
    auto source = std::make_shared<ScriptedSource>([&](int i) -> std::optional<cv::Mat> {
        // Frees every held result, as if the window had handled all of them.
        if (i == behind)
            rig.release_results();  // the window has handled everything
        // Five passes after the release, then the worker stops.
        if (i == behind + 5) {
            rig.worker->stop();
            return std::nullopt;
        }
        return disc();
    });
    auto& w = rig.make_worker(source);
    int telemetry = 0;
    QObject::connect(
        &w, &TrackerWorker::telemetry, &w, [&] { ++telemetry; }, Qt::DirectConnection);
    LogCapture logs;
    w.loop();
    // Held results stop at the bound; after the release every pass has its result again.
    EXPECT_EQ(rig.results_emitted(), bound + 5);
    // Only the five passes after the release remain held.
    EXPECT_EQ(rig.results().size(), 5u);
    // Datagrams and telemetry are never held back.
    EXPECT_EQ(rig.datagrams_received(), behind + 5);
    // 21 is the twenty passes between the bound and the release, plus the pass itself.
    EXPECT_EQ(static_cast<int>(rig.results().front().datagrams.size()), 21);
    // Counted on the worker's thread through a direct connection; at least one for every three
    // passes.
    EXPECT_GE(telemetry, (behind + 5) / 3);
    int warnings = 0;
    for (const auto& l : logs.lines())
        warnings += l.rfind("WARNING ", 0) == 0;
    // A single warning for the single episode of falling behind.
    EXPECT_EQ(warnings, 1);
}
