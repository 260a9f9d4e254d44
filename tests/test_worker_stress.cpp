// The running loop driven from the GUI thread the way the window drives it: setters, gain,
// zero, cycle reset, the tracker's camera-switch reset, capture hand-over, video seek and
// play, with results queued into the GUI thread's event loop. Run under ThreadSanitizer too.

#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <random>

#include <opencv2/videoio.hpp>

#include "kelvora/core/clock.h"
#include "support/log_capture.h"
#include "support/queued_order.h"
#include "support/scripted_source.h"
#include "support/synthetic.h"
#include "support/worker_rig.h"

using kelvora::testing::LogCapture;
using kelvora::testing::ScriptedSource;
using kelvora::testing::SineSequence;
using kelvora::testing::WorkerRig;
using kelvora::workers::MetricsRecord;
using kelvora::workers::TrackerWorker;

namespace {

// Cycles through 60 prerendered 320x240 sine frames and gives no frame whenever i + shift is a
// multiple of 17. With shifts 0 and 5, the two sources miss on different reads.
std::shared_ptr<ScriptedSource> sine_source(int shift) {
    auto seq = std::make_shared<SineSequence>();
    seq->frames = 60;
    seq->scene.size = {320, 240};
    seq->scene.radius = 12;
    seq->amplitude = 60;
    std::vector<cv::Mat> frames;
    for (int i = 0; i < seq->frames; ++i)
        frames.push_back(seq->frame(i));
    // The lambda keeps its own vector of frame headers, so the frames outlive this function and
    // the SineSequence.
    return std::make_shared<ScriptedSource>([frames, shift](int i) -> std::optional<cv::Mat> {
        if ((i + shift) % 17 == 0)
            return std::nullopt;  // a miss now and then
        return frames[static_cast<std::size_t>(i) % frames.size()];
    });
}

// A 30-frame 64x48 MJPG file at 30 fps in the temp directory, named by process id, and deleted on
// destruction.
struct TempVideo {
    std::string path = (std::filesystem::temp_directory_path() /
                        ("kelvora_stress_" + std::to_string(::getpid()) + ".avi"))
                           .string();
    TempVideo() {
        cv::VideoWriter w(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30.0, {64, 48});
        for (int i = 0; i < 30; ++i)
            w.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(i * 8)));
    }
    ~TempVideo() { std::filesystem::remove(path); }
};

}  // namespace

TEST(WorkerStress, WindowStyleDrivingWhileTheLoopRuns) {
    int argc = 1;
    char name[] = "test_worker_stress";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    LogCapture logs;
    TempVideo video;

    // Real system clock, since the driver below fires on real timers.
    WorkerRig rig(kelvora::core::system_clock());
    rig.keep_frames = false;
    std::vector<std::shared_ptr<ScriptedSource>> sources = {sine_source(0), sine_source(5)};
    auto& w = rig.make_worker(sources[0]);

    // The window's side: whatever the worker's thread sends is queued into this thread, to a
    // receiver that takes nothing else.
    QObject gui, window_side;
    kelvora::testing::QueuedOrder order(window_side);
    int results = 0, telemetry = 0, bad_frames = 0;
    // Queued into window_side's thread. A result is bad if its image is empty or not three 8-bit
    // channels, or if ms is negative or NaN; the !(ms >= 0) form also catches NaN.
    QObject::connect(&w, &TrackerWorker::result, &window_side,
                     [&](const cv::Mat& rgb, const MetricsRecord&, double ms) {
                         ++results;
                         if (rgb.empty() || rgb.type() != CV_8UC3 || !(ms >= 0))
                             ++bad_frames;
                     });
    // to_variant_map runs only to exercise the conversion on the GUI thread.
    QObject::connect(&w, &TrackerWorker::telemetry, &window_side, [&](const MetricsRecord& m) {
        ++telemetry;
        (void)m.to_variant_map();
    });
    QThread thread;
    w.moveToThread(&thread);
    QObject::connect(&thread, &QThread::started, &w, &TrackerWorker::loop);
    QObject::connect(&thread, &QThread::finished, &window_side, [&] { app.quit(); });
    order.count(&thread, &QThread::finished);
    kelvora::testing::ThreadEnd ended(thread);
    QObject::connect(&w, &TrackerWorker::finished, &window_side, [&] { ended.quit(); });
    order.count(&w, &TrackerWorker::result);
    order.count(&w, &TrackerWorker::telemetry);
    order.count(&w, &TrackerWorker::finished);

    // The fixed seed repeats the same setter values on every run, though the timing still varies.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int tick = 0;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, &gui, [&] {
        // Twelve actions in turn, one per 3 ms tick, each touching the worker or the shared
        // tracker, axis or cycle from the GUI thread while the loop runs.
        switch (tick++ % 12) {
            case 0:
                w.setShowPerf(unit(rng) < 0.5);
                break;
            case 1:
                w.setShowCamera(unit(rng) < 0.5);
                break;
            case 2:
                w.setPlaying(unit(rng) < 0.7);
                break;
            case 3:
                w.setRateMin(unit(rng));
                w.setRateMax(0.5 + unit(rng) * 2);
                w.setSpeedHi(unit(rng) * 30);
                break;
            case 4:
                rig.axis.set_gain(unit(rng) * 5);
                break;
            case 5:
                rig.axis.zero();
                break;
            case 6:
                rig.cycle.reset();
                break;
            case 7:
                rig.tracker.reset_for_camera_switch();
                break;
            case 8:
                // tick has already been incremented, and here it is 12k + 9, so successive
                // handovers alternate between the two sources.
                w.setGrab(sources[static_cast<std::size_t>(tick) % 2]);
                break;
            case 9:
                w.seek(unit(rng) * 2 - 1);
                break;
            case 10:
                // At this case tick is 12k + 11, which is a multiple of 5 only when k ≡ 2 (mod 5):
                // every fifth visit reopens the video.
                if (tick % 5 == 0)
                    w.openVideo(QString::fromStdString(video.path));
                break;
            case 11:
                (void)rig.tracker.snapshot();
                break;
        }
        // Enough of everything, however slow the machine: stop.
        if (tick > 100 && results > 30 && telemetry > 10)
            w.stop();
    });
    w.openVideo(QString::fromStdString(video.path));
    driver.start(3);
    thread.start();
    // A two-minute cap in case the stop condition is never met.
    QTimer::singleShot(120000, &gui, [&] { w.stop(); });  // a bound, should it never get there
    app.exec();
    driver.stop();
    ASSERT_TRUE(thread.wait(5000));
    EXPECT_TRUE(ended.seen());

    EXPECT_EQ(rig.finished(), 1);
    EXPECT_GT(results, 30);
    // exec returns only after the thread's finished signal is handled, so every queued result has
    // been counted by then.
    EXPECT_EQ(results, rig.results_emitted());  // every queued result was handled
    EXPECT_EQ(bad_frames, 0);
    EXPECT_GT(telemetry, 10);
    EXPECT_GT(tick, 100);
    // Each emitted result matches exactly one received datagram.
    EXPECT_EQ(rig.datagrams_received(), rig.results_emitted());
    for (const auto& l : logs.lines())
        EXPECT_EQ(l.find("Worker loop error"), std::string::npos) << l;
}
