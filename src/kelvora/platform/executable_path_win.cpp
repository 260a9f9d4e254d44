#include <windows.h>

#include <string>

#include "kelvora/platform/executable_path.h"

namespace kelvora::platform {

std::filesystem::path executable_path() noexcept {
    try {
        // The result fills the buffer exactly when the path was cut: grow and ask again.
        std::wstring buf(MAX_PATH, L'\0');
        for (;;) {
            const DWORD n =
                ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
            if (n == 0)
                return {};
            if (n < buf.size()) {
                buf.resize(n);
                return std::filesystem::path(buf);
            }
            if (buf.size() >= 32768)
                return {};
            buf.resize(buf.size() * 2);
        }
    } catch (...) {
        return {};
    }
}

}  // namespace kelvora::platform
