// The worker's per-frame loop and the steps only it uses.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "kelvora/core/value_text.h"
#include "kelvora/workers/hud.h"
#include "kelvora/workers/result_frames.h"
#include "kelvora/workers/tracker_worker.h"

namespace kelvora::workers {
namespace {

std::string roi_text(const std::optional<cv::Rect>& r) {
    return r ? core::value_text(*r) : "None";
}

// "h,s,v" cut toward zero, or "-" when the tracker has learned no colour yet.
std::string hsv_text(const std::optional<std::array<double, 3>>& v) {
    if (!v)
        return "-";
    std::string out;
    for (std::size_t i = 0; i < 3; ++i) {
        if (i)
            out += ',';
        const double x = (*v)[i];
        // Finite values are cut toward zero, so 12.9 becomes "12" and -3.7 becomes "-3";
        // non-finite ones use text::show.
        out += std::isfinite(x) ? std::to_string(static_cast<long long>(x)) : text::show(x);
    }
    return out;
}

}  // namespace

// Runs passes until stop() clears _running. Any exception ends the loop for good. finished() is
// emitted after both a normal and an error ending, and the standard-error line comes after that
// emit.
void TrackerWorker::loop() {
    std::optional<std::string> error;
    try {
        // The result of _pass is ignored: a miss has already slept, so the loop simply tries
        // again.
        while (_running.load())
            _pass();
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown error";
    }
    // An error ends processing for good; the log must say why, not only standard error.
    if (error)
        _log->error("Worker loop error: {}", *error);
    _log->info("Worker loop finished.");
    emit finished();
    if (error)
        std::fprintf(stderr, "Worker loop error: %s\n", error->c_str());
}

// Takes _perf_mutex because setShowPerf can reset prof from the GUI thread at any time.
void TrackerWorker::_mark(const char* stage) {
    std::lock_guard lock(_perf_mutex);
    prof.mark(stage);
}

// The order matters. _snap is read after the tracker and cycle steps, so the HUD, the metrics and
// the health logging all see the same values. frame_ms is measured after the datagram is sent and
// before the result is emitted. A miss sleeps 1 ms in _read_camera_frame plus 10 ms here, then
// returns without pacing or closing the profiler frame.
bool TrackerWorker::_pass() {
    _mark("tick");
    const double t0 = _clock->monotonic();
    std::optional<cv::Mat> frame = _read_camera_frame();
    if (!frame) {
        _clock->sleep(0.010);
        return false;
    }
    _mark("capture");

    // The tracker, motion, cycle and video steps use wall time; frame_ms, pacing and the health
    // windows use the monotonic clock.
    const double now = _clock->wall();
    core::TrackResult tr = tracker.step(*frame, now);
    const cv::Mat& tracker_bgr = tr.display;
    _mark("track");

    const auto [pos_move, rate] = _update_motion_metrics(tr.pos_norm, tr.speed, now);
    _mark("motion");

    _update_video_frame(rate, now);
    _mark("video");

    const auto [cycle_count, cycle_event] = cycle.step(tr.pos_norm, now, axis.cfg.clamp);
    _snap = tracker.snapshot();
    const std::optional<cv::Mat> rgb = _shown_frame(tracker_bgr, pos_move, cycle_event);
    _mark("hud");

    // The datagram goes out on every successful pass, even when the window is too far behind to
    // get a result.
    vam.send(tr.pos_norm, pos_move, motion.speed_env, rate);
    // For example, t0 = 10.000 s and a reading of 10.004 s give 4.0 ms.
    const double frame_ms = (_clock->monotonic() - t0) * 1000.0;
    const MetricsRecord metrics =
        _build_metrics_dict(tr.pos_norm, pos_move, rate, cycle_count, cycle_event);
    // With no image, no result is emitted; the metrics still reach the window through throttled
    // telemetry.
    if (rgb)
        emit result(*rgb, metrics, frame_ms);
    _mark("blit");

    _track_health(tracker_bgr, metrics);
    _emit_throttled_telemetry(metrics, _clock->monotonic());
    _pace_loop(t0, target_dt);
    _report_performance(prof);
    return true;
}

std::optional<cv::Mat> TrackerWorker::_read_camera_frame() {
    // A local copy of the pointer, so setGrab can swap the source while this read runs. A null
    // source counts as a miss.
    std::shared_ptr<core::FrameSource> source = current_grab();
    std::optional<cv::Mat> frame = source ? source->read() : std::nullopt;
    // A frame the tracker cannot take is a miss, like no frame at all.
    if (frame)
        frame = _intake.accept(std::move(*frame));
    if (frame)
        return frame;
    _clock->sleep(0.001);
    return std::nullopt;
}

std::optional<cv::Mat> TrackerWorker::_select_display_frame(const cv::Mat& tracker_bgr) {
    // A cv::Mat copy shares the tracker's pixels. With the camera hidden and no video playing, the
    // caller gets none and paints a black frame.
    if (show_camera.load())
        return tracker_bgr;
    return video.playing_frame();
}

std::optional<cv::Mat> TrackerWorker::_shown_frame(
    const cv::Mat& tracker_bgr, double pos_move,
    const std::optional<core::CycleEvent>& cycle_event) {
    const std::optional<cv::Mat> source = _select_display_frame(tracker_bgr);
    // The size is known before anything is allocated, so the backlog bound is computed for the
    // frame that would actually be sent.
    const cv::Size size = source ? source->size() : tracker_bgr.size();
    if (!_result_wanted(size))
        return std::nullopt;  // not even converted
    // Always an image of our own: the HUD never draws on the tracker's image or the video's.
    cv::Mat rgb = new_result_frame(size);
    if (source)
        cv::cvtColor(*source, rgb, cv::COLOR_BGR2RGB);
    else
        std::memset(rgb.data, 0, rgb.total() * rgb.elemSize());  // one buffer, no row gaps
    _draw_hud(rgb, pos_move, cycle_event);
    return rgb;
}

void TrackerWorker::_draw_hud(cv::Mat& rgb, double pos_move,
                              const std::optional<core::CycleEvent>&) {
    // The cycle event is not drawn. The image is already in RGB order, so the HUD is told to draw
    // in that order.
    draw_hud(rgb, pos_move, _snap.status, axis.cfg.clamp, ChannelOrder::rgb);
}

// For example, at 1920x1080 a frame is 6,220,800 bytes, giving 10 frames by memory against 30 by
// time, so the bound is 10. At 640x480 the bound is 30. The 1e-9 keeps 0.5 / (1/60) from rounding
// down to 29. A zero-area size counts as one byte per frame, and the bound never drops below one.
int TrackerWorker::max_waiting_results(cv::Size size) {
    const std::size_t frame_bytes =
        std::max<std::size_t>(1, static_cast<std::size_t>(size.area()) * 3);
    const auto by_memory = static_cast<long long>(kMaxWaitingBytes / frame_bytes);
    const auto by_time = static_cast<long long>(kMaxWaitingSeconds / target_dt + 1e-9);
    return static_cast<int>(std::max(1LL, std::min(by_memory, by_time)));
}

bool TrackerWorker::_result_wanted(cv::Size size) {
    // Live results are the ones the window has not handled yet.
    const int limit = max_waiting_results(size);
    // The count covers every live image made by new_result_frame in the process, not only this
    // worker's.
    if (live_result_frames() < limit) {
        _backlog_full = false;
        return true;
    }
    // The warning is logged once per backlog: _backlog_full clears as soon as the count falls
    // under the bound.
    if (!_backlog_full)
        _log->warn("The window is {} frames behind; its frames are skipped until it catches up.",
                   limit);
    _backlog_full = true;
    return false;
}

// Log lines are built under _perf_mutex and written only after it is released. The frame rate is
// the number of passes over a window of at least one second; for example, 59 passes over 1.02 s
// give about 57.8.
void TrackerWorker::_track_health(const cv::Mat& tracker_bgr, const MetricsRecord& metrics) {
    std::vector<std::pair<spdlog::level::level_enum, std::string>> lines;
    const int lost = _snap.lost_frames;
    {
        std::lock_guard lock(_perf_mutex);
        _fps_count += 1;
        const double nowp = _clock->monotonic();
        if (nowp - _fps_last_t >= 1.0) {
            _fps_est = _fps_count / (nowp - _fps_last_t);
            _fps_count = 0;
            _fps_last_t = nowp;
        }

        if (show_perf.load()) {
            // A loss is reported only on the change from zero lost frames to some, and a
            // reacquisition only on the change back, giving the previous count. _lost_prev is
            // updated on every pass, even with the display off.
            if (lost > 0 && _lost_prev == 0)
                lines.emplace_back(spdlog::level::warn, "TRACK LOST: entering search (roi=" +
                                                            roi_text(_snap.search_roi) + ")");
            else if (lost == 0 && _lost_prev > 0)
                lines.emplace_back(spdlog::level::info,
                                   "TRACK REACQUIRED: after " + std::to_string(_lost_prev) +
                                       " lost frames (roi=" + roi_text(_snap.search_roi) + ")");
        }
        _lost_prev = lost;

        if (show_perf.load() && nowp - _diag_last >= 1.0) {
            _diag_last = nowp;
            // Channel 1 of the BGR tracker image is its mean green level.
            const double g = cv::mean(tracker_bgr)[1];
            lines.emplace_back(
                spdlog::level::debug,
                "diag: " + std::to_string(tracker_bgr.cols) + "x" +
                    std::to_string(tracker_bgr.rows) + " fps=" + text::fixed(_fps_est, 1) +
                    " lost=" + std::to_string(lost) + " status=" + _snap.status +
                    " vis=" + text::show(_snap.visible) + " roi=" + roi_text(_snap.search_roi) +
                    " rate=" + text::fixed(metrics.rate, 2) +
                    " speed=" + text::fixed(motion.speed_env, 2) +
                    " pos=" + text::fixed(metrics.pos, 2, true) + " G=" + text::fixed(g, 1) +
                    " HSV=" + hsv_text(_snap.hsv_mean) + "\u00b1" + hsv_text(_snap.hsv_std));
        }
    }
    for (const auto& [level, line] : lines)
        _log->log(level, line);
}

void TrackerWorker::_emit_throttled_telemetry(const MetricsRecord& metrics, double now_perf) {
    // Sends telemetry at most once per 1/30 s of monotonic time. Because _ui_emit_last starts at
    // 0, the first pass sends it once the clock reads at least that interval.
    if (now_perf - _ui_emit_last < _ui_emit_interval)
        return;
    _ui_emit_last = now_perf;
    emit telemetry(metrics);
}

void TrackerWorker::_pace_loop(double t0, double target) {
    const double elapsed = _clock->monotonic() - t0;
    // Overruns are not made up. For example, a 5 ms pass against 16.67 ms sleeps 11.67 ms, while a
    // 20 ms pass does not sleep at all.
    if (elapsed < target)
        _clock->sleep(target - elapsed);
}

void TrackerWorker::_report_performance(core::Prof& profiler) {
    std::optional<std::string> line;
    {
        std::lock_guard lock(_perf_mutex);
        // The profiler frame is closed under the lock and the line is logged after it is released.
        line = profiler.close_frame();
    }
    if (show_perf.load() && line)
        _log->debug(*line);
}

}  // namespace kelvora::workers
