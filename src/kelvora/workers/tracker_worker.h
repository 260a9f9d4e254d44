#pragma once
// The processing worker: runs the per-frame loop on its own thread (frame in, tracker step,
// motion signals, video advance, half-strokes, heads-up display, one UDP datagram, one result
// for the window, throttled telemetry, pacing to 60 passes a second).
//
// The window builds it on the GUI thread, moves it to its QThread and connects that thread's
// started() to loop(). The loop never returns to the thread's event loop, so every setter is
// called directly on the GUI thread; each one is safe against the running loop.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <spdlog/logger.h>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <opencv2/core/mat.hpp>

#include "kelvora/core/axis_meter.h"
#include "kelvora/core/clock.h"
#include "kelvora/core/frame_source.h"
#include "kelvora/core/motion_cycle.h"
#include "kelvora/core/profiler.h"
#include "kelvora/core/tracker.h"
#include "kelvora/core/vam.h"
#include "kelvora/workers/frame_intake.h"
#include "kelvora/workers/metrics_record.h"
#include "kelvora/workers/motion_signals.h"
#include "kelvora/workers/video_playback.h"

Q_DECLARE_METATYPE(cv::Mat)

namespace kelvora::workers {

class TrackerWorker : public QObject {
    Q_OBJECT

  public:
    static constexpr double target_dt = 1.0 / 60.0;
    // Results waiting for the window are bounded by memory: at most kMaxWaitingBytes of
    // images, or kMaxWaitingSeconds of passes, whichever is fewer frames. A frame the window
    // has not shown by then is worth nothing to the user: further passes make no result until
    // the window catches up. Datagrams and telemetry are never held back.
    static constexpr std::size_t kMaxWaitingBytes = 64 * 1024 * 1024;
    static constexpr double kMaxWaitingSeconds = 0.5;
    // The bound in frames of `size` (at least one).
    static int max_waiting_results(cv::Size size);

    TrackerWorker(std::shared_ptr<core::FrameSource> grab, core::Tracker& tracker,
                  core::AxisMeter& axis, core::CycleMeter& cycle_meter, core::VamClient& vam,
                  QObject* parent = nullptr,
                  std::shared_ptr<const core::Clock> clock = core::system_clock(),
                  VideoPlayback::Opener video_opener = VideoPlayback::default_opener());

    // The frame source the next read uses.
    std::shared_ptr<core::FrameSource> current_grab() const;

  signals:
    void result(const cv::Mat& rgb, const kelvora::workers::MetricsRecord& metrics,
                double frame_ms);
    void telemetry(const kelvora::workers::MetricsRecord& metrics);
    void finished();

  public slots:
    void setPlaying(bool on);
    void setShowCamera(bool on);
    void setRateMin(double v);
    void setRateMax(double v);
    void setSpeedHi(double v);
    void setGrab(std::shared_ptr<kelvora::core::FrameSource> new_grab);
    void seek(double secs);
    void openVideo(const QString& path);
    void stop();
    void setShowPerf(bool on);
    void loop();

  public:
    // Collaborators, shared with the window.
    core::Tracker& tracker;
    core::AxisMeter& axis;
    core::CycleMeter& cycle;
    core::VamClient& vam;

    // Guarded by _perf_mutex while the loop runs.
    core::Prof prof;
    std::atomic<bool> show_perf{false};
    // move_tau .. rate_ema: the move value, speed envelope and rate.
    MotionSignals motion;
    std::atomic<bool> show_camera{false};
    // video_cap .. _last_video_t: the video file.
    VideoPlayback video;
    std::atomic<bool> _running{true};
    // Loop thread only.
    double _ui_emit_last = 0.0;
    const double _ui_emit_interval = 1.0 / 30.0;
    // Guarded by _perf_mutex: setShowPerf resets them from the GUI thread.
    double _diag_last = 0.0;
    double _fps_last_t;
    int _fps_count = 0;
    double _fps_est = 0.0;
    int _lost_prev = 0;

    // The pass's parts, in loop order (loop thread).
    std::optional<cv::Mat> _read_camera_frame();
    std::pair<double, double> _update_motion_metrics(double pos_norm, double speed, double now);
    void _update_video_frame(double rate, double now);
    // What is shown: the tracker's image or the playing video's frame (read only: the HUD is
    // drawn on a converted image of our own), or none for a black frame of the tracker's size.
    std::optional<cv::Mat> _select_display_frame(const cv::Mat& tracker_bgr);
    // The shown frame made straight in the window's RGB order, with the HUD; none when the
    // window is too far behind to get it.
    std::optional<cv::Mat> _shown_frame(const cv::Mat& tracker_bgr, double pos_move,
                                        const std::optional<core::CycleEvent>& cycle_event);
    // Draws on the RGB image of `_shown_frame`.
    void _draw_hud(cv::Mat& rgb, double pos_move,
                   const std::optional<core::CycleEvent>& cycle_event);
    MetricsRecord _build_metrics_dict(double pos_norm, double pos_move, double rate,
                                      int cycle_count,
                                      const std::optional<core::CycleEvent>& cycle_event);
    void _emit_throttled_telemetry(const MetricsRecord& metrics, double now_perf);
    void _pace_loop(double t0, double target);
    void _report_performance(core::Prof& profiler);
    // One pass of the loop; false after a miss.
    bool _pass();

  private:
    void _mark(const char* stage);
    // Whether this pass makes a result for the window: false while the waiting ones reach
    // the bound (one warning when that begins).
    bool _result_wanted(cv::Size size);
    // Frame rate, loss and diagnostics bookkeeping after the result (steps that log).
    void _track_health(const cv::Mat& tracker_bgr, const MetricsRecord& metrics);

    std::shared_ptr<const core::Clock> _clock;
    std::shared_ptr<spdlog::logger> _log;
    // Frames read from the source pass through it (loop thread).
    FrameIntake _intake;
    mutable std::mutex _grab_mutex;
    std::shared_ptr<core::FrameSource> grab;
    std::mutex _perf_mutex;
    // The tracker's fields as read once after this pass's step (loop thread).
    core::TrackerSnapshot _snap{};
    bool _backlog_full = false;
};

}  // namespace kelvora::workers
