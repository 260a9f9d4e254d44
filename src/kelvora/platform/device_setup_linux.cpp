#include "kelvora/platform/device_setup.h"

namespace kelvora::platform {

// No device-setup API here: camera labels stay generic.
std::unique_ptr<DeviceSetup> system_device_setup() {
    return nullptr;
}

}  // namespace kelvora::platform
