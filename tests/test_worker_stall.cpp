// The window's thread blocked for 5 s while the worker runs on 1920x1080 frames: the images
// waiting for the window stay within their bound, every datagram still goes out, the frames
// that are shown arrive in order, and memory returns to its level from before the stall.

#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <limits>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

#include "kelvora/core/axis_meter.h"
#include "kelvora/core/clock.h"
#include "kelvora/core/motion_cycle.h"
#include "kelvora/core/motion_meter.h"
#include "kelvora/core/tracker.h"
#include "kelvora/core/vam.h"
#include "kelvora/workers/result_frames.h"
#include "kelvora/workers/tracker_worker.h"
#include "support/log_capture.h"
#include "support/queued_order.h"
#include "support/scripted_source.h"
#include "support/synthetic.h"
#include "support/udp_receiver.h"
#include "support/worker_rig.h"

using kelvora::testing::LogCapture;
using kelvora::testing::ScriptedSource;
using kelvora::testing::UdpReceiver;
using kelvora::workers::MetricsRecord;
using kelvora::workers::TrackerWorker;

namespace {

using namespace std::chrono_literals;

// Sanitizers keep shadow memory (and AddressSanitizer freed blocks) resident and slow the loop
// many times over: resident size is checked in the plain build only, which also runs the stall
// for a hundred passes more.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kPlainBuild = false;
#else
constexpr bool kPlainBuild = true;
#endif

// Resident memory of this process.
std::size_t rss_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// The pass number, written into the frame's top-left pixel; the tracker mirrors it to the
// top-right, and the window's RGB image has the channels the other way round.
void stamp(cv::Mat& bgr, int i) {
    bgr.at<cv::Vec3b>(0, 0) = cv::Vec3b(i & 255, (i >> 8) & 255, 0);
}
int stamp_of(const cv::Mat& rgb) {
    const cv::Vec3b p = rgb.at<cv::Vec3b>(0, rgb.cols - 1);
    return p[2] + 256 * p[1];
}

}  // namespace

// Polls `done` every millisecond until it holds or `limit` has passed; a failure that says how
// long it waited otherwise.
template <class Done>
::testing::AssertionResult poll_until(Done done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return ::testing::AssertionFailure() << "timed out after " << limit.count() << " s";
        std::this_thread::sleep_for(1ms);
    }
    return ::testing::AssertionSuccess();
}

TEST(WindowStall, FiveSecondsBlockedAt1080p) {
    int argc = 1;
    char name[] = "test_worker_stall";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    kelvora::core::tracker_module_startup();
    LogCapture logs;

    const cv::Size size(1920, 1080);
    const std::size_t frame_bytes = static_cast<std::size_t>(size.area()) * 3;
    const int limit = TrackerWorker::max_waiting_results(size);

    // A wait that times out fails where it waited and ends the run: the camera no longer waits
    // for the window, the worker stops, and the counts of a run cut short are not checked.
    std::atomic<bool> gave_up{false};

    // The camera gives its next frame only once the window has handled every earlier result,
    // so that the window never falls behind however slow the machine is, but for the reads
    // before `free_until`: those come as fast as the worker takes them.
    std::atomic<int> free_until{0};
    std::atomic<int> reads{0};
    kelvora::testing::SceneOptions scene;
    scene.size = size;
    scene.centre = {900, 500};
    auto source = std::make_shared<ScriptedSource>([&, frame = kelvora::testing::make_scene(scene)](
                                                       int i) mutable -> std::optional<cv::Mat> {
        // On the worker's thread: the window's side stops the worker at its next result.
        if (const auto waited = poll_until(
                [&] {
                    return gave_up.load() || i < free_until.load() ||
                           kelvora::workers::live_result_frames() == 0;
                },
                60s);
            !waited) {
            ADD_FAILURE() << "Read " << i
                          << ", waiting for the window to handle every result: " << waited.message()
                          << " (" << kelvora::workers::live_result_frames() << " still held)";
            gave_up = true;
        }
        stamp(frame, i);
        reads = i + 1;
        return frame;
    });

    // Datagrams are counted as they arrive, whatever the window does.
    UdpReceiver rx;
    std::atomic<int> datagrams{0};
    std::jthread receiver([&](const std::stop_token& stop) {
        while (!stop.stop_requested())
            if (rx.receive(0.05))
                datagrams.fetch_add(1);
    });

    kelvora::core::AxisConfig axis_cfg = kelvora::testing::window_axis_config();
    kelvora::core::AxisMeter axis(axis_cfg);
    kelvora::core::MoveConfig move_cfg;
    kelvora::core::MoveMeter meter(move_cfg);
    kelvora::core::TrackerConfig tracker_cfg;
    kelvora::core::Tracker tracker(tracker_cfg, axis, meter);
    kelvora::core::CycleMeter cycle;
    kelvora::core::VamClient vam("127.0.0.1", rx.port());
    QThread worker_thread;
    TrackerWorker worker(source, tracker, axis, cycle, vam);
    worker.moveToThread(&worker_thread);
    worker.setShowCamera(true);

    std::size_t rss_before = 0, rss_peak = 0, rss_after = 0;
    std::size_t results_peak = 0;
    int shown_before_stall = 0, shown_after_stall = 0, reads_in_stall = 0;
    std::jthread sampler;
    const auto give_up = [&] {
        gave_up = true;
        worker.stop();
    };
    // The window's thread held while the worker makes `passes` more reads at its own pace.
    const auto hold_window = [&](int passes) {
        const int start = reads.load();
        free_until = start + passes;
        if (const auto waited = poll_until([&] { return reads.load() >= start + passes; }, 600s);
            !waited) {
            ADD_FAILURE() << "Window held for " << passes << " reads: " << waited.message() << " ("
                          << reads.load() - start << " made)";
            give_up();
        }
    };
    // As many results as the result buffers keep for reuse: after them the buffers held are as
    // many as after the stall, so that the memory before and after compares like with like.
    const auto refill = [&] { hold_window(3); };
    // The window's thread stuck for 5 s, and at least until the worker has gone on past the
    // bound: in the plain build for a hundred passes more, which the window skips.
    const int stall_passes = limit + (kPlainBuild ? 110 : 10);
    const auto stall = [&] {
        rss_before = rss_bytes();
        rss_peak = rss_before;
        kelvora::workers::reset_result_frame_peak();
        sampler = std::jthread([&](const std::stop_token& stop) {
            while (!stop.stop_requested()) {
                rss_peak = std::max(rss_peak, rss_bytes());
                std::this_thread::sleep_for(5ms);
            }
        });
        const int reads_at_start = reads.load();
        free_until = std::numeric_limits<int>::max();
        std::this_thread::sleep_for(5s);
        if (const auto waited =
                poll_until([&] { return reads.load() - reads_at_start >= stall_passes; }, 600s);
            !waited) {
            ADD_FAILURE() << "Stall, after its 5 s, waiting for " << stall_passes
                          << " reads: " << waited.message() << " (" << reads.load() - reads_at_start
                          << " made)";
            give_up();
        }
        free_until = 0;
        reads_in_stall = reads.load() - reads_at_start;
    };
    const auto finish = [&] {
        sampler.request_stop();
        sampler.join();
        results_peak = kelvora::workers::result_frame_memory().peak_bytes;
        rss_after = rss_bytes();
        worker.stop();
    };

    // The window's side, queued into this thread: it copies each image, as the window does.
    // Every queued call is handled before the loop ends (the thread's end quits it). Ten frames,
    // the refill and ten frames more, then the stall, then enough frames shown after it.
    QObject window, gui;  // gui: the test's own calls, which the order does not count
    kelvora::testing::QueuedOrder order(window);
    std::vector<int> shown;
    cv::Mat last;
    enum class Phase { warm_up, steady, stalled, after, done } phase = Phase::warm_up;
    int steady_from = 0;
    QObject::connect(&worker, &TrackerWorker::result, &window,
                     [&](const cv::Mat& rgb, const MetricsRecord&, double) {
                         if (gave_up.load()) {
                             worker.stop();
                             return;
                         }
                         last = rgb.clone();
                         shown.push_back(stamp_of(rgb));
                         const int n = static_cast<int>(shown.size());
                         if (phase == Phase::warm_up && n == 10) {
                             phase = Phase::steady;
                             refill();
                             steady_from = n;
                         } else if (phase == Phase::steady && n == steady_from + 10) {
                             phase = Phase::stalled;
                             shown_before_stall = n;
                             QTimer::singleShot(0, &gui, [&] {
                                 stall();
                                 shown_after_stall = static_cast<int>(shown.size());
                                 phase = Phase::after;
                             });
                         } else if (phase == Phase::after && n >= shown_after_stall + limit + 10) {
                             phase = Phase::done;
                             finish();
                         }
                     });
    QObject::connect(&worker_thread, &QThread::started, &worker, &TrackerWorker::loop);
    QObject::connect(&worker_thread, &QThread::finished, &window, [] { QCoreApplication::quit(); });
    order.count(&worker_thread, &QThread::finished);
    kelvora::testing::ThreadEnd ended(worker_thread);
    QObject::connect(&worker, &TrackerWorker::finished, &window, [&] { ended.quit(); });
    order.count(&worker, &TrackerWorker::result);
    order.count(&worker, &TrackerWorker::finished);

    worker_thread.start();
    QCoreApplication::exec();
    ASSERT_TRUE(worker_thread.wait(5000));
    ASSERT_TRUE(ended.seen());
    if (gave_up.load())
        return;  // the wait that timed out has failed the test
    ASSERT_EQ(phase, Phase::done);
    // Every pass sends its datagram; the last ones may still be on their way.
    ASSERT_TRUE(poll_until([&] { return datagrams.load() >= reads.load(); }, 60s))
        << "Datagrams of every pass: " << datagrams.load() << " of " << reads.load() << " arrived";
    receiver.request_stop();
    receiver.join();

    const std::size_t bound = static_cast<std::size_t>(limit) * frame_bytes;
    EXPECT_EQ(limit, 10);  // 64 MiB at this size
    EXPECT_LE(results_peak, bound + frame_bytes);

    // Every pass sent its datagram, and the frames the window showed came in order.
    EXPECT_EQ(datagrams.load(), source->reads());
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end());
    // The window skipped the frames it could not take during the stall, and showed frames
    // again after it; one warning for the one episode.
    EXPECT_GE(reads_in_stall, stall_passes);
    EXPECT_GT(source->reads(), static_cast<int>(shown.size()) + stall_passes - limit - 10);
    EXPECT_GT(static_cast<int>(shown.size()), shown_before_stall + 10);
    int warnings = 0;
    for (const auto& l : logs.lines())
        warnings += l.find("frames behind") != std::string::npos;
    EXPECT_EQ(warnings, 1);

    if (!kPlainBuild)
        return;
    EXPECT_LE(rss_peak - rss_before, bound + frame_bytes)
        << "before " << rss_before << ", peak " << rss_peak;
    EXPECT_LE(static_cast<double>(rss_after), 1.1 * static_cast<double>(rss_before))
        << "before " << rss_before << ", after " << rss_after;
}
