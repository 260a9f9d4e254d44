// The second half of a step: Kalman correction, meters, window, loss handling, overlay.

#include <opencv2/imgproc.hpp>

#include "kelvora/core/tracker.h"

namespace kelvora::core {

// Takes the display by value, but a cv::Mat copy shares its pixels, so the circles and lines drawn
// here land in the image the returned TrackResult carries: the mirrored frame, or its clone when a
// pool task may still be reading the frame.
TrackResult Tracker::_update_and_draw(const std::optional<MarkerCandidate>& best, cv::Mat display,
                                      double t_now, bool keep_window) {
    const int Wf = display.cols;
    const int Hf = display.rows;
    const cv::Size frame_size(Wf, Hf);
    double speed = 0.0;
    double pos_norm = 0.0;

    if (!best) {
        visible = false;
        lost_frames += 1;
        // The trail is cleared only on the first missed frame, so a marker found again later does
        // not get a line joining its old position to the new one.
        if (lost_frames == 1)
            trail.clear();
        meter.step(std::nullopt, t_now);
        // Without a centre the axis meter holds its position: the one returned is the one
        // held before this call, read under the meter's own lock.
        pos_norm = axis.step(std::nullopt, t_now, frame_size).first;
        _set_coarse("searching", std::string(lost_frames == 1 ? "no-detection" : "continuing"));
        // Past MAX_LOST misses the filter restarts at the frame centre with zero velocity, and
        // step no longer takes the locked search because lost_frames now exceeds MAX_LOST.
        if (lost_frames > cfg.MAX_LOST) {
            // A window the rescan re-aimed in this call is kept for the next call's search.
            if (!keep_window)
                search_roi.reset();
            kf.statePost = (cv::Mat_<float>(4, 1) << static_cast<float>(Wf * 0.5),
                            static_cast<float>(Hf * 0.5), 0.0f, 0.0f);
        }
    } else {
        const double cx = best->cx;
        const double cy = best->cy;
        const double radius = best->radius;
        kf.correct((cv::Mat_<float>(2, 1) << static_cast<float>(cx), static_cast<float>(cy)));
        // The meter's scale is the marker's diameter, at least 1: a radius of 0.3 gives 1.0, so a
        // tiny radius never gives a zero scale.
        speed = meter.step(cv::Point2d(cx, cy), t_now, std::max(1.0, radius * 2)).first;
        pos_norm = axis.step(cv::Point2d(cx, cy), t_now, frame_size).first;

        const cv::Point centre(static_cast<int>(cx), static_cast<int>(cy));
        cv::circle(display, centre, static_cast<int>(radius), cv::Scalar(0, 0, 255), 2);
        cv::circle(display, centre, 4, cv::Scalar(0, 255, 0), cv::FILLED);

        // Newest point first, so pop_back drops the oldest once the trail holds more than
        // trail_max points.
        trail.insert(trail.begin(), centre);
        if (static_cast<int>(trail.size()) > trail_max)
            trail.pop_back();

        const double r = std::max(radius, static_cast<double>(cfg.MIN_RADIUS_PX));
        // The next window is 18 radii on each side, at least 80 pixels: r = 10 gives half = 180, a
        // 360 by 360 square clamped to the frame.
        const int half = std::max(80, static_cast<int>(r * 18));
        search_roi = clamp_rect(static_cast<int>(cx - half), static_cast<int>(cy - half), 2 * half,
                                2 * half, Wf, Hf);
        // When no window is left, _search_growing starts from twice this value.
        last_radius = std::max(80, static_cast<int>(r));
        if (!calibrated) {
            calibrated = true;
            log->info("[Calibrated] Locked on green marker.");
        }
        visible = true;
        _set_coarse("tracking");
        lost_frames = 0;
        // Cleared so that the next loss logs its reacquiring warning again.
        printed_reacq = false;
    }

    for (std::size_t i = 1; i < trail.size(); ++i)
        cv::line(display, trail[i - 1], trail[i], cv::Scalar(0, 255, 0), 2);
    // The blue dot marks the filter's current state: the corrected estimate after a hit, the
    // centre after a reset.
    const cv::Point filter(static_cast<int>(kf.statePost.at<float>(0)),
                           static_cast<int>(kf.statePost.at<float>(1)));
    cv::circle(display, filter, 5, cv::Scalar(255, 0, 0), cv::FILLED);

    return TrackResult{display, std::nullopt, pos_norm, speed};
}

}  // namespace kelvora::core
