#pragma once
// Builds the main window for tests without camera hardware: a camera list of our choosing
// and captures on scripted devices, each device index playing one role:
//   moving_disc  a green disc moving up and down (synthetic frames, about 60 a second),
//                stamped with the device's colour (device_stamp_rgb)
//   no_camera    the device does not open (the capture thread ends after its error line)
//   stuck        every grab blocks until release() (a capture that will not stop in time)
// The UDP output goes to a real receiver on 127.0.0.1 (VAM_PORT is set for the window).

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "kelvora/windows/main_window.h"
#include "support/udp_receiver.h"

namespace kelvora::testing {

// One call of the capture factory.
struct CaptureCall {
    int index;
    cv::Size size;
    int fps;
    std::optional<int> backend;
    bool operator==(const CaptureCall&) const = default;
};

class WindowRig {
  public:
    enum class Cam { moving_disc, no_camera, stuck };

    explicit WindowRig(std::map<int, Cam> cams);
    ~WindowRig();
    WindowRig(const WindowRig&) = delete;
    WindowRig& operator=(const WindowRig&) = delete;

    // The enumeration result: the rig's indexes with labels "Camera N  [#N]".
    windows::CameraList camera_list() const;
    windows::CameraEnumerator enumerator() const;
    windows::CaptureFactory factory();

    // A window on camera `cam_index`, with the rig's enumeration unless one is given.
    std::unique_ptr<windows::MainWindow> make(
        int cam_index = 0, std::optional<windows::CameraEnumerator> enumerate = std::nullopt);

    // Lets every stuck grab return (and later ones at once).
    void release();
    // Grabs made so far on devices of `index`.
    int grabs(int index) const;

    std::vector<CaptureCall> calls;  // GUI thread only
    UdpReceiver receiver;

    struct Shared;

  private:
    std::map<int, Cam> _cams;
    std::shared_ptr<Shared> _shared;
};

// The frames of the moving disc, 640x360, one up-and-down cycle per 60 frames.
const std::vector<cv::Mat>& moving_disc_frames();

// Each moving-disc device stamps its frames with a 16x16 patch of its own colour in the
// top-right corner (top-left once the tracker has mirrored the frame). The colour as R, G, B.
cv::Vec3b device_stamp_rgb(int index);

// Whether `expected` occurs in `lines` in this order (other lines may lie between).
bool in_order(const std::vector<std::string>& lines, const std::vector<std::string>& expected);

// The lines of the given loggers only ("LEVEL logger: message").
std::vector<std::string> of_loggers(const std::vector<std::string>& lines,
                                    const std::vector<std::string>& loggers);

}  // namespace kelvora::testing
