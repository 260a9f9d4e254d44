#pragma once
// The operations of the Windows device-setup API that the camera name reader needs, behind an
// interface so that the reader's logic is the same everywhere and can be driven by tests.
// Kept free of system headers: the Windows binding includes this file next to <windows.h>.

#include <cstdint>
#include <memory>
#include <string>

namespace kelvora::platform {

struct Guid {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::uint8_t Data4[8] = {};

    friend bool operator==(const Guid&, const Guid&) = default;
};

// One record describes the member of a set in hand; enumeration fills it.
struct DevInfoData {
    std::uint32_t cbSize = 0;
    Guid ClassGuid;
    std::uint32_t DevInst = 0;
    std::uintptr_t Reserved = 0;
};

// A device-information set; all bits set when it could not be opened.
using DevInfoSet = std::uintptr_t;
inline constexpr DevInfoSet invalid_dev_info_set = ~DevInfoSet{0};

class DeviceSetup {
  public:
    virtual ~DeviceSetup() = default;

    // CLSIDFromString: the result code (0 on success).
    virtual std::int32_t clsid_from_string(const std::u16string& text, Guid& guid) = 0;
    // The system's message for a failed result code.
    virtual std::string error_message(std::int32_t code) = 0;
    // SetupDiGetClassDevsW with no enumerator and no parent window.
    virtual DevInfoSet get_class_devs(const Guid& class_guid, std::uint32_t flags) = 0;
    // SetupDiEnumDeviceInfo.
    virtual bool enum_device_info(DevInfoSet set, std::uint32_t member_index,
                                  DevInfoData& data) = 0;
    // SetupDiGetDeviceRegistryPropertyW, without the type output. `buffer_bytes` is the size
    // of `buffer`; on a failed read `required_bytes` may hold the size the property needs.
    virtual bool get_device_registry_property(DevInfoSet set, DevInfoData& data,
                                              std::uint32_t property, void* buffer,
                                              std::uint32_t buffer_bytes,
                                              std::uint32_t* required_bytes) = 0;
    // SetupDiDestroyDeviceInfoList.
    virtual bool destroy_device_info_list(DevInfoSet set) = 0;
    // GetLastError.
    virtual std::uint32_t last_error() = 0;
};

// The system's own device-setup API, loaded afresh; null where the system has none (every
// system but Windows). Throws std::runtime_error when a library of the API does not load.
std::unique_ptr<DeviceSetup> system_device_setup();

}  // namespace kelvora::platform
