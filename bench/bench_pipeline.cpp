// One whole worker pass on a 1280x720 frame while the tracker is locked on (read copy, tracker
// step, motion signals, cycle, HUD, datagram, RGB conversion, metrics), next to the tracker's
// step alone on the same frames and the floor that every pass pays anyway: mirroring the frame
// and converting it to HSV.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "kelvora/core/axis_meter.h"
#include "kelvora/core/motion_cycle.h"
#include "kelvora/core/motion_meter.h"
#include "kelvora/core/tracker.h"
#include "kelvora/core/vam.h"
#include "kelvora/workers/tracker_worker.h"
#include "support/synthetic.h"

namespace {

using namespace kelvora;

// Real time, no pacing: a pass is timed, not slept out.
class UnpacedClock final : public core::Clock {
  public:
    double wall() const override { return core::system_clock()->wall(); }
    double monotonic() const override { return core::system_clock()->monotonic(); }
    void sleep(double) const override {}
};

// The sine sequence, frame after frame, each read a fresh copy as the capture hands it out.
class LoopingSource final : public core::FrameSource {
  public:
    explicit LoopingSource(std::vector<cv::Mat> frames) : _frames(std::move(frames)) {}
    std::optional<cv::Mat> read() override { return _frames[_next++ % _frames.size()].clone(); }

  private:
    std::vector<cv::Mat> _frames;
    std::size_t _next = 0;
};

std::vector<cv::Mat> sine_frames() {
    testing::SineSequence seq;
    seq.frames = 120;
    std::vector<cv::Mat> out;
    for (int i = 0; i < seq.frames; ++i)
        out.push_back(seq.frame(i));
    return out;
}

// A receiver that is bound but never reads: datagrams go out as they would to VaM.
int bound_udp_port(int& fd) {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

struct Pipeline {
    std::vector<cv::Mat> frames = sine_frames();
    core::AxisConfig axis_cfg = [] {
        core::AxisConfig c;
        c.coord_ema = 0.5;
        c.deadzone_px = 0.5;
        c.gain = 5.0;
        return c;
    }();
    core::AxisMeter axis{axis_cfg};
    core::MoveConfig move_cfg;
    core::MoveMeter meter{move_cfg};
    core::TrackerConfig tracker_cfg;
    core::Tracker tracker{tracker_cfg, axis, meter};
    core::CycleMeter cycle;
    int rx_fd = -1;
    core::VamClient vam{"127.0.0.1", bound_udp_port(rx_fd)};
    workers::TrackerWorker worker{
        std::make_shared<LoopingSource>(frames), tracker, axis, cycle, vam, nullptr,
        std::make_shared<UnpacedClock>()};

    Pipeline() {
        core::tracker_module_startup();
        for (int i = 0; i < 60; ++i)
            worker._pass();  // lock on
    }
    ~Pipeline() { ::close(rx_fd); }
};

Pipeline& pipeline() {
    static Pipeline p;
    return p;
}

void BM_WorkerPass(benchmark::State& state) {
    auto& p = pipeline();
    for (auto _ : state)
        benchmark::DoNotOptimize(p.worker._pass());
    state.counters["tracking"] = p.tracker.snapshot().status == "tracking";
}

// The tracker's share of a pass: the same frames, read and stepped, nothing else.
void BM_TrackerStepOnly(benchmark::State& state) {
    auto& p = pipeline();
    std::size_t i = 0;
    double t = core::system_clock()->wall();
    for (auto _ : state) {
        cv::Mat frame = p.frames[i++ % p.frames.size()].clone();
        benchmark::DoNotOptimize(p.tracker.step(frame, t += 1.0 / 60).display.data);
    }
}

void BM_FlipHsvFloor(benchmark::State& state) {
    const auto& frames = pipeline().frames;
    std::size_t i = 0;
    for (auto _ : state) {
        cv::Mat mirrored, hsv;  // new images, as a step makes them
        cv::flip(frames[i++ % frames.size()], mirrored, 1);
        cv::cvtColor(mirrored, hsv, cv::COLOR_BGR2HSV);
        benchmark::DoNotOptimize(hsv.data);
    }
}

}  // namespace

BENCHMARK(BM_WorkerPass)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(9)
    ->ReportAggregatesOnly();
BENCHMARK(BM_TrackerStepOnly)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(9)
    ->ReportAggregatesOnly();
BENCHMARK(BM_FlipHsvFloor)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(9)
    ->ReportAggregatesOnly();

BENCHMARK_MAIN();
