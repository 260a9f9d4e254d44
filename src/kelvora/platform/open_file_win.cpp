#include <cstdio>
#include <iterator>

#include "kelvora/platform/open_file.h"

namespace kelvora::platform {

std::FILE* open_file(const std::filesystem::path& path, const char* mode) noexcept {
    wchar_t wide_mode[8] = {};
    for (std::size_t i = 0; i + 1 < std::size(wide_mode) && mode[i]; ++i)
        wide_mode[i] = static_cast<wchar_t>(mode[i]);
    return ::_wfopen(path.c_str(), wide_mode);
}

}  // namespace kelvora::platform
