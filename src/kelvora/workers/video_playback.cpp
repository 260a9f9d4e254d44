/*
 * Plays a video file at a speed scaled by the measured motion rate. openVideo replaces the
 * capture, shows the first frame and rewinds to frame zero. _update_video_frame adds rate times
 * elapsed wall time to an accumulator and reads one frame for each video_dt it holds. seek moves
 * relative to the current position, by frames with wrap-around or by milliseconds. Each read fills
 * a new cv::Mat, so a frame already handed out keeps its pixels.
 */
#include "kelvora/workers/video_playback.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "kelvora/core/log.h"
#include "kelvora/core/value_text.h"

namespace kelvora::workers {
namespace {

std::shared_ptr<spdlog::logger> logger() {
    // Logs under the worker's logger name. The function-local static is created once, on first
    // use.
    static const auto log = kelvora::log::get("kelvora.workers.tracker_worker");
    return log;
}

// A frame property as an integer, cut toward zero; none when it is not finite or does not fit
// in long long.
std::optional<long long> to_int(double x) {
    // 9.2e18 lies just under the largest long long, so the cast stays in range.
    if (!std::isfinite(x) || std::abs(x) >= 9.2e18)
        return std::nullopt;
    return static_cast<long long>(x);
}

bool read_frame(cv::VideoCapture& cap, cv::Mat& out) {
    cv::Mat f;  // a fresh buffer every read: the previous frame may still be shown
    if (!cap.read(f) || f.empty())
        return false;
    // Assignment shares f's fresh buffer with out; nothing is copied.
    out = f;
    return true;
}

}  // namespace

VideoPlayback::Opener VideoPlayback::default_opener() {
    return [](const std::string& path) { return std::make_shared<cv::VideoCapture>(path); };
}

// _last_video_t starts at the current wall time, so the first advance measures from construction.
VideoPlayback::VideoPlayback(std::shared_ptr<const core::Clock> clock, Opener opener)
    : _last_video_t(clock->wall()), _clock(std::move(clock)), _opener(std::move(opener)) {}

void VideoPlayback::openVideo(const std::string& path) {
    const auto log = logger();
    log->info("Opening video file: {}", path);
    std::lock_guard lock(_mutex);
    // The old capture is released before the new path is tried, so a failed open leaves no video
    // at all.
    if (video_cap) {
        try {
            video_cap->release();
        } catch (const std::exception& e) {
            log->warn("Error releasing old video cap: {}", e.what());
        }
    }
    video_path = path.empty() ? std::nullopt : std::optional<std::string>(path);
    // An empty path closes the video.
    if (path.empty()) {
        video_cap.reset();
        video_frame.reset();
        return;
    }
    try {
        auto cap = _opener(path);
        if (!cap || !cap->isOpened())
            throw std::runtime_error("Could not open video file: " + path);
        double fps = cap->get(cv::CAP_PROP_FPS);
        // An infinite rate would make a frame last no time at all.
        if (!std::isfinite(fps) || fps <= 0.001) {
            log->warn("Invalid FPS ({}), defaulting to 30.0", text::show(fps));
            fps = 30.0;
        }
        video_cap = cap;
        video_fps = fps;
        // For example, 25 fps gives a 0.04 s frame time. The max only guards against division by
        // zero, since fps is already above 0.001.
        video_dt = 1.0 / std::max(1e-09, video_fps);
        video_accum = 0.0;
        video_frame.reset();
        cv::Mat first;
        if (read_frame(*cap, first)) {
            video_frame = first;
            // The first frame is shown at once, and playback then starts again from frame zero.
            cap->set(cv::CAP_PROP_POS_FRAMES, 0);
        } else {
            log->error("Could not read first frame of video.");
            cap->release();
            video_cap.reset();
        }
        // Playing is switched on even when the first read failed. With no capture,
        // _update_video_frame returns at once.
        video_play.store(true);
        // Restarts the playback clock, so time before the open is not played.
        _last_video_t = _clock->wall();
    } catch (const std::exception& e) {
        log->error("Failed to open video: {}", e.what());
        video_cap.reset();
        video_frame.reset();
    }
}

void VideoPlayback::seek(double secs) {
    std::lock_guard lock(_mutex);
    if (!video_cap)
        return;
    cv::VideoCapture& cap = *video_cap;
    const double fps = video_fps;
    long long frame_count = 0;
    try {
        frame_count = to_int(cap.get(cv::CAP_PROP_FRAME_COUNT)).value_or(0);
    } catch (const std::exception&) {
        frame_count = 0;
    }

    // The frame path is used only with a usable rate and a known length; otherwise seeking falls
    // back to milliseconds.
    if (fps > 0.1 && frame_count > 0) {
        const auto cur = to_int(cap.get(cv::CAP_PROP_POS_FRAMES));
        const double steps = secs * fps;
        if (!cur || !std::isfinite(steps) || std::abs(steps) >= 9.2e18)
            throw std::invalid_argument("cannot seek by " + text::show(secs) + " s");
        const long long advance = text::round_half_even(steps);
        // A seek past either end wraps around: the remainder is never negative.
        long long target = (*cur % frame_count + advance % frame_count) % frame_count;
        if (target < 0)
            target += frame_count;
        logger()->debug("Seeking by frame: {} frames to {}", advance, target);
        cap.set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(target));
    } else {
        // The millisecond path does not wrap: it stops at zero.
        const double cur_ms = cap.get(cv::CAP_PROP_POS_MSEC);
        const double target_ms = std::max(0.0, cur_ms + secs * 1000.0);
        logger()->debug("Seeking by msec: {} ms to {}", text::show(secs * 1000.0),
                        text::show(target_ms));
        cap.set(cv::CAP_PROP_POS_MSEC, target_ms);
    }

    // Reads the frame at the new position so it is shown even while paused. The accumulator and
    // clock are reset so the time spent seeking is not played as advance.
    cv::Mat f;
    if (read_frame(cap, f))
        video_frame = f;
    video_accum = 0.0;
    _last_video_t = _clock->wall();
}

// For example, rate 1.5 over 0.02 s adds 0.03 s, which is less than 1/30 s, so no frame is read;
// the next such pass reaches 0.06 s, reads one frame and keeps 0.0267 s. A negative rate holds the
// video still. While paused, _last_video_t is not updated, so the first advance after resuming
// counts the whole pause, bounded by the read limit.
void VideoPlayback::_update_video_frame(double rate, double now) {
    std::lock_guard lock(_mutex);
    if (!video_cap || !video_play.load())
        return;
    const double dtv = now - _last_video_t;
    _last_video_t = now;
    video_accum += std::max(0.0, rate) * dtv;

    int reads = 0;
    while (video_accum >= video_dt) {
        // For example, an accumulator of 10.5 frame times reads 8 frames, leaving 2.5, which fmod
        // cuts to 0.5.
        if (reads == kMaxFramesPerAdvance) {
            video_accum = std::fmod(video_accum, video_dt);
            break;
        }
        cv::Mat f;
        if (!read_frame(*video_cap, f)) {
            // At the end of the file it rewinds to frame zero and tries once more. A second
            // failure returns with the accumulator unchanged.
            video_cap->set(cv::CAP_PROP_POS_FRAMES, 0);
            if (!read_frame(*video_cap, f)) {
                logger()->warn("Failed to read video frame on loop.");
                return;
            }
        }
        video_frame = f;
        video_accum -= video_dt;
        ++reads;
    }
}

std::optional<cv::Mat> VideoPlayback::playing_frame() const {
    // The returned cv::Mat shares the stored frame's pixels. It is none while paused or before any
    // frame has been read.
    std::lock_guard lock(_mutex);
    if (video_frame && video_play.load())
        return video_frame;
    return std::nullopt;
}

}  // namespace kelvora::workers
