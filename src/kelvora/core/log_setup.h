#pragma once

#include <cstdint>
#include <filesystem>

namespace kelvora::log {

constexpr std::uintmax_t kLogMaxBytes = 2000000;
constexpr int kLogBackups = 3;

// The log folder: LOCALAPPDATA (or the home folder) / "Kelvora" / "logs".
std::filesystem::path log_dir();

// Sets up logging for the whole process, once, on the main thread before other threads exist:
// optional debug console, the rotating file sink at DEBUG, the terminal sink at INFO when
// stdout is a terminal, then the first record "Log file: <path>" on "__main__".
// Throws when the folder or the file cannot be made. Returns the log file's path.
std::filesystem::path _setup_logging();

}  // namespace kelvora::log
