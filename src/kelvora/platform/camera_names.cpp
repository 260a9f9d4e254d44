/*
 * Collects camera names through a DeviceSetup in four steps. The two class texts are converted to
 * GUIDs. The Camera class is enumerated, and the Imaging class only when Camera yields no name.
 * Each device's friendly name, or else its description, is read into a buffer that grows when too
 * small. Names holding a printer-like word are dropped. SetGuard ties the destruction of each
 * opened set to scope, and the system binding or a test's fake supplies the API.
 */
#include "kelvora/platform/camera_names.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>
#include <QString>

namespace kelvora::platform {
namespace {

constexpr std::uint32_t DIGCF_PRESENT = 2;
constexpr std::uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
constexpr std::uint32_t SPDRP_FRIENDLYNAME = 12;
constexpr std::uint32_t SPDRP_DEVICEDESC = 0;
constexpr std::u16string_view GUID_DEVCLASS_CAMERA = u"{CA3E7AB9-B4C3-4AE6-8251-579EF933890F}";
constexpr std::u16string_view GUID_DEVCLASS_IMAGE = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
constexpr std::array<std::string_view, 5> bad_keywords = {"printer", "scanner", "fax", "plotter",
                                                          "label"};

// The first buffer size in UTF-16 units, which is 512 bytes.
constexpr std::uint32_t first_buffer_chars = 256;
// A property that keeps growing between reads must not keep us here for ever.
constexpr int max_buffer_growths = 4;

// Result 0 returns the GUID. A negative HRESULT throws with its hexadecimal code and the system
// message, and any other non-zero result throws a plain error.
Guid clsid_from_string(DeviceSetup& api, std::u16string_view text) {
    Guid guid{};
    const std::int32_t hr = api.clsid_from_string(std::u16string(text), guid);
    if (hr == 0)
        return guid;
    // A failure HRESULT, in the hexadecimal form Windows documents its codes in.
    if (hr < 0)
        throw std::runtime_error(fmt::format("CLSIDFromString failed with 0x{:08X}: {}",
                                             static_cast<std::uint32_t>(hr),
                                             api.error_message(hr)));
    throw std::runtime_error("CLSIDFromString failed");
}

// Destroys an opened set on every way out.
class SetGuard {
  public:
    SetGuard(DeviceSetup& api, DevInfoSet set) : _api(api), _set(set) {}
    // Any exception from destroy is swallowed, because an exception leaving a destructor during
    // unwinding would terminate the program.
    ~SetGuard() {
        try {
            _api.destroy_device_info_list(_set);
        } catch (...) {
        }
    }
    SetGuard(const SetGuard&) = delete;
    SetGuard& operator=(const SetGuard&) = delete;

  private:
    DeviceSetup& _api;
    DevInfoSet _set;
};

std::optional<QString> get_prop(DeviceSetup& api, DevInfoSet set, DevInfoData& devinfo,
                                std::uint32_t prop_id) {
    std::uint32_t req = 0;
    std::uint32_t cap_chars = first_buffer_chars;
    for (int growths = 0;; ++growths) {
        // Each try gets a fresh zero-filled buffer, and its byte size is passed as twice the
        // character count. The text is cut at the first null, and text that is empty after
        // trimming counts as absent.
        std::vector<char16_t> buf(cap_chars, u'\0');
        if (api.get_device_registry_property(set, devinfo, prop_id, buf.data(), 2 * cap_chars,
                                             &req)) {
            const auto end = std::find(buf.begin(), buf.end(), u'\0');
            QString text = QString::fromUtf16(buf.data(), end - buf.begin()).trimmed();
            if (text.isEmpty())
                return std::nullopt;
            return text;
        }
        const std::uint32_t err = api.last_error();
        // Gives up on any other error, on an unreported size, or after the first read plus four
        // regrown ones (five reads in all).
        if (err != ERROR_INSUFFICIENT_BUFFER || req == 0 || growths == max_buffer_growths) {
            return std::nullopt;
        }
        // Example: req 600 bytes gives 302 characters, which is 604 bytes, room for the 300
        // reported characters.
        cap_chars = req / 2 + 2;  // a little more than asked for, so an unchanged value fits
    }
}

std::vector<QString> enum_names_for_class(DeviceSetup& api, const Guid& class_guid) {
    const DevInfoSet hdev = api.get_class_devs(class_guid, DIGCF_PRESENT);
    // A set that could not be opened yields no names rather than an error.
    if (hdev == invalid_dev_info_set)
        return {};
    const SetGuard guard(api, hdev);

    std::vector<QString> names;
    DevInfoData devinfo{};
    // cbSize must be set before enumeration. The same record is reused for every index, and the
    // loop ends at the first index that enum_device_info rejects.
    devinfo.cbSize = sizeof(DevInfoData);
    for (std::uint32_t i = 0; api.enum_device_info(hdev, i, devinfo); ++i) {
        auto name = get_prop(api, hdev, devinfo, SPDRP_FRIENDLYNAME);
        if (!name)
            name = get_prop(api, hdev, devinfo, SPDRP_DEVICEDESC);
        if (name)
            names.push_back(*name);
    }
    return names;
}

bool excluded(const QString& name) {
    const QString lower = name.toLower();
    // The match is case-insensitive and on substrings, so a name such as "Office Printer 2" is
    // dropped.
    return std::any_of(bad_keywords.begin(), bad_keywords.end(), [&](std::string_view word) {
        return lower.contains(QLatin1String(word.data(), static_cast<qsizetype>(word.size())));
    });
}

}  // namespace

std::optional<std::vector<std::string>> setupapi_camera_names(DeviceSetup& api) {
    const Guid camera = clsid_from_string(api, GUID_DEVCLASS_CAMERA);
    const Guid image = clsid_from_string(api, GUID_DEVCLASS_IMAGE);

    // The class is chosen before the exclusion: a Camera class whose every name is excluded
    // gives none rather than the Imaging class.
    std::vector<QString> names = enum_names_for_class(api, camera);
    if (names.empty())
        names = enum_names_for_class(api, image);

    std::vector<std::string> kept;
    for (const QString& name : names) {
        if (!name.isEmpty() && !excluded(name))
            kept.push_back(name.toStdString());
    }
    // An empty list becomes none, so callers see that no camera was named by absence alone.
    if (kept.empty())
        return std::nullopt;
    return kept;
}

std::optional<std::vector<std::string>> camera_friendly_names() {
    // Null means the system has no device-setup API. The Windows binding may still throw here when
    // a library fails to load.
    const auto api = system_device_setup();
    if (!api)
        return std::nullopt;
    return setupapi_camera_names(*api);
}

}  // namespace kelvora::platform
