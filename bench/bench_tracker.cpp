// Milliseconds per Tracker::step on 1280x720 synthetic frames, per path, next to the floor
// (mirror + HSV conversion of one full frame, which every step pays at least in part).
//
//   ./build/bench/bench_tracker --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
//
// BM_Step_Cluttered also reports the median and the 99th percentile of single steps
// (median_ms, p99_ms) and, when the floor ran before it in the same run, both as ratios to the
// floor's median step (median_x, p99_x):
//
//   ./build/bench/bench_tracker --benchmark_filter='Floor|Cluttered'

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "kelvora/core/tracker.h"
#include "support/stats.h"
#include "support/synthetic.h"

using namespace kelvora::core;
using namespace kelvora::testing;

namespace {

constexpr double kT0 = 1.7e9;

// Wall time of single iterations, for the median and the tail of one step.
class IterationTimes {
  public:
    void start() { _t0 = std::chrono::steady_clock::now(); }
    void stop() {
        _ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - _t0)
                .count());
    }
    double quantile(double q) const { return kelvora::testing::percentile(_ms, q); }

  private:
    std::chrono::steady_clock::time_point _t0;
    std::vector<double> _ms;
};

// The floor's median iteration of this run, once it has run.
std::optional<double> floor_median_ms;

// One second of the sine motion, frames made once.
const std::vector<cv::Mat>& moving_disc() {
    static const std::vector<cv::Mat> frames = [] {
        SineSequence seq;
        seq.frames = 60;
        std::vector<cv::Mat> out;
        for (int i = 0; i < seq.frames; ++i)
            out.push_back(seq.frame(i));
        return out;
    }();
    return frames;
}

const cv::Mat& no_disc() {
    static const cv::Mat frame = [] {
        SceneOptions o;
        o.occluded = true;
        return make_scene(o);
    }();
    return frame;
}

// A large, noisy dull-green object with a ragged outline, no marker; the noise changes from
// frame to frame as a camera's does.
const std::vector<cv::Mat>& cluttered_room() {
    static const std::vector<cv::Mat> frames = [] {
        ClutterOptions o;
        std::vector<cv::Mat> out;
        for (unsigned seed = 1; seed <= 16; ++seed) {
            o.seed = seed;
            out.push_back(make_cluttered_scene(o));
        }
        return out;
    }();
    return frames;
}

struct Rig {
    TrackerConfig cfg;
    AxisMeter axis;
    MoveMeter meter;
    Tracker tracker{cfg, axis, meter};
    double t = kT0;

    TrackResult step(const cv::Mat& frame) {
        t += 1.0 / 60;
        return tracker.step(frame, t);
    }
};

void BM_Floor_FlipAndHsv(benchmark::State& state) {
    const cv::Mat& frame = moving_disc()[0];
    IterationTimes times;
    for (auto _ : state) {
        times.start();
        cv::Mat mirrored, hsv;
        cv::flip(frame, mirrored, 1);
        cv::cvtColor(mirrored, hsv, cv::COLOR_BGR2HSV);
        benchmark::DoNotOptimize(hsv.data);
        times.stop();
    }
    floor_median_ms = times.quantile(0.5);
}

// (a) Locked on a disc in sine motion.
void BM_Step_Locked(benchmark::State& state) {
    Rig rig;
    const auto& frames = moving_disc();
    rig.step(frames[0]);
    std::size_t i = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rig.step(frames[i++ % frames.size()]).display.data);
        if (!rig.tracker.visible)
            state.SkipWithError("lost the disc");
    }
}

// (b) Searching before the first lock, lost 0..2 frames: growing window, no rescan.
void BM_Step_SearchNoRescan(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) {
        if (rig.tracker.lost_frames >= rig.cfg.RELAX_STEPS) {
            rig.tracker.lost_frames = 0;
            rig.tracker.search_roi.reset();
        }
        benchmark::DoNotOptimize(rig.step(no_disc()).display.data);
    }
}

// (c) Lost beyond MAX_LOST: the central window plus the full-frame rescan on every call.
void BM_Step_LostWithRescan(benchmark::State& state) {
    Rig rig;
    while (rig.tracker.lost_frames <= rig.cfg.MAX_LOST)
        rig.step(no_disc());
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.step(no_disc()).display.data);
}

// (d) Locked onto the cluttered room's object: the locked window covers most of the frame, the
// adaptive mask finds nothing in it and the rescue mask gives the object's long outline.
void BM_Step_Cluttered(benchmark::State& state) {
    Rig rig;
    const auto& frames = cluttered_room();
    std::size_t i = 0;
    while (!rig.tracker.calibrated && i < frames.size())
        rig.step(frames[i++]);
    IterationTimes times;
    for (auto _ : state) {
        times.start();
        benchmark::DoNotOptimize(rig.step(frames[i++ % frames.size()]).display.data);
        times.stop();
        if (!rig.tracker.visible)
            state.SkipWithError("lost the object");
    }
    const double median = times.quantile(0.5);
    const double p99 = times.quantile(0.99);
    state.counters["median_ms"] = median;
    state.counters["p99_ms"] = p99;
    if (floor_median_ms) {
        state.counters["median_x"] = median / *floor_median_ms;
        state.counters["p99_x"] = p99 / *floor_median_ms;
    }
}

}  // namespace

BENCHMARK(BM_Floor_FlipAndHsv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Step_Locked)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Step_SearchNoRescan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Step_LostWithRescan)->Unit(benchmark::kMillisecond)->UseRealTime();
// 600 steps, ten seconds of camera frames: enough for the 99th percentile.
BENCHMARK(BM_Step_Cluttered)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(600);

// OpenCV set up as the program sets it up (optimised paths, its own threading off by default).
int main(int argc, char** argv) {
    tracker_module_startup();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
