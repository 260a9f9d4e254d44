// Process CPU time per processed pass of the whole chain, next to the flip + HSV floor.
//
// The real AsyncCapture -> TrackerWorker -> VamClient chain runs on a scripted 1280x720 camera
// that delivers a moving marker 60 times a second; a UDP receiver on 127.0.0.1 takes the
// datagrams, and the results go through a queued connection into this thread's event loop,
// where they are turned into images the way the window does it (no drawing). After a warm-up
// (the marker locked), the process CPU time (getrusage: every thread, user and system) over
// the measured seconds, minus the time the camera spends drawing its frames and the time of the
// receiver's thread, is divided by the processed passes (one datagram each). The floor is the CPU
// time of mirroring one frame and converting it to HSV on one thread, measured in the same process.
//
//   ./build/bench/bench_cpu [--seconds 20]
//
// The last line is the default pool (KELVORA_THREADS as the environment gives it); the line
// above it has the same figures for KELVORA_THREADS=1:
//   cpu/pass <ms> ms, floor <ms> ms, ratio <r>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QImage>
#include <QThread>
#include <QTimer>
#include <opencv2/imgproc.hpp>

#include "kelvora/core/axis_meter.h"
#include "kelvora/core/capture.h"
#include "kelvora/core/motion_cycle.h"
#include "kelvora/core/motion_meter.h"
#include "kelvora/core/tracker.h"
#include "kelvora/core/value_text.h"
#include "kelvora/core/vam.h"
#include "kelvora/windows/main_window.h"
#include "kelvora/workers/tracker_worker.h"
#include "support/synthetic.h"
#include "support/udp_receiver.h"
#include "support/worker_rig.h"

namespace {

using namespace kelvora;
using Steady = std::chrono::steady_clock;

const cv::Size kFrameSize{1280, 720};
constexpr double kCameraFps = 60.0;
constexpr double kWarmupSeconds = 2.0;

double seconds_of(const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
}

rusage process_usage() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return ru;
}

// User and system time of every thread of the process.
double process_cpu_seconds(const rusage& ru) {
    return seconds_of(ru.ru_utime) + seconds_of(ru.ru_stime);
}

double thread_cpu_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One period of the sine motion (1.5 Hz at 60 frames a second), made once.
std::shared_ptr<const std::vector<cv::Mat>> marker_frames() {
    testing::SineSequence seq;
    seq.frames = 40;
    seq.scene.size = kFrameSize;
    auto frames = std::make_shared<std::vector<cv::Mat>>();
    for (int i = 0; i < seq.frames; ++i)
        frames->push_back(seq.frame(i));
    return frames;
}

// A camera that delivers the frames in turn, one every 1/60 s of real time. Writing a frame
// into the capture's new matrix is its drawing, timed on the capture thread.
class ScriptedCamera final : public core::VideoDevice {
  public:
    ScriptedCamera(std::shared_ptr<const std::vector<cv::Mat>> frames,
                   std::shared_ptr<std::atomic<double>> drawing_s)
        : _frames(std::move(frames)), _drawing_s(std::move(drawing_s)) {}

    bool isOpened() const override { return _open; }
    bool set(int, double) override { return true; }
    bool grab() override {
        const auto period = std::chrono::duration_cast<Steady::duration>(
            std::chrono::duration<double>(1.0 / kCameraFps));
        const auto now = Steady::now();
        _next = _next == Steady::time_point{} || now - _next > 4 * period ? now : _next + period;
        std::this_thread::sleep_until(_next);
        return _open;
    }
    bool retrieve(cv::Mat& frame) override {
        const double t0 = thread_cpu_seconds();
        (*_frames)[_index++ % _frames->size()].copyTo(frame);
        const double spent = thread_cpu_seconds() - t0;
        _drawing_s->store(_drawing_s->load() + spent);  // this thread is the only writer
        return true;
    }
    void release() override { _open = false; }

  private:
    std::shared_ptr<const std::vector<cv::Mat>> _frames;
    std::shared_ptr<std::atomic<double>> _drawing_s;
    bool _open = true;
    std::size_t _index = 0;
    Steady::time_point _next{};
};

// The window's side of a result: the image it would show, and nothing drawn.
class Consumer final : public QObject {
  public:
    void on_result(const cv::Mat& rgb, const workers::MetricsRecord& metrics, double) {
        _last = windows::MainWindow::_to_qimage(rgb);
        ++shown;
        tracking += metrics.status == "tracking";
    }
    void on_telemetry(const workers::MetricsRecord& metrics) {
        _panel = metrics.to_variant_map();
        ++telemetry;
    }

    long shown = 0;
    long tracking = 0;
    long telemetry = 0;

  private:
    QImage _last;
    QVariantMap _panel;
};

// CPU times of mirroring a frame and converting it to HSV, on this thread, new images each
// time as a step makes them. Taken before and after a run; the floor is their median.
std::vector<double> floor_times_s(const cv::Mat& frame) {
    std::vector<double> times;
    for (int i = 0; i < 300; ++i) {
        const double t0 = thread_cpu_seconds();
        cv::Mat mirrored, hsv;
        cv::flip(frame, mirrored, 1);
        cv::cvtColor(mirrored, hsv, cv::COLOR_BGR2HSV);
        times.push_back(thread_cpu_seconds() - t0);
    }
    return times;
}

struct Figures {
    double cpu_per_pass_ms = 0.0;
    double floor_ms = 0.0;
    std::string summary;

    std::string line() const {
        return "cpu/pass " + text::fixed(cpu_per_pass_ms, 3) + " ms, floor " +
               text::fixed(floor_ms, 3) + " ms, ratio " +
               text::fixed(cpu_per_pass_ms / floor_ms, 3);
    }
};

struct Snapshot {
    double cpu_s;
    long minor_faults;
    double drawing_s;
    double receiver_s;
    long datagrams;
    long shown;
    long tracking;
    double wall_s;
};

Figures run_chain(const std::shared_ptr<const std::vector<cv::Mat>>& frames, double seconds) {
    Figures fig;
    std::vector<double> floor_times = floor_times_s(frames->front());

    // Datagrams are counted as they arrive: one per processed pass.
    testing::UdpReceiver rx;
    std::atomic<long> datagrams{0};
    std::atomic<bool> receiving{true};
    std::atomic<double> receiver_s{0.0};  // the receiver stands for the consumer: not counted
    std::thread receiver([&] {
        while (receiving.load()) {
            if (rx.receive(0.05))
                datagrams.fetch_add(1);
            receiver_s.store(thread_cpu_seconds());
        }
    });

    core::MoveConfig move_cfg{.ema_alpha = 0.3,
                              .start_thresh_px_s = 0.9,
                              .stop_thresh_px_s = 0.55,
                              .min_frames = 2,
                              .min_mag_px = 0.15};
    core::MoveMeter meter(move_cfg);
    core::AxisConfig axis_cfg = kelvora::testing::window_axis_config();
    core::AxisMeter axis(axis_cfg);
    core::TrackerConfig tracker_cfg;
    core::Tracker tracker(tracker_cfg, axis, meter);
    core::CycleConfig cycle_cfg;
    core::CycleMeter cycle(cycle_cfg);
    core::VamClient vam("127.0.0.1", rx.port());

    auto drawing_s = std::make_shared<std::atomic<double>>(0.0);
    auto capture = std::make_shared<core::AsyncCapture>(
        0, kFrameSize, static_cast<int>(kCameraFps), std::nullopt, nullptr,
        [frames, drawing_s](int, int) {
            return std::make_unique<ScriptedCamera>(frames, drawing_s);
        });
    capture->start();

    QThread worker_thread;
    workers::TrackerWorker worker(capture, tracker, axis, cycle, vam);
    worker.moveToThread(&worker_thread);
    Consumer consumer;
    QObject::connect(&worker, &workers::TrackerWorker::result, &consumer, &Consumer::on_result);
    QObject::connect(&worker, &workers::TrackerWorker::telemetry, &consumer,
                     &Consumer::on_telemetry);
    QObject::connect(&worker_thread, &QThread::started, &worker, &workers::TrackerWorker::loop);
    worker_thread.start();
    worker.setRateMin(0.25);
    worker.setRateMax(1.5);
    worker.setSpeedHi(15.0);

    auto snapshot = [&] {
        const rusage ru = process_usage();
        return Snapshot{process_cpu_seconds(ru),
                        ru.ru_minflt,
                        drawing_s->load(),
                        receiver_s.load(),
                        datagrams.load(),
                        consumer.shown,
                        consumer.tracking,
                        std::chrono::duration<double>(Steady::now().time_since_epoch()).count()};
    };
    Snapshot first{}, last{};
    QTimer::singleShot(static_cast<int>(kWarmupSeconds * 1000), [&] { first = snapshot(); });
    QTimer::singleShot(static_cast<int>((kWarmupSeconds + seconds) * 1000), [&] {
        last = snapshot();
        QCoreApplication::quit();
    });
    QCoreApplication::exec();

    worker.stop();
    worker_thread.quit();
    worker_thread.wait();
    capture->stop();
    capture->wait_stopped(2000);
    receiving.store(false);
    receiver.join();

    const std::vector<double> after = floor_times_s(frames->front());
    floor_times.insert(floor_times.end(), after.begin(), after.end());
    std::nth_element(floor_times.begin(), floor_times.begin() + floor_times.size() / 2,
                     floor_times.end());
    fig.floor_ms = floor_times[floor_times.size() / 2] * 1000.0;

    const long passes = last.datagrams - first.datagrams;
    const double drawing = last.drawing_s - first.drawing_s;
    const double cpu = last.cpu_s - first.cpu_s - drawing - (last.receiver_s - first.receiver_s);
    fig.cpu_per_pass_ms = passes > 0 ? cpu / static_cast<double>(passes) * 1000.0 : 0.0;
    const long shown = last.shown - first.shown;
    const double wall = last.wall_s - first.wall_s;
    fig.summary =
        "pool of " + std::to_string(tracker.pool.size()) + ": " + std::to_string(passes) +
        " passes in " + text::fixed(wall, 1) + " s (" +
        text::fixed(static_cast<double>(passes) / wall, 1) + "/s), " + std::to_string(shown) +
        " frames shown, " +
        text::fixed(shown > 0 ? 100.0 * static_cast<double>(last.tracking - first.tracking) /
                                    static_cast<double>(shown)
                              : 0.0,
                    1) +
        " % tracking, camera drawing " +
        text::fixed(passes > 0 ? drawing / static_cast<double>(passes) * 1000.0 : 0.0, 3) +
        " ms/pass, " +
        text::fixed(passes > 0 ? static_cast<double>(last.minor_faults - first.minor_faults) /
                                     static_cast<double>(passes)
                               : 0.0,
                    1) +
        " page faults/pass, process " + text::fixed(cpu / wall * 100.0, 1) + " % of a core";
    return fig;
}

double seconds_argument(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--seconds") == 0)
            return std::max(1.0, std::atof(argv[i + 1]));
    return 20.0;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = seconds_argument(argc, argv);
    core::tracker_module_startup();
    QCoreApplication app(argc, argv);
    const auto frames = marker_frames();

    const char* env = std::getenv("KELVORA_THREADS");
    const std::optional<std::string> pool_env =
        env ? std::optional<std::string>(env) : std::nullopt;

    ::setenv("KELVORA_THREADS", "1", 1);
    const Figures single = run_chain(frames, seconds);
    std::printf("KELVORA_THREADS=1: %s\n", single.summary.c_str());
    std::fflush(stdout);

    if (pool_env)
        ::setenv("KELVORA_THREADS", pool_env->c_str(), 1);
    else
        ::unsetenv("KELVORA_THREADS");
    const Figures pooled = run_chain(frames, seconds);
    std::printf("KELVORA_THREADS=%s: %s\n", pool_env ? pool_env->c_str() : "(unset)",
                pooled.summary.c_str());
    std::printf("%s\n%s\n", single.line().c_str(), pooled.line().c_str());
    return 0;
}
