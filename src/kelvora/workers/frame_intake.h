#pragma once
// Camera frames made fit for the tracker, which works on 8-bit BGR only. Some capture
// back-ends and drivers deliver grey or BGRA frames: those are converted. An empty frame, or
// one of any other depth or channel count, cannot be used and counts as no frame at all, so
// one odd frame never ends processing. Each kind of frame that is not plain BGR is reported
// once, the first time it arrives, not once per frame.

#include <memory>
#include <optional>
#include <vector>

#include <spdlog/logger.h>
#include <opencv2/core/mat.hpp>

namespace kelvora::workers {

class FrameIntake {
  public:
    explicit FrameIntake(std::shared_ptr<spdlog::logger> log);

    // The frame as 8-bit BGR (the same matrix when it already is), or none when it cannot be
    // used. Called on one thread only.
    std::optional<cv::Mat> accept(cv::Mat frame);

  private:
    // Whether this is the first frame of `kind`; remembers it.
    bool _first_of(int kind);

    std::shared_ptr<spdlog::logger> _log;
    std::vector<int> _seen;
};

}  // namespace kelvora::workers
