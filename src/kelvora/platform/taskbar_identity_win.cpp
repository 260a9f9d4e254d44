#include <windows.h>

#include <stdexcept>
#include <string>

#include "kelvora/platform/taskbar_identity.h"

namespace kelvora::platform {
namespace {

using SetAppIdFn = HRESULT(WINAPI*)(PCWSTR);

std::string last_error_text(const char* what) {
    return std::string(what) + " (error " + std::to_string(::GetLastError()) + ")";
}

}  // namespace

void set_taskbar_identity(const std::string& app_id) {
    // shell32 is loaded by name: the function is missing on systems older than Windows 7.
    HMODULE shell32 = ::LoadLibraryW(L"shell32.dll");
    if (!shell32)
        throw std::runtime_error(last_error_text("shell32.dll could not be loaded"));
    auto fn = reinterpret_cast<SetAppIdFn>(reinterpret_cast<void*>(
        ::GetProcAddress(shell32, "SetCurrentProcessExplicitAppUserModelID")));
    if (!fn) {
        const std::string msg =
            last_error_text("SetCurrentProcessExplicitAppUserModelID not found");
        ::FreeLibrary(shell32);
        throw std::runtime_error(msg);
    }
    const std::wstring wide(app_id.begin(), app_id.end());  // the identifier is ASCII
    fn(wide.c_str());
    ::FreeLibrary(shell32);
}

}  // namespace kelvora::platform
