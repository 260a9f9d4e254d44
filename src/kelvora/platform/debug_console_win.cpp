#include <windows.h>

#include <cstdio>

#include "kelvora/platform/debug_console.h"

namespace kelvora::platform {

void open_debug_console() noexcept {
    ::AllocConsole();
    ::SetConsoleOutputCP(CP_UTF8);
    // The C runtime of Windows buffers _IOLBF streams fully, so a line would wait for the
    // buffer to fill; unbuffered streams still pass each call's text on in one piece.
    if (std::freopen("CONOUT$", "w", stdout))
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (std::freopen("CONOUT$", "w", stderr))
        std::setvbuf(stderr, nullptr, _IONBF, 0);
}

}  // namespace kelvora::platform
