#pragma once
// A processing worker wired the way the window wires it (meters, tracker, a real UDP client
// aimed at a real receiver), with every signal recorded through direct connections, so that
// tests can run the loop on their own thread and read what it produced.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "kelvora/core/axis_meter.h"
#include "kelvora/core/motion_cycle.h"
#include "kelvora/core/motion_meter.h"
#include "kelvora/core/tracker.h"
#include "kelvora/core/vam.h"
#include "kelvora/workers/tracker_worker.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/scripted_source.h"
#include "support/udp_receiver.h"

namespace kelvora::testing {

// The worker's logger, and the messages `logs` caught from it.
inline constexpr const char* kWorkerLog = "kelvora.workers.tracker_worker";
std::vector<std::string> worker_lines(const LogCapture& logs);

// The axis configuration the window builds.
core::AxisConfig window_axis_config();

// A small camera frame with the green disc in its middle, and one without it.
cv::Mat disc(cv::Size size = {320, 240});
cv::Mat no_disc(cv::Size size = {320, 240});
// `n` copies of one frame.
std::vector<std::optional<cv::Mat>> repeat(const cv::Mat& frame, int n);

struct WorkerRig {
    struct Result {
        cv::Mat rgb;
        workers::MetricsRecord metrics;
        double frame_ms;
        // Datagrams that arrived since the previous result: the one of this pass, on loopback.
        std::vector<std::vector<std::uint8_t>> datagrams;
    };
    struct Telemetry {
        double mono;  // the clock's monotonic time at emission
        workers::MetricsRecord metrics;
    };

    // `vam_from_env`: the UDP client reads VAM_PORT, which the rig points at its receiver.
    explicit WorkerRig(std::shared_ptr<const core::Clock> clock = nullptr,
                       bool vam_from_env = false);
    ~WorkerRig();

    // Builds the worker on `source` and records its signals.
    workers::TrackerWorker& make_worker(
        std::shared_ptr<core::FrameSource> source,
        workers::VideoPlayback::Opener opener = workers::VideoPlayback::default_opener());

    // Copies of what was recorded so far.
    std::vector<Result> results() const;
    std::vector<Telemetry> telemetry() const;
    int finished() const;
    int results_emitted() const;
    int datagrams_received() const;
    // Drops the results held so far, as a window does once it has handled them.
    void release_results();

    std::shared_ptr<FakeClock> fake;  // the clock, when none was given
    std::shared_ptr<const core::Clock> clock;
    core::AxisConfig axis_cfg = window_axis_config();
    core::AxisMeter axis{axis_cfg};
    core::MoveConfig move_cfg;
    core::MoveMeter meter{move_cfg};
    core::TrackerConfig tracker_cfg;
    core::Tracker tracker;
    core::CycleMeter cycle;
    UdpReceiver rx;
    core::VamClient vam;
    std::unique_ptr<workers::TrackerWorker> worker;
    // Results keep their frames unless this is false (long runs).
    std::atomic<bool> keep_frames{true};

  private:
    mutable std::mutex _mutex;
    std::vector<Result> _results;
    std::vector<Telemetry> _telemetry;
    int _finished = 0;
    int _emitted = 0;
    int _datagrams = 0;
};

// A source that plays `frames` and stops the rig's worker at the first read past them.
std::shared_ptr<ScriptedSource> frames_then_stop(WorkerRig& rig,
                                                 std::vector<std::optional<cv::Mat>> frames);

}  // namespace kelvora::testing
