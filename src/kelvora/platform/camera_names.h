#pragma once
// Friendly names of the present camera devices, read through the device-setup API: the Camera
// setup class, or the Imaging class when the Camera class gives no name at all. Names of
// printers, scanners and the like are left out.

#include <optional>
#include <string>
#include <vector>

#include "kelvora/platform/device_setup.h"

namespace kelvora::platform {

// The names (UTF-8) in the system's enumeration order, or none when no name remains. Errors
// (a class text that does not convert, or any error of `api`) are not caught; a set that was
// opened is always destroyed.
std::optional<std::vector<std::string>> setupapi_camera_names(DeviceSetup& api);

// The same through the system's own API; none where the system has no such API.
std::optional<std::vector<std::string>> camera_friendly_names();

}  // namespace kelvora::platform
