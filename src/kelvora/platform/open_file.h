#pragma once

#include <cstdio>
#include <filesystem>

namespace kelvora::platform {

// std::fopen for any path the system can name: on Windows the path stays wide, so a folder
// such as "Zoë" opens whatever the code page. `mode` is an fopen mode ("ab", "rb", ...).
// Null on failure, with errno set.
std::FILE* open_file(const std::filesystem::path& path, const char* mode) noexcept;

// Opens (or creates) a file for appending in binary mode, letting other handles read, write,
// rename and delete it meanwhile: on Windows another process's log file, held this way, can
// still be rotated, and this one's rotation is not blocked by a second instance opened the same
// way. Elsewhere an open file never blocks a rename, and this is open_file(path, "ab"). Null on
// failure, with errno set.
std::FILE* open_shared_append(const std::filesystem::path& path) noexcept;

}  // namespace kelvora::platform
