/*
 * Parses the thread-count environment settings, sets up OpenCV once per process, and builds the
 * tracker with its constant-velocity Kalman filter. The pool size is computed and checked in the
 * first member initializer, so a refused KELVORA_THREADS throws before any other member or pool
 * thread exists. snapshot and reset_for_camera_switch take the tracker mutex, so a reader on
 * another thread sees one consistent set of fields.
 */
#include "kelvora/core/tracker.h"

#include <climits>
#include <cstdlib>
#include <string_view>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "kelvora/core/log.h"
#include "kelvora/core/value_text.h"

namespace kelvora::core {

namespace {

// The size the tracker's pool gets from the environment, refused before anything is made.
int pool_size_from_environment() {
    const int n =
        tracker_pool_size(std::getenv("KELVORA_THREADS"), std::thread::hardware_concurrency());
    return ThreadPool::checked_size(n);
}

}  // namespace

std::optional<long long> parse_env_int(const char* text) {
    if (text == nullptr)
        return std::nullopt;
    const auto parsed = text::parse_int(text);
    // An out-of-range number is rejected rather than clamped, so callers treat it as unset.
    if (!parsed || parsed->saturated)
        return std::nullopt;
    return parsed->value;
}

int opencv_threads_setting(const char* text) {
    const auto v = parse_env_int(text);
    if (!v || *v < INT_MIN || *v > INT_MAX)
        return 0;
    return static_cast<int>(*v);
}

int tracker_pool_size(const char* text, unsigned processors) {
    // A value above INT_MAX falls through as if unset; "-5" comes back as -5 for checked_size to
    // refuse.
    if (const auto v = parse_env_int(text); v && *v <= INT_MAX)
        return *v < INT_MIN ? INT_MIN : static_cast<int>(*v);
    if (processors == 0)
        return 4;
    // Clamped to [2, 4]: 16 processors give 4, one processor gives 2.
    return static_cast<int>(std::max(2u, std::min(4u, processors)));
}

void tracker_module_startup() {
    static std::once_flag once;
    std::call_once(once, [] {
        const int threads = opencv_threads_setting(std::getenv("KELVORA_OPENCV_THREADS"));
        cv::setUseOptimized(true);
        cv::setNumThreads(threads);
    });
}

Tracker::Tracker(const TrackerConfig& cfg_, AxisMeter& axis_, MoveMeter& meter_,
                 std::shared_ptr<const Clock> clock)
    : _pool_size(pool_size_from_environment()),
      cfg(cfg_),
      axis(axis_),
      meter(meter_),
      log(kelvora::log::get("kelvora.core.tracker.Tracker")),
      KERNEL_5(cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5))),
      KERNEL_3(cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3))),
      kf(4, 2, 0, CV_32F),
      _clock(std::move(clock)),
      pool(_pool_size) {
    // The filter assumes 30 frames per second: each predict adds velocity/30 to the position.
    const float dt = static_cast<float>(1.0 / 30.0);
    kf.transitionMatrix = (cv::Mat_<float>(4, 4) << 1, 0, dt, 0,  //
                           0, 1, 0, dt,                           //
                           0, 0, 1, 0,                            //
                           0, 0, 0, 1);
    // Only the position (x, y) is measured; the velocity is inferred by the filter.
    kf.measurementMatrix = (cv::Mat_<float>(2, 4) << 1, 0, 0, 0,  //
                            0, 1, 0, 0);
    // Built in double, then converted to the filter's float type.
    cv::Mat q = cv::Mat::zeros(4, 4, CV_64F);
    q.at<double>(0, 0) = 0.05;
    q.at<double>(1, 1) = 0.05;
    q.at<double>(2, 2) = 0.1;
    q.at<double>(3, 3) = 0.1;
    q.convertTo(kf.processNoiseCov, CV_32F);
    kf.measurementNoiseCov = cv::Mat::eye(2, 2, CV_32F) * 0.1;
    kf.errorCovPost = cv::Mat::eye(4, 4, CV_32F);
    kf.statePost = cv::Mat::zeros(4, 1, CV_32F);
    // One slot more than trail_max, so the vector need not reallocate when it briefly holds one
    // extra point.
    trail.reserve(static_cast<std::size_t>(trail_max) + 1);
}

Tracker::~Tracker() = default;

TrackerSnapshot Tracker::snapshot() const {
    std::lock_guard lock(_mutex);
    return TrackerSnapshot{status, visible, lost_frames, search_roi, hsv_mean, hsv_std, calibrated};
}

void Tracker::reset_for_camera_switch() {
    std::lock_guard lock(_mutex);
    calibrated = false;
    search_roi.reset();
    lost_frames = cfg.MAX_LOST + 1;
    _set_status("searching", std::string("camera-switch"));
    // Otherwise a detection, which only ever changes the coarse word, could never replace
    // the "reacquiring" the next search sets; the dwell times stay as they are.
    _status_coarse = "searching";
}

}  // namespace kelvora::core
