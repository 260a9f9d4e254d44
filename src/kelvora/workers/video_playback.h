#pragma once
// A video file played at the measured rate: opened by path, advanced once per processed
// pass by rate x elapsed wall time, looped at its end, and sought relative to its position.
// Open, seek and advance each run whole under one mutex.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <opencv2/core/mat.hpp>
#include <opencv2/videoio.hpp>

#include "kelvora/core/clock.h"

namespace kelvora::workers {

class VideoPlayback {
  public:
    // Makes a capture for a path; the result may be unopened. Tests pass a fake.
    using Opener = std::function<std::shared_ptr<cv::VideoCapture>(const std::string&)>;
    static Opener default_opener();

    // The most frames one advance reads: a long gap or an absurd frame rate must not hold the
    // loop. Whole frames beyond it are dropped; the fraction of a frame is kept.
    static constexpr int kMaxFramesPerAdvance = 8;

    explicit VideoPlayback(std::shared_ptr<const core::Clock> clock = core::system_clock(),
                           Opener opener = default_opener());

    // Never throws: failures are logged.
    void openVideo(const std::string& path);
    // Relative seek in seconds; throws only on what no real file produces (a non-finite
    // position or distance).
    void seek(double secs);
    // One advance of the playback clock; errors of the capture reach the caller.
    void _update_video_frame(double rate, double now);
    void setPlaying(bool on) { video_play.store(on); }

    // The current frame while playing, else none. Its pixels are never written again: each
    // read fills a fresh buffer.
    std::optional<cv::Mat> playing_frame() const;

    // Fields are guarded by the mutex (video_play is atomic); tests read them between calls.
    std::shared_ptr<cv::VideoCapture> video_cap;
    std::optional<std::string> video_path;
    std::atomic<bool> video_play{false};
    double video_fps = 30.0;
    double video_dt = 1.0 / 30.0;
    double video_accum = 0.0;
    std::optional<cv::Mat> video_frame;
    double _last_video_t;

  private:
    std::shared_ptr<const core::Clock> _clock;
    Opener _opener;
    mutable std::mutex _mutex;
};

}  // namespace kelvora::workers
