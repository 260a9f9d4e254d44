#pragma once
// The green-marker tracker: colour masks, candidate scoring and selection, a locked search
// window with a growing fallback search and a downscaled full-frame rescan, a constant-velocity
// Kalman filter, and the overlay. One mutex guards a whole step and the camera-switch reset;
// the heavy mask work runs on the tracker's own pool.

#include <array>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <spdlog/logger.h>
#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>

#include "kelvora/core/axis_meter.h"
#include "kelvora/core/clock.h"
#include "kelvora/core/motion_meter.h"
#include "kelvora/core/thread_pool.h"

namespace kelvora::core {

struct TrackerConfig {
    int GREEN_H_LO = 40;
    int GREEN_H_HI = 85;
    int GREEN_S_MIN = 50;
    int GREEN_V_MIN = 40;
    int GREEN_G_DOM = 10;
    double MIN_AREA_FRAC = 0.0002;
    double MAX_AREA_FRAC = 0.3;
    int ABS_MIN_AREA_PX = 20;
    int MIN_RADIUS_PX = 3;
    int FALLBACK_MIN_PIXELS = 12;  // carried, never read
    int MAX_LOST = 30;
    int RELAX_STEPS = 3;
    int RELAX_S_DROP = 15;
    int RELAX_V_DROP = 10;
    int RELAX_GDOM_DROP = 5;
    double ROI_GROW_PER_LOST = 0.35;
    int GLOBAL_RESCAN_EVERY = 1;
    double GLOBAL_DOWNSCALE = 0.5;
    bool ADAPTIVE_UPDATE = true;     // carried, never read
    double ADAPT_ALPHA = 0.08;       // carried, never read
    bool SHOW_MASK_OVERLAY = false;  // carried, never read
};

// The fields a reader on another thread may look at, taken together under the tracker's mutex.
struct TrackerSnapshot {
    std::string status;
    bool visible;
    int lost_frames;
    std::optional<cv::Rect> search_roi;
    std::optional<std::array<double, 3>> hsv_mean, hsv_std;
    bool calibrated;
};

// What one step returns: the mirrored frame with the overlay, an empty mask slot, the axis
// position and the speed in marker diameters per second (0.0 without a detection).
struct TrackResult {
    cv::Mat display;
    std::optional<cv::Mat> mask;  // always none
    double pos_norm;
    double speed;
};

// A marker candidate: the minimum enclosing circle of a contour, in mask pixels.
struct MarkerCandidate {
    double cx;
    double cy;
    double radius;
    std::vector<cv::Point> contour;
};

// Means and standard deviations of (hue, saturation, value).
using ColourStats = std::pair<std::array<double, 3>, std::array<double, 3>>;

// Text of a value in a tracker line: texts unchanged, numbers and flags in the shared value
// text, rectangles as "(x, y, w, h)".
std::string value_text(const std::string& v);
std::string value_text(const char* v);
std::string value_text(std::string_view v);
std::string value_text(int v);
std::string value_text(long v);
std::string value_text(long long v);
std::string value_text(double v);
std::string value_text(bool v);
std::string value_text(const cv::Rect& r);
// A number shown rounded to `ndigits` decimals (ties to even); an integer
// stays an integer. Rounded only when the line is actually written.
struct Rounded {
    std::variant<int, double> value;
    int ndigits;
};
std::string value_text(const Rounded& r);

// A base-10 integer with optional surrounding white space and one leading sign; none for
// anything else (and for values beyond the range of long long).
std::optional<long long> parse_env_int(const char* text);

// OpenCV's thread count from KELVORA_OPENCV_THREADS' text (none: unset); 0 for text that is
// not an integer or lies outside int.
int opencv_threads_setting(const char* text);

// The pool size from KELVORA_THREADS' text (none: unset) and the processor count (0: unknown):
// an explicit integer as written, else max(2, min(4, n)), 4 when n is unknown. Explicit values
// below 1 come back as they are (the pool refuses them); values beyond int count as unset.
int tracker_pool_size(const char* text, unsigned processors);

// Once per process: OpenCV's optimised paths on and its thread count from
// KELVORA_OPENCV_THREADS. The entry calls it before anything else uses OpenCV.
void tracker_module_startup();

class Tracker {
    // First, so that a refused pool size ends the construction before anything else exists.
    int _pool_size;

  public:
    // Throws std::invalid_argument when KELVORA_THREADS gives a size below 1. `clock` is the
    // status debounce's wall clock.
    Tracker(const TrackerConfig& cfg, AxisMeter& axis, MoveMeter& meter,
            std::shared_ptr<const Clock> clock = system_clock());
    ~Tracker();

    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;

    // ---- status and diagnostics (the caller holds the mutex or owns the tracker alone) ----
    void _set_coarse(const std::string& new_status, std::optional<std::string> reason = {});
    void set_verbose(bool on);

    template <typename... Args>
    void _dbg(std::string_view msg, const Args&... name_value_pairs);

    // Logs "status=<word> reason=<reason> name=value ..." and sets `status`, only on a change;
    // no text is built otherwise.
    template <typename... Args>
    void _set_status(const std::string& new_status, std::optional<std::string> reason = {},
                     const Args&... name_value_pairs);

    // ---- rectangles and masks ----
    static cv::Rect clamp_rect(int x, int y, int w, int h, int W, int H);
    static std::pair<cv::Mat, cv::Mat> safe_crop_pair(const cv::Mat& bgr, const cv::Mat& hsv,
                                                      const cv::Rect& rect);
    // `kernel` none means KERNEL_5.
    std::optional<cv::Mat> make_green_mask(const std::optional<cv::Mat>& bgr,
                                           const std::optional<cv::Mat>& hsv, int s_min, int v_min,
                                           double gdom_min, int extra_dilate = 0,
                                           const std::optional<cv::Mat>& kernel = {},
                                           int open_iters = 1, int close_iters = 1) const;

    // ---- colour statistics ----
    // The mean direction of angles in degrees, in [0, 360); NaN for an empty list.
    static double circular_mean_deg(const std::vector<double>& values_deg);
    static double circular_blend(double h_old, double h_new, double a);
    std::optional<ColourStats> refine_from_mask(const cv::Mat& hsv, const cv::Mat& mask) const;

    cv::Mat build_adaptive_mask(const cv::Mat& hsv, double h_mean, double s_mean, double v_mean,
                                double h_std, double s_std, double v_std) const;

    // The hue, saturation and value ranges of the adaptive mask (the hue window split in two
    // where it wraps around 0 or 179).
    struct AdaptiveRange {
        cv::Scalar lo;
        cv::Scalar hi;
        std::optional<std::pair<cv::Scalar, cv::Scalar>> wrapped;
    };
    AdaptiveRange _adaptive_range(double h_mean, double s_mean, double v_mean, double h_std,
                                  double s_std, double v_std) const;
    // The adaptive mask before its morphology, on rows of an HSV image; `out` is a view.
    static void _adaptive_rows(const cv::Mat& hsv, const AdaptiveRange& range, cv::Mat out);
    // A cheap test on 8-bit BGR pixels that every pixel inside `range` passes: its value
    // floor, the spread of the channels that its saturation floor implies, and green as the
    // largest channel when the hue window lies inside green's sector. A row in which no pixel
    // passes needs neither its HSV image nor the range test: its mask row is all zero.
    struct PixelPrefilter {
        int v_min;
        int spread_min;
        bool green_max;
    };
    static PixelPrefilter _prefilter_for(const AdaptiveRange& range);
    // Whether one of the `n` BGR pixels at `bgr` passes.
    static bool _may_pass(const uchar* bgr, int n, const PixelPrefilter& f);

    double contour_green_purity_score(const cv::Mat& bgr, const cv::Mat& hsv,
                                      const std::vector<cv::Point>& contour) const;

    // ---- search window and rescan ----
    // The clamped square window around (px, py) and its half-side before clamping.
    std::pair<cv::Rect, int> expand_roi_around(double px, double py, double base_size,
                                               int lost_frames, int W, int H) const;
    // (cx, cy, radius) of the largest green blob in full-frame pixels, or none. `hsv` is not
    // read.
    std::optional<std::array<double, 3>> fullframe_rescan_fast(const cv::Mat& frame,
                                                               const cv::Mat& hsv, double px,
                                                               double py, int relax) const;

    // ---- the step and its parts ----
    // Mirrors the frame, searches, updates filter, meters and window, draws the overlay.
    // Holds the tracker's mutex for the whole call.
    TrackResult step(const cv::Mat& frame_bgr, double t_now);

    std::optional<MarkerCandidate> _select_best_from_mask(
        const std::optional<cv::Mat>& mask_img, const cv::Mat& frame,
        const std::optional<cv::Mat>& hsv_for_scoring, double px, double py,
        bool allow_tiny = false);

    // The update after the search: filter, meters, trail, window, loss count, coarse status,
    // then the overlay on `display` (the mirrored frame, or a copy of it no task reads).
    // `keep_window`: a window re-aimed by this call's rescan survives a loss beyond MAX_LOST.
    TrackResult _update_and_draw(const std::optional<MarkerCandidate>& best, cv::Mat display,
                                 double t_now, bool keep_window = false);

    // ---- cross-thread access ----
    TrackerSnapshot snapshot() const;
    // The camera switch: not calibrated, no window, lost beyond MAX_LOST, status and coarse
    // status "searching".
    void reset_for_camera_switch();

    // ---- fields, in construction order ----
    const TrackerConfig& cfg;
    AxisMeter& axis;
    MoveMeter& meter;
    std::shared_ptr<spdlog::logger> log;
    std::atomic<bool> _verbose{false};
    std::string status = "init";
    bool visible = false;
    std::string _status_coarse = "searching";
    double _status_min_dwell = 0.5;
    double _status_last_change_t = 0.0;
    double _status_last_logged = 0.0;
    double _status_log_interval = 2.0;
    bool calibrated = false;
    std::optional<std::array<double, 3>> hsv_mean;
    std::optional<std::array<double, 3>> hsv_std;
    std::optional<cv::Rect> search_roi;
    std::vector<cv::Point> trail;  // newest first
    int trail_max = 32;
    int last_radius = 80;
    int lost_frames = 0;
    bool printed_reacq = false;
    const cv::Mat KERNEL_5;
    const cv::Mat KERNEL_3;
    const cv::Scalar SKIN_LOWER{0, 133, 77};
    const cv::Scalar SKIN_UPPER{255, 173, 127};
    cv::KalmanFilter kf;

    // Selection on a window mask placed at `offset` in a zero image of `frame`'s size, without
    // building that image: the contours, their order and every figure come out the same.
    // An empty `window_mask` stands for a window in which nothing was found.
    std::optional<MarkerCandidate> _select_best_in_window(
        const cv::Mat& window_mask, cv::Point offset, const cv::Mat& frame,
        const std::optional<cv::Mat>& hsv_for_scoring, double px, double py,
        bool allow_tiny = false);

  private:
    struct StepCall;  // one call's working state, tracker_step_call.h

    // Each path mirrors `frame_bgr` into the call's frame itself, in the same strips as its
    // first HSV work, so that a call hands work to the pool threads once for both.
    std::optional<MarkerCandidate> _search_locked(StepCall& call, const cv::Mat& frame_bgr);
    std::optional<MarkerCandidate> _search_growing(StepCall& call, const cv::Mat& frame_bgr);

    // Saturation, value and green-dominance floors of the colour mask at a relax level.
    struct MaskThresholds {
        int s_min;
        int v_min;
        int gdom;
    };
    MaskThresholds _relaxed_thresholds(int relax) const;
    // The loose rescue mask of a window; `_submit_rescue` builds it as a pool task.
    std::optional<cv::Mat> _rescue_mask(const cv::Mat& bgr_sub, const cv::Mat& hsv_sub) const;
    void _submit_rescue(StepCall& call, const cv::Mat& bgr_sub, const cv::Mat& hsv_sub);
    // A pool task of the call; its callable, with the images it took, is shared with the
    // call (StepCall::task_inputs).
    template <typename F>
    auto _submit_task(StepCall& call, F fn);
    // A task the step may leave behind (the rescue mask, the rescan) and the hand-over of its
    // error: a task nobody waits for has its error logged instead of dropped.
    class TaskWatch;  // tracker_step_call.h
    template <typename F>
    auto _submit_leavable(StepCall& call, const char* name, std::shared_ptr<TaskWatch>& watch,
                          F fn);
    // `line` at WARNING, once per distinct text (the first kMaxTaskErrorTexts texts).
    void _warn_task_error(const std::string& line);
    static constexpr std::size_t kMaxTaskErrorTexts = 64;
    // Pixels whose green channel exceeds max(blue, red) + margin, the sum saturating at 255.
    static void _green_dominant(const cv::Mat& bgr, int margin, cv::Mat& out);

    // Row strips of a rows x cols image spread over the pool (the calling thread takes part),
    // each strip big enough to be worth a hand-over; the results equal the whole-image
    // operations. `_morph` needs a source that is a whole buffer, not a view, and zero outside
    // the rows [span.first, span.second); it sets `span` to those rows of its result.
    void _in_strips(int rows, int cols, const std::function<void(int, int)>& fn) const;
    cv::Mat _morph(const cv::Mat& src, int op, const cv::Mat& kernel, int iterations,
                   std::pair<int, int>& span) const;
    // Opening, then closing, then an extra dilation, with the given iterations (0: none).
    // `rows`, when given, receives rows of the result outside which it is zero.
    cv::Mat _open_close(const cv::Mat& mask, const cv::Mat& kernel, int open_iters, int close_iters,
                        int extra_dilate = 0, std::pair<int, int>* rows = nullptr) const;
    cv::Mat _to_hsv(const cv::Mat& bgr) const;

    std::shared_ptr<const Clock> _clock;
    mutable std::mutex _mutex;
    // Texts of task errors already logged; written from pool threads too.
    std::mutex _task_errors_mutex;
    std::set<std::string> _task_errors_logged;

    std::optional<MarkerCandidate> _select_from_contours(
        const std::vector<std::vector<cv::Point>>& contours, const cv::Mat& frame,
        const std::optional<cv::Mat>& hsv_for_scoring, double px, double py, bool allow_tiny);

    void _write_dbg(std::string line);
    void _write_status(const std::string& line, const std::string& new_status);

  public:
    // Test seam: read by the step when it submits a task it may leave behind, and called with
    // the task's name ("Rescue mask", "Rescan") at the start of that task. A probe that throws
    // stands for a failing task.
    std::function<void(const char* task)> _task_probe;

    // Made last, destroyed first: no task outlives the fields it reads. Thread-safe itself,
    // so the const mask builders may spread their work over it.
    mutable ThreadPool pool;
};

namespace detail {
inline void append_pairs(std::string&) {}
template <typename V, typename... Rest>
void append_pairs(std::string& out, std::string_view name, const V& value, const Rest&... rest) {
    out += ' ';
    out += name;
    out += '=';
    out += value_text(value);
    append_pairs(out, rest...);
}
}  // namespace detail

template <typename... Args>
void Tracker::_set_status(const std::string& new_status, std::optional<std::string> reason,
                          const Args&... name_value_pairs) {
    static_assert(sizeof...(Args) % 2 == 0, "_set_status takes name/value pairs");
    if (new_status == status)
        return;
    std::string line = "status=" + new_status;
    if (reason && !reason->empty())
        line += " reason=" + *reason;
    detail::append_pairs(line, name_value_pairs...);
    _write_status(line, new_status);
}

template <typename... Args>
void Tracker::_dbg(std::string_view msg, const Args&... name_value_pairs) {
    static_assert(sizeof...(Args) % 2 == 0, "_dbg takes name/value pairs");
    if (!_verbose.load(std::memory_order_relaxed))
        return;
    std::string line(msg);
    detail::append_pairs(line, name_value_pairs...);
    _write_dbg(std::move(line));
}

}  // namespace kelvora::core
