/*
 * Builds the worker and holds the setters that the GUI thread calls directly while loop() runs on
 * the worker's thread. Each setter either stores an atomic flag, forwards to MotionSignals or
 * VideoPlayback, swaps the frame source under _grab_mutex, or resets the frame-rate bookkeeping
 * under _perf_mutex, which the loop also takes. stop() only clears _running, so the pass under way
 * finishes first. _build_metrics_dict gathers the values of one pass into the record sent with its
 * result and telemetry.
 */
#include "kelvora/workers/tracker_worker.h"

#include "kelvora/core/log.h"
#include "kelvora/core/value_text.h"

namespace kelvora::workers {

// Every member that reads the clock parameter is declared before _clock, so they are built before
// it is moved from; reordering the declarations would hand them an empty pointer. _fps_last_t
// starts at the current monotonic time, so the first frame-rate estimate covers the time since
// construction.
TrackerWorker::TrackerWorker(std::shared_ptr<core::FrameSource> grab_, core::Tracker& tracker_,
                             core::AxisMeter& axis_, core::CycleMeter& cycle_meter,
                             core::VamClient& vam_, QObject* parent,
                             std::shared_ptr<const core::Clock> clock,
                             VideoPlayback::Opener video_opener)
    : QObject(parent),
      tracker(tracker_),
      axis(axis_),
      cycle(cycle_meter),
      vam(vam_),
      prof(60, clock),
      motion(clock->wall()),
      video(clock, std::move(video_opener)),
      _fps_last_t(clock->monotonic()),
      _clock(std::move(clock)),
      _log(log::get("kelvora.workers.tracker_worker")),
      _intake(_log),
      grab(std::move(grab_)) {
    // Queued signals carry these to the GUI thread.
    qRegisterMetaType<cv::Mat>("cv::Mat");
    qRegisterMetaType<MetricsRecord>("kelvora::workers::MetricsRecord");
}

// Returns a copy of the pointer taken under the lock, so a read keeps its source alive even if
// setGrab replaces it during that read.
std::shared_ptr<core::FrameSource> TrackerWorker::current_grab() const {
    std::lock_guard lock(_grab_mutex);
    return grab;
}

void TrackerWorker::setPlaying(bool on) {
    video.setPlaying(on);
}

// The loop reads this flag when it next chooses the frame to show, so the change takes effect on
// the following pass.
void TrackerWorker::setShowCamera(bool on) {
    show_camera.store(on);
    _log->debug("show_camera -> {}", text::show(on));
}

void TrackerWorker::setRateMin(double v) {
    motion.set_rate_min(v);
}
void TrackerWorker::setRateMax(double v) {
    motion.set_rate_max(v);
}
void TrackerWorker::setSpeedHi(double v) {
    motion.set_speed_hi(v);
}

void TrackerWorker::setGrab(std::shared_ptr<core::FrameSource> new_grab) {
    _log->info("Setting new capture source.");
    // A read under way keeps its own reference to the old source.
    std::lock_guard lock(_grab_mutex);
    grab = std::move(new_grab);
}

void TrackerWorker::seek(double secs) {
    // VideoPlayback::seek can throw on a non-finite position or distance; the error is logged here
    // and never reaches the GUI-thread caller.
    try {
        video.seek(secs);
    } catch (const std::exception& e) {
        _log->error("Seek failed: {}", e.what());
    }
}

void TrackerWorker::openVideo(const QString& path) {
    video.openVideo(path.toStdString());
}

void TrackerWorker::stop() {
    _log->info("Stop signal received.");
    // Only clears the flag: loop() sees it after the current pass, then logs and emits finished().
    _running.store(false);
}

void TrackerWorker::setShowPerf(bool on) {
    show_perf.store(on);
    _log->debug("show_perf -> {}", text::show(on));
    tracker.set_verbose(on);
    if (!on)
        return;
    // Read before taking our own lock: the tracker's lock is never taken inside it.
    const int lost = tracker.snapshot().lost_frames;
    // When the display is turned on, the profiler and the one-second frame-rate and diagnostics
    // windows start again. _lost_prev is seeded with the tracker's current loss count, so a loss
    // already under way is not reported as a new TRACK LOST.
    const double nowp = _clock->monotonic();
    std::lock_guard lock(_perf_mutex);
    prof.reset();
    _diag_last = 0.0;
    _fps_last_t = nowp;
    _fps_count = 0;
    _fps_est = 0.0;
    _lost_prev = lost;
}

std::pair<double, double> TrackerWorker::_update_motion_metrics(double pos_norm, double speed,
                                                                double now) {
    return motion.update(pos_norm, speed, now, axis.cfg.clamp);
}

void TrackerWorker::_update_video_frame(double rate, double now) {
    video._update_video_frame(rate, now);
}

// Reads _snap, which _pass refreshes after the tracker and cycle steps, and motion.speed_env,
// updated earlier in the same pass. cycle_text is set only on passes where a cycle event occurred.
MetricsRecord TrackerWorker::_build_metrics_dict(
    double pos_norm, double pos_move, double rate, int cycle_count,
    const std::optional<core::CycleEvent>& cycle_event) {
    MetricsRecord m;
    m.rate = rate;
    m.pos = pos_norm;
    m.speed = motion.speed_env;
    m.move = pos_move;
    m.cycles = cycle_count;
    if (cycle_event)
        m.cycle_text = cycle_text(*cycle_event);
    m.status = _snap.status;
    m.lost = _snap.lost_frames;
    m.visible = _snap.visible;
    return m;
}

}  // namespace kelvora::workers
