#pragma once
// Where the processing worker takes its frames from: the camera capture, or a scripted
// source in tests.

#include <optional>

#include <opencv2/core/mat.hpp>

namespace kelvora::core {

class FrameSource {
  public:
    virtual ~FrameSource() = default;
    // The newest frame as a private copy (8-bit BGR), or none while there is none. Never waits.
    virtual std::optional<cv::Mat> read() = 0;
};

}  // namespace kelvora::core
