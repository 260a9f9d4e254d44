// One tracking step: set-up, lock decision, and the two search paths.

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "kelvora/core/tracker.h"
#include "kelvora/core/tracker_step_call.h"

namespace kelvora::core {

namespace {

constexpr std::array<double, 3> kDefaultMean{60.0, 200.0, 200.0};
constexpr std::array<double, 3> kDefaultStd{12.0, 20.0, 20.0};

}  // namespace

template <typename F>
auto Tracker::_submit_task(StepCall& call, F fn) {
    auto inputs = std::make_shared<const F>(std::move(fn));
    call.task_inputs.at(call.tasks++) = inputs;
    return pool.submit([inputs] { return (*inputs)(); });
}

template <typename F>
auto Tracker::_submit_leavable(StepCall& call, const char* name, std::shared_ptr<TaskWatch>& watch,
                               F fn) {
    watch = std::make_shared<TaskWatch>(*this, name);
    return _submit_task(call, [name, watch, probe = _task_probe, fn = std::move(fn)] {
        try {
            if (probe)
                probe(name);
            return fn();
        } catch (const std::exception& e) {
            watch->failed(e.what());
            throw;
        } catch (...) {
            watch->failed("unknown error");
            throw;
        }
    });
}

void Tracker::_warn_task_error(const std::string& line) {
    {
        std::lock_guard lock(_task_errors_mutex);
        if (_task_errors_logged.size() >= kMaxTaskErrorTexts ||
            !_task_errors_logged.insert(line).second)
            return;
    }
    log->warn("{}", line);
}

TrackResult Tracker::step(const cv::Mat& frame_bgr, double t_now) {
    std::lock_guard lock(_mutex);
    StepCall call;
    CV_Assert(frame_bgr.type() == CV_8UC3);
    // Mirrored by the path below; nothing before it reads pixels.
    call.frame.create(frame_bgr.size(), frame_bgr.type());
    call.Hf = call.frame.rows;
    call.Wf = call.frame.cols;

    // A camera that changes resolution would leave the window reaching outside the frame.
    if (search_roi)
        search_roi = clamp_rect(search_roi->x, search_roi->y, search_roi->width, search_roi->height,
                                call.Wf, call.Hf);

    if (!calibrated && !search_roi && lost_frames == 0)
        kf.statePost = (cv::Mat_<float>(4, 1) << static_cast<float>(call.Wf * 0.5),
                        static_cast<float>(call.Hf * 0.5), 0.0f, 0.0f);
    const cv::Mat pred = kf.predict();
    call.px = std::max(0.0, std::min(static_cast<double>(pred.at<float>(0)), call.Wf - 1.0));
    call.py = std::max(0.0, std::min(static_cast<double>(pred.at<float>(1)), call.Hf - 1.0));

    const bool have_roi_lock = calibrated && lost_frames <= cfg.MAX_LOST && search_roi;
    const auto best =
        have_roi_lock ? _search_locked(call, frame_bgr) : _search_growing(call, frame_bgr);
    // The overlay goes on pixels no pool task reads: a copy while a task still runs.
    cv::Mat display = call.frame_still_read() ? call.frame.clone() : call.frame;
    return _update_and_draw(best, display, t_now, call.reaimed);
}

Tracker::MaskThresholds Tracker::_relaxed_thresholds(int relax) const {
    return {std::max(40, cfg.GREEN_S_MIN - relax * cfg.RELAX_S_DROP),
            std::max(35, cfg.GREEN_V_MIN - relax * cfg.RELAX_V_DROP),
            std::max(5, cfg.GREEN_G_DOM - relax * cfg.RELAX_GDOM_DROP)};
}

std::optional<cv::Mat> Tracker::_rescue_mask(const cv::Mat& bgr_sub, const cv::Mat& hsv_sub) const {
    const int s_min = std::max(35, cfg.GREEN_S_MIN - 20);
    const int v_min = std::max(30, cfg.GREEN_V_MIN - 20);
    const int gdom = std::max(5, cfg.GREEN_G_DOM - 10);
    return make_green_mask(bgr_sub, hsv_sub, s_min, v_min, gdom, 2, KERNEL_3, 0, 1);
}

void Tracker::_submit_rescue(StepCall& call, const cv::Mat& bgr_sub, const cv::Mat& hsv_sub) {
    call.rescue =
        _submit_leavable(call, "Rescue mask", call.rescue_watch,
                         [this, bgr_sub, hsv_sub] { return _rescue_mask(bgr_sub, hsv_sub); });
}

std::optional<MarkerCandidate> Tracker::_search_locked(StepCall& call, const cv::Mat& frame_bgr) {
    const cv::Rect roi = *search_roi;
    _dbg("roi-locked", "roi", roi, "lost", lost_frames);

    // The adaptive mask (build_adaptive_mask on the window's HSV image) made in the strips that
    // mirror the frame: each strip converts and tests the window's part of its own rows. Rows
    // in which no pixel passes the prefilter hold no pixel of the colour range: their mask row
    // is zero and their HSV row is made only if the rescue needs it. Only the morphology, on
    // the few rows the marker covers, follows on this thread.
    const auto mean = hsv_mean.value_or(kDefaultMean);
    const auto sd = hsv_std.value_or(kDefaultStd);
    const AdaptiveRange range = _adaptive_range(mean[0], mean[1], mean[2], sd[0], sd[1], sd[2]);
    const PixelPrefilter prefilter = _prefilter_for(range);
    cv::Mat hsv_roi(roi.size(), CV_8UC3);
    cv::Mat in_range(roi.size(), CV_8UC1);
    std::vector<uchar> hsv_made(static_cast<std::size_t>(roi.height), 0);  // per window row
    const cv::Range roi_cols(roi.x, roi.x + roi.width);
    // Window rows [a, b) to HSV (and, with `test`, through the colour range).
    const auto convert = [&](int a, int b, bool test) {
        if (a >= b)
            return;
        cv::Mat hsv_rows = hsv_roi.rowRange(a, b);
        cv::cvtColor(call.frame(cv::Range(roi.y + a, roi.y + b), roi_cols), hsv_rows,
                     cv::COLOR_BGR2HSV);
        if (test)
            _adaptive_rows(hsv_rows, range, in_range.rowRange(a, b));
        std::fill(hsv_made.begin() + a, hsv_made.begin() + b, 1);
    };
    _in_strips(call.Hf, call.Wf, [&](int r0, int r1) {
        cv::flip(frame_bgr.rowRange(r0, r1), call.frame.rowRange(r0, r1), 1);
        const int a = std::max(r0, roi.y) - roi.y;
        const int b = std::min(r1, roi.y + roi.height) - roi.y;
        int run = a;  // first row of a run that may hold the colour
        for (int r = a; r < b; ++r) {
            if (_may_pass(call.frame.ptr(roi.y + r) + 3 * roi.x, roi.width, prefilter))
                continue;
            convert(run, r, true);
            std::memset(in_range.ptr(r), 0, static_cast<std::size_t>(roi.width));
            run = r + 1;
        }
        convert(run, b, true);
    });
    const cv::Mat bgr_sub = call.frame(roi);
    std::pair<int, int> rows;
    const cv::Mat sub_mask = _open_close(in_range, KERNEL_5, 1, 1, 0, &rows);
    _dbg("adaptive-mask-ready", "lost", lost_frames);
    // The contours of the rows that can hold any, placed where those rows lie.
    auto best = _select_best_in_window(sub_mask.rowRange(rows.first, rows.second),
                                       roi.tl() + cv::Point(0, rows.first), call.frame,
                                       std::nullopt, call.px, call.py, false);
    if (!best) {
        _dbg("roi-locked-miss-using-rescue");
        // Made only now, its strips spread over the pool: while locked the adaptive mask
        // almost always finds the marker, so a rescue mask made ahead of time would be thrown
        // away on nearly every call.
        _in_strips(roi.height, roi.width, [&](int r0, int r1) {
            int run = r0;  // first row of a run still without its HSV image
            for (int r = r0; r < r1; ++r)
                if (hsv_made[static_cast<std::size_t>(r)]) {
                    convert(run, r, false);
                    run = r + 1;
                }
            convert(run, r1, false);
        });
        if (const auto rescue = _rescue_mask(bgr_sub, hsv_roi))
            best = _select_best_in_window(*rescue, roi.tl(), call.frame, std::nullopt, call.px,
                                          call.py, true);
    }
    return best;
}

std::optional<MarkerCandidate> Tracker::_search_growing(StepCall& call, const cv::Mat& frame_bgr) {
    const int relax = std::min(lost_frames, cfg.RELAX_STEPS);
    if (lost_frames <= cfg.RELAX_STEPS)
        _set_status("searching", std::string("roi"));
    else
        _set_status("reacquiring", std::string("global-scan"), "relax", relax);

    // Mirrored and converted to HSV in the same strips.
    cv::Mat hsv_full(call.frame.size(), CV_8UC3);
    _in_strips(call.Hf, call.Wf, [&](int r0, int r1) {
        cv::Mat mirrored = call.frame.rowRange(r0, r1);
        cv::flip(frame_bgr.rowRange(r0, r1), mirrored, 1);
        cv::Mat hsv_rows = hsv_full.rowRange(r0, r1);
        cv::cvtColor(mirrored, hsv_rows, cv::COLOR_BGR2HSV);
    });

    bool did_full = false;
    if (lost_frames >= cfg.RELAX_STEPS) {
        // A period of 0 would divide by zero.
        if (cfg.GLOBAL_RESCAN_EVERY == 0)
            throw std::domain_error("GLOBAL_RESCAN_EVERY must not be 0");
        if (lost_frames % cfg.GLOBAL_RESCAN_EVERY == 0) {
            call.rescan = _submit_leavable(
                call, "Rescan", call.rescan_watch,
                [this, frame = call.frame, hsv_full, px = call.px, py = call.py, relax] {
                    return fullframe_rescan_fast(frame, hsv_full, px, py, relax);
                });
            did_full = true;
            _dbg("kick-global-rescan", "relax", relax);
        }
    }

    if (!did_full || !search_roi) {
        const int base =
            search_roi ? std::max(search_roi->width, search_roi->height) / 2 : last_radius * 2;
        auto window = expand_roi_around(static_cast<int>(call.px), static_cast<int>(call.py), base,
                                        lost_frames, call.Wf, call.Hf)
                          .first;
        if (window.width < 40 || window.height < 40)
            window =
                expand_roi_around(call.Wf / 2, call.Hf / 2, base, lost_frames, call.Wf, call.Hf)
                    .first;
        search_roi = window;
        _dbg("roi-expanded", "roi", window, "base", base);
    }

    const cv::Rect roi = *search_roi;
    const auto [bgr_sub, hsv_sub] = safe_crop_pair(call.frame, hsv_full, roi);
    const auto [s_min, v_min, gdom] = _relaxed_thresholds(relax);
    _dbg("mask-thresholds", "s_min", s_min, "v_min", v_min, "gdom", gdom, "relax", relax);

    const int extra = relax >= 2 ? 1 : 0;
    call.main_mask = _submit_task(call, [this, bgr_sub, hsv_sub, s_min, v_min, gdom, extra] {
        return make_green_mask(bgr_sub, hsv_sub, s_min, v_min, gdom, extra, KERNEL_5, 1, 1);
    });
    _submit_rescue(call, bgr_sub, hsv_sub);

    const auto sub_mask = pool.get(call.main_mask);
    if (!printed_reacq && lost_frames > cfg.RELAX_STEPS) {
        log->warn("[Reacquiring] Target lost, searching full screen.");
        printed_reacq = true;
    }

    auto best = _select_best_in_window(sub_mask.value_or(cv::Mat()), roi.tl(), call.frame, hsv_full,
                                       call.px, call.py, true);
    if (!best) {
        if (const auto rescue = pool.get(call.rescue))
            best = _select_best_in_window(*rescue, roi.tl(), call.frame, hsv_full, call.px, call.py,
                                          true);
        if (!best && did_full) {
            if (const auto coarse = pool.get(call.rescan)) {
                const auto [cx, cy, rad] = *coarse;
                const int half = std::max(120, static_cast<int>(rad * 20));
                search_roi = clamp_rect(static_cast<int>(cx - half), static_cast<int>(cy - half),
                                        2 * half, 2 * half, call.Wf, call.Hf);
                call.reaimed = true;
            }
        }
    }
    return best;
}

}  // namespace kelvora::core
