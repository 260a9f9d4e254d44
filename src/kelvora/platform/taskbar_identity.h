#pragma once

#include <string>

namespace kelvora::platform {

// Gives the process its own identity in the taskbar, so that its windows group under the
// program rather than under the host executable: the explicit AppUserModelID on Windows, the
// desktop file name elsewhere. Call once the application object exists. Throws
// std::runtime_error when the system's function cannot be reached or fails with an error; the
// function's own result code is not examined.
void set_taskbar_identity(const std::string& app_id);

}  // namespace kelvora::platform
