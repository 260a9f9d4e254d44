#pragma once
// One camera on a Qt thread of its own. The thread keeps only the newest frame; `read` hands
// out a private copy of it at any moment without waiting for the camera.
//
// Single use: the stop request and the stopped flag are cleared by the constructor only, so a
// `stop` that arrives before the thread body has begun is kept. Users hold captures through
// std::shared_ptr; the destructor stops the thread and waits for it, so a capture is never
// destroyed while its thread runs (keep it until `finished` to avoid that wait).

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include <QThread>
#include <opencv2/core/mat.hpp>

#include "kelvora/core/clock.h"
#include "kelvora/core/frame_source.h"
#include "kelvora/core/video_device.h"

namespace kelvora::core {

class AsyncCapture : public QThread, public FrameSource {
    Q_OBJECT

  public:
    explicit AsyncCapture(int index = 0, cv::Size size = {1280, 720}, int fps = 60,
                          std::optional<int> backend = std::nullopt, QObject* parent = nullptr,
                          VideoDeviceFactory factory = open_video_device,
                          std::shared_ptr<const Clock> clock = system_clock());
    ~AsyncCapture() override;

    // A deep copy of the newest frame, or none while there is none. Any thread.
    std::optional<cv::Mat> read() override;
    // Asks the thread to end its loop; returns at once. Any thread.
    void stop();
    // True when the thread has ended within `timeout_ms` (or never ran), else whether it has
    // already released the camera and finished its clean-up.
    bool wait_stopped(int timeout_ms = 2500);

    const int device_index;
    const cv::Size size;
    const double fps;
    const std::optional<int> backend;

  protected:
    void run() override;

  private:
    void _open_camera();
    void _loop();
    void _clean_up();
    void _store(std::optional<cv::Mat> frame);

    const VideoDeviceFactory _factory;
    const std::shared_ptr<const Clock> _clock;

    std::mutex _lock;
    std::optional<cv::Mat> _last;  // guarded by _lock
    std::atomic<bool> _stop_evt{false};
    std::atomic<bool> _stopped_evt{false};
    std::unique_ptr<VideoDevice> cap;  // the capture thread's alone
};

}  // namespace kelvora::core
