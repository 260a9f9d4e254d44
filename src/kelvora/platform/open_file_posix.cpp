/*
 * POSIX paths are native byte strings, so both functions go straight to fopen, and shared append
 * is plain "ab".
 */
#include "kelvora/platform/open_file.h"

namespace kelvora::platform {

std::FILE* open_file(const std::filesystem::path& path, const char* mode) noexcept {
    return std::fopen(path.c_str(), mode);
}

std::FILE* open_shared_append(const std::filesystem::path& path) noexcept {
    return open_file(path, "ab");
}

}  // namespace kelvora::platform
