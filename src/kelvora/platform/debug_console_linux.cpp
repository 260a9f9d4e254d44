#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "kelvora/platform/debug_console.h"

namespace kelvora::platform {

void open_debug_console() noexcept {
    // The controlling terminal stands in for a console window. Opening it first means a
    // missing terminal leaves both streams where they were.
    const int fd = ::open("/dev/tty", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::fflush(stdout);
    if (::dup2(fd, STDOUT_FILENO) >= 0)
        std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    std::fflush(stderr);
    if (::dup2(fd, STDERR_FILENO) >= 0)
        std::setvbuf(stderr, nullptr, _IOLBF, BUFSIZ);
    ::close(fd);
}

}  // namespace kelvora::platform
