#pragma once
// How the process's standard output behaves.

namespace kelvora::platform {

// True when standard output, as it is now, is an interactive terminal (a console on Windows).
bool stdout_is_terminal() noexcept;

// Writes to a pipe whose reader has gone fail with an error instead of ending the process
// (SIGPIPE ignored on POSIX; Windows has no such signal, so nothing to do there). Call once at
// the entry, before any thread starts.
void ignore_broken_pipe() noexcept;

}  // namespace kelvora::platform
