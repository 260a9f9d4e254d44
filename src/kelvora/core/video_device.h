#pragma once
// The few operations of a camera device that the capture and the camera probe need, so that
// tests can script a device. The default implementation is OpenCV's VideoCapture.

#include <functional>
#include <memory>

#include <opencv2/core/mat.hpp>

namespace kelvora::core {

class VideoDevice {
  public:
    VideoDevice() = default;
    virtual ~VideoDevice() = default;
    VideoDevice(const VideoDevice&) = delete;
    VideoDevice& operator=(const VideoDevice&) = delete;

    virtual bool isOpened() const = 0;
    // A property request (cv::CAP_PROP_*); false when the device refuses it.
    virtual bool set(int prop_id, double value) = 0;
    virtual bool grab() = 0;
    // Decodes the grabbed frame into `frame`. Callers pass a fresh matrix each time: OpenCV
    // writes into the buffer it is given, which a reader may still hold.
    virtual bool retrieve(cv::Mat& frame) = 0;
    virtual void release() = 0;
};

// Opens device `index` with capture back-end `backend` (0: OpenCV chooses). Never null; a
// device that did not open reports isOpened() false. May throw.
using VideoDeviceFactory = std::function<std::unique_ptr<VideoDevice>(int index, int backend)>;

// The OpenCV VideoCapture device.
std::unique_ptr<VideoDevice> open_video_device(int index, int backend);

}  // namespace kelvora::core
