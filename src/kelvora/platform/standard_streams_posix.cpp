/*
 * POSIX versions of both calls: isatty on descriptor 1, and SIGPIPE set to be ignored.
 */
#include <unistd.h>

#include <csignal>

#include "kelvora/platform/standard_streams.h"

namespace kelvora::platform {

bool stdout_is_terminal() noexcept {
    return ::isatty(STDOUT_FILENO) == 1;
}

void ignore_broken_pipe() noexcept {
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace kelvora::platform
