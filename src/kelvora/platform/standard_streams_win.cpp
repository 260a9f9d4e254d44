#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "kelvora/platform/standard_streams.h"

namespace kelvora::platform {

bool stdout_is_terminal() noexcept {
    // A windowed process may have no standard output at all (descriptor -2); asking the CRT
    // about a bad descriptor would end the process, so that case is settled first. A console
    // is a character device; a pipe or a file is not. (GetConsoleMode would need read access,
    // which the debug console's write-only stream does not have.)
    const int fd = ::_fileno(stdout);
    if (fd < 0)
        return false;
    const std::intptr_t handle = ::_get_osfhandle(fd);
    if (handle == -1 || handle == -2)
        return false;
    return ::GetFileType(reinterpret_cast<HANDLE>(handle)) == FILE_TYPE_CHAR;
}

void ignore_broken_pipe() noexcept {}

}  // namespace kelvora::platform
