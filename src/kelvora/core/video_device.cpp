/*
 * Wraps OpenCV's VideoCapture behind VideoDevice. open_video_device returns a new wrapper on every
 * call, even when opening failed, and each operation forwards unchanged to the wrapped capture.
 */
#include "kelvora/core/video_device.h"

#include <opencv2/videoio.hpp>

namespace kelvora::core {
namespace {

class OpenCvVideoDevice final : public VideoDevice {
  public:
    // Back-end 0 uses the one-argument constructor, so OpenCV picks the back-end itself.
    OpenCvVideoDevice(int index, int backend)
        : _cap(backend == 0 ? cv::VideoCapture(index) : cv::VideoCapture(index, backend)) {}

    bool isOpened() const override { return _cap.isOpened(); }
    bool set(int prop_id, double value) override { return _cap.set(prop_id, value); }
    bool grab() override { return _cap.grab(); }
    bool retrieve(cv::Mat& frame) override { return _cap.retrieve(frame); }
    void release() override { _cap.release(); }

  private:
    cv::VideoCapture _cap;
};

}  // namespace

std::unique_ptr<VideoDevice> open_video_device(int index, int backend) {
    return std::make_unique<OpenCvVideoDevice>(index, backend);
}

}  // namespace kelvora::core
