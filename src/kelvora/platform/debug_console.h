#pragma once

namespace kelvora::platform {

// Gives the process a console for its standard output and error, each line passed on at once,
// in UTF-8: a new console window on Windows, the controlling terminal elsewhere (when there is
// one).
// Every error is ignored without a word.
void open_debug_console() noexcept;

}  // namespace kelvora::platform
