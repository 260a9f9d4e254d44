// Milliseconds per Tracker::step on 1280x720 synthetic frames, per path, next to the floor
// (mirror + HSV conversion of one full frame, which every step pays at least in part).
//
//   ./build/bench/bench_tracker --benchmark_repetitions=10 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <vector>

#include <opencv2/imgproc.hpp>

#include "kelvora/core/tracker.h"
#include "support/synthetic.h"

using namespace kelvora::core;
using namespace kelvora::testing;

namespace {

constexpr double kT0 = 1.7e9;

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
    for (auto _ : state) {
        cv::Mat mirrored, hsv;
        cv::flip(frame, mirrored, 1);
        cv::cvtColor(mirrored, hsv, cv::COLOR_BGR2HSV);
        benchmark::DoNotOptimize(hsv.data);
    }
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

}  // namespace

BENCHMARK(BM_Floor_FlipAndHsv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Step_Locked)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Step_SearchNoRescan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Step_LostWithRescan)->Unit(benchmark::kMillisecond)->UseRealTime();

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
