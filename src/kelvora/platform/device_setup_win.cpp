// The device-setup API of Windows, loaded by name at run time.
#include <windows.h>
// after <windows.h>, which it needs
#include <setupapi.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "kelvora/platform/device_setup.h"

namespace kelvora::platform {
namespace {

// The portable records must match the Windows layouts in size, because cbSize is set to
// sizeof(DevInfoData) and passed to the real API.
static_assert(sizeof(Guid) == sizeof(GUID));
static_assert(sizeof(DevInfoData) == sizeof(SP_DEVINFO_DATA));

// Converts in two passes: the first call measures the UTF-8 length and the second fills the
// string. A non-positive length or a failed measurement gives an empty string.
std::string utf8(const wchar_t* text, int length) {
    if (length <= 0)
        return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    return out;
}

std::string system_message(DWORD code) {
    wchar_t buf[512] = {};
    // The system text is capped at 512 wide characters. Trailing CR, LF and spaces are stripped,
    // and empty text gives "Unknown error".
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               code, 0, buf, 512, nullptr);
    while (n > 0 && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n' || buf[n - 1] == L' '))
        --n;
    if (n == 0)
        return "Unknown error";
    return utf8(buf, static_cast<int>(n));
}

class Library {
  public:
    // Loads the library at construction and throws with the system's reason on failure, so a
    // Win32DeviceSetup either holds all its libraries or never exists.
    explicit Library(const wchar_t* name) : _module(::LoadLibraryW(name)) {
        if (!_module) {
            throw std::runtime_error("Could not load " + utf8(name, lstrlenW(name)) + ": " +
                                     system_message(::GetLastError()));
        }
    }
    ~Library() { ::FreeLibrary(_module); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    template <typename Fn>
    Fn get(const char* symbol) const {
        const FARPROC proc = ::GetProcAddress(_module, symbol);
        if (!proc)
            throw std::runtime_error(std::string("Missing function ") + symbol);
        // The address is converted through void(*)() on its way to the real signature. A missing
        // symbol throws with its name.
        return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
    }

  private:
    HMODULE _module;
};

// Copies field by field; Data4 is the only array and is copied bytewise.
GUID to_win(const Guid& g) {
    GUID out{};
    out.Data1 = g.Data1;
    out.Data2 = g.Data2;
    out.Data3 = g.Data3;
    std::memcpy(out.Data4, g.Data4, sizeof(out.Data4));
    return out;
}

Guid from_win(const GUID& g) {
    Guid out;
    out.Data1 = g.Data1;
    out.Data2 = g.Data2;
    out.Data3 = g.Data3;
    std::memcpy(out.Data4, g.Data4, sizeof(out.Data4));
    return out;
}

SP_DEVINFO_DATA to_win(const DevInfoData& d) {
    SP_DEVINFO_DATA out{};
    out.cbSize = d.cbSize;
    out.ClassGuid = to_win(d.ClassGuid);
    out.DevInst = d.DevInst;
    out.Reserved = static_cast<ULONG_PTR>(d.Reserved);
    return out;
}

void copy_back(const SP_DEVINFO_DATA& w, DevInfoData& d) {
    d.cbSize = w.cbSize;
    d.ClassGuid = from_win(w.ClassGuid);
    d.DevInst = w.DevInst;
    d.Reserved = static_cast<std::uintptr_t>(w.Reserved);
}

// The set handle travels as an integer and is cast back here. invalid_dev_info_set, with all bits
// set, equals the INVALID_HANDLE_VALUE that SetupDiGetClassDevsW returns on failure.
HDEVINFO to_handle(DevInfoSet set) {
    return reinterpret_cast<HDEVINFO>(set);
}

class Win32DeviceSetup final : public DeviceSetup {
  public:
    // Members initialise in declaration order, so the three libraries load before any function
    // lookup. A throw here frees the libraries already loaded through their destructors.
    Win32DeviceSetup()
        : _setupapi(L"setupapi.dll"),
          _ole32(L"ole32.dll"),
          _kernel32(L"kernel32.dll"),
          _get_class_devs(_setupapi.get<GetClassDevsFn>("SetupDiGetClassDevsW")),
          _enum_device_info(_setupapi.get<EnumDeviceInfoFn>("SetupDiEnumDeviceInfo")),
          _get_property(_setupapi.get<GetPropertyFn>("SetupDiGetDeviceRegistryPropertyW")),
          _destroy(_setupapi.get<DestroyFn>("SetupDiDestroyDeviceInfoList")),
          _clsid_from_string(_ole32.get<ClsidFromStringFn>("CLSIDFromString")),
          _get_last_error(_kernel32.get<GetLastErrorFn>("GetLastError")) {}

    std::int32_t clsid_from_string(const std::u16string& text, Guid& guid) override {
        // Widens each UTF-16 unit to wchar_t, which is the same 16-bit unit on Windows. The GUID
        // is copied back whatever the result.
        const std::wstring wide(text.begin(), text.end());
        GUID out{};
        const HRESULT hr = _clsid_from_string(wide.c_str(), &out);
        guid = from_win(out);
        return static_cast<std::int32_t>(hr);
    }

    std::string error_message(std::int32_t code) override {
        return system_message(static_cast<DWORD>(code));
    }

    // Passes no enumerator and no parent window. The flags pass through unchanged, for example
    // DIGCF_PRESENT (2) from the name reader.
    DevInfoSet get_class_devs(const Guid& class_guid, std::uint32_t flags) override {
        const GUID guid = to_win(class_guid);
        return reinterpret_cast<DevInfoSet>(_get_class_devs(&guid, nullptr, nullptr, flags));
    }

    bool enum_device_info(DevInfoSet set, std::uint32_t member_index, DevInfoData& data) override {
        // Converts the record in, makes the call and copies the record back, so the caller's
        // DevInfoData holds what the API wrote whether or not the call succeeded.
        SP_DEVINFO_DATA w = to_win(data);
        const BOOL ok = _enum_device_info(to_handle(set), member_index, &w);
        copy_back(w, data);
        return ok != FALSE;
    }

    bool get_device_registry_property(DevInfoSet set, DevInfoData& data, std::uint32_t property,
                                      void* buffer, std::uint32_t buffer_bytes,
                                      std::uint32_t* required_bytes) override {
        SP_DEVINFO_DATA w = to_win(data);
        // The required size starts from the caller's value and is written back only when the
        // caller passed a pointer. The type output is passed as null.
        DWORD required = required_bytes ? *required_bytes : 0;
        const BOOL ok = _get_property(to_handle(set), &w, property, nullptr,
                                      static_cast<PBYTE>(buffer), buffer_bytes, &required);
        // No system call between here and last_error(): the thread's error code survives.
        copy_back(w, data);
        if (required_bytes)
            *required_bytes = required;
        return ok != FALSE;
    }

    bool destroy_device_info_list(DevInfoSet set) override {
        return _destroy(to_handle(set)) != FALSE;
    }

    // Meaningful only straight after a failed call; get_prop reads it before making any other
    // call.
    std::uint32_t last_error() override { return _get_last_error(); }

  private:
    using GetClassDevsFn = HDEVINFO(WINAPI*)(const GUID*, PCWSTR, HWND, DWORD);
    using EnumDeviceInfoFn = BOOL(WINAPI*)(HDEVINFO, DWORD, PSP_DEVINFO_DATA);
    using GetPropertyFn = BOOL(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, DWORD, PDWORD, PBYTE, DWORD,
                                        PDWORD);
    using DestroyFn = BOOL(WINAPI*)(HDEVINFO);
    using ClsidFromStringFn = HRESULT(WINAPI*)(LPCOLESTR, LPCLSID);
    using GetLastErrorFn = DWORD(WINAPI*)();

    Library _setupapi;
    Library _ole32;
    Library _kernel32;
    GetClassDevsFn _get_class_devs;
    EnumDeviceInfoFn _enum_device_info;
    GetPropertyFn _get_property;
    DestroyFn _destroy;
    ClsidFromStringFn _clsid_from_string;
    GetLastErrorFn _get_last_error;
};

}  // namespace

// May throw std::runtime_error when a library or an export is missing.
std::unique_ptr<DeviceSetup> system_device_setup() {
    return std::make_unique<Win32DeviceSetup>();
}

}  // namespace kelvora::platform
