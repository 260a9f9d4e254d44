#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "kelvora/platform/user_folders.h"

namespace kelvora::platform {

std::optional<std::filesystem::path> environment_path(const char* name) {
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::filesystem::path(value);
}

std::filesystem::path home_folder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    // HOME can be missing under service managers; the account database still knows.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return {};
}

}  // namespace kelvora::platform
