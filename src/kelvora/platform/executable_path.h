#pragma once

#include <filesystem>

namespace kelvora::platform {

// Path of the running executable file, as the OS reports it (not yet resolved through links).
// Empty when the OS cannot tell. Never throws: it runs before logging exists.
std::filesystem::path executable_path() noexcept;

}  // namespace kelvora::platform
