/*
 * Helpers for tracker-worker tests: a centred disc or an empty frame, scripts that stop the worker
 * at their end, a fixed axis configuration, and WorkerRig. WorkerRig wires a TrackerWorker to its
 * own tracker, meters, clock, UDP client and receiver. make_worker connects the result, telemetry
 * and finished signals with direct connections, so the handlers run on the emitting thread. They
 * record into vectors and counters behind one mutex, and the accessors return copies taken under
 * that lock.
 */
#include "support/worker_rig.h"

#include <cstdlib>
#include <string>

#include "support/synthetic.h"

namespace kelvora::testing {
namespace {

core::VamClient make_vam(int port, bool from_env) {
    // Otherwise VAM_HOST is removed and VAM_PORT set to the receiver's port before the client is
    // built without arguments; these changes remain after the rig is gone.
    if (!from_env)
        return core::VamClient("127.0.0.1", port);
    ::unsetenv("VAM_HOST");
    ::setenv("VAM_PORT", std::to_string(port).c_str(), 1);
    return core::VamClient();
}

}  // namespace

std::vector<std::string> worker_lines(const LogCapture& logs) {
    return logs.messages(kWorkerLog);
}

cv::Mat disc(cv::Size size) {
    SceneOptions o;
    o.size = size;
    o.centre = {size.width / 2.0, size.height / 2.0};
    o.radius = 20;
    return make_scene(o);
}

cv::Mat no_disc(cv::Size size) {
    SceneOptions o;
    o.size = size;
    o.occluded = true;
    return make_scene(o);
}

std::vector<std::optional<cv::Mat>> repeat(const cv::Mat& frame, int n) {
    // All elements share the one pixel buffer, but ScriptedSource::read clones each frame, so the
    // sharing never reaches the worker.
    return std::vector<std::optional<cv::Mat>>(static_cast<std::size_t>(n), frame);
}

std::shared_ptr<ScriptedSource> frames_then_stop(WorkerRig& rig,
                                                 std::vector<std::optional<cv::Mat>> frames) {
    // The callback holds the rig by reference and calls rig.worker, so make_worker must have run
    // before the script reaches its end.
    return ScriptedSource::of(std::move(frames), [&rig] { rig.worker->stop(); });
}

core::AxisConfig window_axis_config() {
    core::AxisConfig c;
    c.axis = "y";
    c.coord_ema = 0.5;
    c.deadzone_px = 0.5;
    c.norm_mode = "frame";
    c.norm_pixels = 400;
    c.clamp = 1.5;
    c.gain = 5.0;
    return c;
}

WorkerRig::WorkerRig(std::shared_ptr<const core::Clock> clock_, bool vam_from_env)
    : fake(clock_ ? nullptr : std::make_shared<FakeClock>()),
      clock(clock_ ? std::move(clock_) : fake),
      tracker(tracker_cfg, axis, meter, clock),
      vam(make_vam(rx.port(), vam_from_env)) {}

WorkerRig::~WorkerRig() = default;

workers::TrackerWorker& WorkerRig::make_worker(std::shared_ptr<core::FrameSource> source,
                                               workers::VideoPlayback::Opener opener) {
    // A second call replaces the worker, destroying the previous one.
    worker = std::make_unique<workers::TrackerWorker>(std::move(source), tracker, axis, cycle, vam,
                                                      nullptr, clock, std::move(opener));
    using workers::MetricsRecord;
    QObject::connect(
        worker.get(), &workers::TrackerWorker::result, worker.get(),
        [this](const cv::Mat& rgb, const MetricsRecord& m, double ms) {
            // Draining here assigns every datagram queued so far to this result.
            auto datagrams = rx.drain();
            std::lock_guard lock(_mutex);
            ++_emitted;
            _datagrams += static_cast<int>(datagrams.size());
            // Unless keep_frames is set, an empty Mat is stored in place of the frame.
            _results.push_back({keep_frames ? rgb : cv::Mat(), m, ms, std::move(datagrams)});
        },
        Qt::DirectConnection);
    QObject::connect(
        worker.get(), &workers::TrackerWorker::telemetry, worker.get(),
        [this](const MetricsRecord& m) {
            std::lock_guard lock(_mutex);
            // Each telemetry record is stamped with the rig clock's monotonic time when it is
            // emitted.
            _telemetry.push_back({clock->monotonic(), m});
        },
        Qt::DirectConnection);
    QObject::connect(
        worker.get(), &workers::TrackerWorker::finished, worker.get(),
        [this] {
            std::lock_guard lock(_mutex);
            ++_finished;
        },
        Qt::DirectConnection);
    return *worker;
}

std::vector<WorkerRig::Result> WorkerRig::results() const {
    std::lock_guard lock(_mutex);
    return _results;
}

std::vector<WorkerRig::Telemetry> WorkerRig::telemetry() const {
    std::lock_guard lock(_mutex);
    return _telemetry;
}

int WorkerRig::results_emitted() const {
    std::lock_guard lock(_mutex);
    return _emitted;
}

int WorkerRig::datagrams_received() const {
    std::lock_guard lock(_mutex);
    return _datagrams;
}

void WorkerRig::release_results() {
    std::lock_guard lock(_mutex);
    // Clears the stored results but not the counters, so results_emitted and datagrams_received
    // keep their totals.
    _results.clear();
}

int WorkerRig::finished() const {
    std::lock_guard lock(_mutex);
    return _finished;
}

}  // namespace kelvora::testing
