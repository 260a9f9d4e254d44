#pragma once
// Folders of the user's environment, read the way the system stores them: on Windows the
// environment is wide text, so a folder such as "C:\Users\Zoë" survives whatever the code page.

#include <filesystem>
#include <optional>

namespace kelvora::platform {

// The value of the environment variable `name` (ASCII) as a path; none when it is not set.
std::optional<std::filesystem::path> environment_path(const char* name);

// The user's home folder: HOME, else the account's folder on POSIX; USERPROFILE, else
// HOMEDRIVE followed by HOMEPATH on Windows. Empty when the system cannot tell.
std::filesystem::path home_folder();

}  // namespace kelvora::platform
