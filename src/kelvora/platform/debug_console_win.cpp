#include <windows.h>

#include <cstdio>

#include "kelvora/platform/debug_console.h"

namespace kelvora::platform {

void open_debug_console() noexcept {
    ::AllocConsole();
    ::SetConsoleOutputCP(CP_UTF8);
    if (std::freopen("CONOUT$", "w", stdout))
        std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    if (std::freopen("CONOUT$", "w", stderr))
        std::setvbuf(stderr, nullptr, _IOLBF, BUFSIZ);
}

}  // namespace kelvora::platform
