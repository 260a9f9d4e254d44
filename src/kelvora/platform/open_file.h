#pragma once

#include <cstdio>
#include <filesystem>

namespace kelvora::platform {

// std::fopen for any path the system can name: on Windows the path stays wide, so a folder
// such as "Zoë" opens whatever the code page. `mode` is an fopen mode ("ab", "rb", ...).
// Null on failure, with errno set.
std::FILE* open_file(const std::filesystem::path& path, const char* mode) noexcept;

}  // namespace kelvora::platform
