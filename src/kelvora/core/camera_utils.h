#pragma once
// Which camera device indexes deliver frames, and a display label for each: the camera list.
// Runs once on the GUI thread while the window is built; probing takes a noticeable time.

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelvora/core/clock.h"
#include "kelvora/core/video_device.h"
#include "kelvora/platform/camera_names.h"

namespace kelvora::core {

// (indices, labels): parallel lists, never empty; the single index 0 when no device works.
// Writes two progress lines to `out`. Errors of the probe or the device names are not caught.
std::pair<std::vector<int>, std::vector<std::string>> get_camera_devices(
    const VideoDeviceFactory& factory = open_video_device,
    const std::shared_ptr<const Clock>& clock = system_clock(), std::ostream& out = std::cout);

// The indexes 0..max_devices-1 that deliver a frame (ascending), or just 0 when none does.
// At most one device is open at a time.
std::vector<int> _scan_cameras(int max_devices = 3,
                               const VideoDeviceFactory& factory = open_video_device,
                               const Clock& clock = *system_clock());

// Whether an opened device delivers a non-empty frame within `tries` attempts.
bool _is_streaming(VideoDevice& cap, int tries = 6, int wait_ms = 30,
                   const Clock& clock = *system_clock());

// "windows", "linux", "darwin", ... for the system the program runs on.
std::string platform_system();

// One label per index, chosen by the system's name.
std::vector<std::string> _guess_names_for_os(const std::vector<int>& indices,
                                             const std::string& system = platform_system());

// Device names paired with the indexes by position: "Name (virtual)  [#2]", or
// "Camera 2  [#2]" where a name is missing.
std::vector<std::string> _windows_guess_names(
    const std::vector<int>& indices,
    const std::optional<std::vector<std::string>>& names = platform::camera_friendly_names());

// "Camera 0", "Camera 1", ...: no device is queried.
std::vector<std::string> _v4l2_guess_names(const std::vector<int>& indices);
std::vector<std::string> _darwin_guess_names(const std::vector<int>& indices);

}  // namespace kelvora::core
