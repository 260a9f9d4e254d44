/*
 * Reads variables through the wide Win32 call and writes them through the C runtime, so both
 * copies agree. ScopedWideEnv saves the old value when it is built and writes it back when
 * destroyed. fresh_non_ascii_dir builds a per-process temporary path ending in a non-ASCII folder.
 */
#include "windows/win_env.h"

#include <windows.h>

#include <cstdlib>

namespace kelvora::testing {
namespace {

std::optional<std::wstring> read(const std::wstring& name) {
    // A first call with no buffer returns the size needed, counting the terminating null; a result
    // of 0 is taken as the variable being absent.
    const DWORD n = ::GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (n == 0)
        return std::nullopt;
    std::wstring value(n, L'\0');
    const DWORD got = ::GetEnvironmentVariableW(name.c_str(), value.data(), n);
    // The second call returns the characters copied without the null, so the resize drops it: "D:"
    // gives n = 3 and got = 2.
    value.resize(got);
    return value;
}

// An empty value passed to _wputenv_s removes the variable, which is how none clears it.
void write(const std::wstring& name, const std::optional<std::wstring>& value) {
    // _wputenv_s updates the C runtime's copy (getenv) and the system's (GetEnvironmentVariable).
    ::_wputenv_s(name.c_str(), value ? value->c_str() : L"");
}

}  // namespace

ScopedWideEnv::ScopedWideEnv(const wchar_t* name, std::optional<std::wstring> value)
    : _name(name), _old(read(name)) {
    write(_name, value);
}

ScopedWideEnv::~ScopedWideEnv() {
    write(_name, _old);
}

std::filesystem::path fresh_non_ascii_dir(const std::string& tag) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() /
                         ("kelvora_" + tag + "_" + std::to_string(::GetCurrentProcessId())) /
                         fs::path(u8"Zoë");
    // Removing first leaves the folder empty even if an earlier run left files there.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

}  // namespace kelvora::testing
