/*
 * Reads environment variables through the wide Windows API, so folder names keep every character.
 * wide_env grows its buffer until the value fits. home_folder uses USERPROFILE and otherwise falls
 * back to HOMEDRIVE followed by HOMEPATH.
 */
#include <windows.h>

#include <string>

#include "kelvora/platform/user_folders.h"

namespace kelvora::platform {
namespace {

std::optional<std::wstring> wide_env(const wchar_t* name) {
    // The size asked for includes the final NUL; a value may change between the two calls.
    std::wstring value(64, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n =
            ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return std::nullopt;
            return std::wstring();
        }
        // A result below the buffer size is the length without the NUL. Otherwise n is the size
        // needed: a 100-character value returns 101 into the 64-wide buffer, and the loop retries
        // with 101.
        if (n < value.size()) {
            value.resize(n);
            return value;
        }
        value.resize(n);
    }
}

}  // namespace

std::optional<std::filesystem::path> environment_path(const char* name) {
    const std::string ascii(name);
    // Each char becomes one wchar_t, which holds for the ASCII names the header asks for.
    const std::wstring wide(ascii.begin(), ascii.end());
    auto value = wide_env(wide.c_str());
    if (!value)
        return std::nullopt;
    return std::filesystem::path(*value);
}

std::filesystem::path home_folder() {
    if (auto profile = wide_env(L"USERPROFILE"); profile && !profile->empty())
        return *profile;
    auto drive = wide_env(L"HOMEDRIVE");
    auto path = wide_env(L"HOMEPATH");
    // When HOMEDRIVE is missing, nothing is put in front of HOMEPATH.
    if (path && !path->empty())
        return drive.value_or(std::wstring()) + *path;
    return {};
}

}  // namespace kelvora::platform
