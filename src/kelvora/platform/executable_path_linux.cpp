#include <unistd.h>

#include <string>

#include "kelvora/platform/executable_path.h"

namespace kelvora::platform {

std::filesystem::path executable_path() noexcept {
    try {
        // The kernel's link names the real file, whatever path or link started the process.
        std::string buf(256, '\0');
        for (;;) {
            const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
            if (n < 0)
                return {};
            if (static_cast<std::size_t>(n) < buf.size()) {
                buf.resize(static_cast<std::size_t>(n));
                return std::filesystem::path(buf);
            }
            buf.resize(buf.size() * 2);
        }
    } catch (...) {
        return {};
    }
}

}  // namespace kelvora::platform
