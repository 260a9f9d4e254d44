#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <iterator>

#include "kelvora/platform/open_file.h"

namespace kelvora::platform {

namespace {

// The errno that the C runtime's own open gives for the same system error, so that a caller
// reads the same reason whichever way the file was opened.
int errno_of(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
        case ERROR_NETWORK_ACCESS_DENIED:
        case ERROR_CANNOT_MAKE:
            return EACCES;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_NOT_ENOUGH_QUOTA:
            return ENOMEM;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        default:
            return EINVAL;
    }
}

}  // namespace

std::FILE* open_file(const std::filesystem::path& path, const char* mode) noexcept {
    wchar_t wide_mode[8] = {};
    for (std::size_t i = 0; i + 1 < std::size(wide_mode) && mode[i]; ++i)
        wide_mode[i] = static_cast<wchar_t>(mode[i]);
    return ::_wfopen(path.c_str(), wide_mode);
}

std::FILE* open_shared_append(const std::filesystem::path& path) noexcept {
    // Append-only access: every write lands at the end, whoever else appends meanwhile.
    const HANDLE handle = ::CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errno_of(::GetLastError());
        return nullptr;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_BINARY);
    if (fd == -1) {
        const int error = errno;
        ::CloseHandle(handle);
        errno = error;
        return nullptr;
    }
    std::FILE* file = ::_fdopen(fd, "ab");
    if (!file) {
        const int error = errno;
        ::_close(fd);  // closes the handle too
        errno = error;
    }
    return file;
}

}  // namespace kelvora::platform
