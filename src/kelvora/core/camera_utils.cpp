/*
 * Finds the camera indexes that deliver frames and gives each a display label. get_camera_devices
 * runs _scan_cameras, which tries each index 0..2 through the factory on DirectShow and then the
 * default back-end. An index is kept when _is_streaming sees a non-empty frame, and the device is
 * released before the next one opens. The indexes then go to _guess_names_for_os, which picks a
 * labeller by the name from platform_system. Only the Windows labeller uses device names; the
 * others give "Camera N".
 */
#include "kelvora/core/camera_utils.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <QString>
#include <QSysInfo>
#include <opencv2/videoio.hpp>

#include "kelvora/core/value_text.h"

namespace kelvora::core {
namespace {

constexpr int max_devices_default = 3;
// Back-end 0 is OpenCV's automatic choice (CAP_ANY), tried after DirectShow.
constexpr std::array<int, 2> backends = {cv::CAP_DSHOW, 0};
// The name is lowered before matching, so these lower-case words match in any case.
constexpr std::array<std::string_view, 7> virtual_keywords = {
    "virtual", "obs", "nvidia", "broadcast", "xsplit", "snap", "iriun"};

std::vector<std::string> generic_names(const std::vector<int>& indices) {
    std::vector<std::string> labels;
    labels.reserve(indices.size());
    for (const int i : indices)
        labels.push_back("Camera " + std::to_string(i));
    return labels;
}

bool marks_virtual(const std::string& name) {
    const QString lower = QString::fromStdString(name).toLower();
    return std::any_of(
        virtual_keywords.begin(), virtual_keywords.end(), [&](std::string_view word) {
            return lower.contains(QLatin1String(word.data(), static_cast<qsizetype>(word.size())));
        });
}

void release_quietly(VideoDevice& cap) noexcept {
    try {
        cap.release();
    } catch (...) {
    }
}

}  // namespace

std::pair<std::vector<int>, std::vector<std::string>> get_camera_devices(
    const VideoDeviceFactory& factory, const std::shared_ptr<const Clock>& clock,
    std::ostream& out) {
    out << "[CameraUtils] Scanning for devices..." << std::endl;
    std::vector<int> indices = _scan_cameras(max_devices_default, factory, *clock);
    std::vector<std::string> labels = _guess_names_for_os(indices);
    out << "[CameraUtils] Found " << labels.size() << " devices: " << text::show(labels)
        << std::endl;
    return {std::move(indices), std::move(labels)};
}

std::vector<int> _scan_cameras(int max_devices, const VideoDeviceFactory& factory,
                               const Clock& clock) {
    std::vector<int> found;
    for (int i = 0; i < max_devices; ++i) {
        for (const int backend : backends) {
            // A null device skips only this back-end; the next one is still tried for the same
            // index.
            const std::unique_ptr<VideoDevice> cap = factory(i, backend);
            if (!cap)
                continue;
            bool opened = false;
            try {
                opened = cap->isOpened();
                if (opened && _is_streaming(*cap, 3, 10, clock))
                    found.push_back(i);
            } catch (...) {
                release_quietly(*cap);  // the device is free again before the error leaves
                throw;
            }
            // Releasing before the next factory call keeps at most one device open at a time.
            cap->release();
            // An index that opened is settled, frames or not: no other back-end is tried.
            if (opened)
                break;
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    // With no working device the list still holds index 0, so callers always have one entry to
    // offer.
    if (found.empty())
        found.push_back(0);
    return found;
}

bool _is_streaming(VideoDevice& cap, int tries, int wait_ms, const Clock& clock) {
    try {
        cap.set(cv::CAP_PROP_FRAME_WIDTH, 320);
        cap.set(cv::CAP_PROP_FRAME_HEIGHT, 240);
        cap.set(cv::CAP_PROP_FPS, 15);
    } catch (...) {
        // Only a request: the probe reads whatever the device gives.
    }
    for (int attempt = 0; attempt < tries; ++attempt) {
        // The result of grab is ignored; only a non-empty retrieved frame counts.
        cap.grab();
        cv::Mat frame;
        if (cap.retrieve(frame) && !frame.empty())
            return true;
        // The sleep follows every failed attempt, the last included: with the 3 tries and 10 ms
        // from _scan_cameras, a silent device costs about 30 ms.
        clock.sleep(wait_ms / 1000.0);
    }
    return false;
}

std::string platform_system() {
    const QString kernel = QSysInfo::kernelType();
    // QSysInfo reports Windows as "winnt"; other kernel names, such as "linux" or "darwin", pass
    // through lower-cased.
    if (kernel == QLatin1String("winnt"))
        return "windows";
    return kernel.toLower().toStdString();
}

std::vector<std::string> _guess_names_for_os(const std::vector<int>& indices,
                                             const std::string& system) {
    if (system == "windows")
        return _windows_guess_names(indices);
    if (system == "linux")
        return _v4l2_guess_names(indices);
    if (system == "darwin")
        return _darwin_guess_names(indices);
    // Any other system gets generic labels.
    return generic_names(indices);
}

std::vector<std::string> _windows_guess_names(
    const std::vector<int>& indices, const std::optional<std::vector<std::string>>& names) {
    std::vector<std::string> labels;
    labels.reserve(indices.size());
    for (std::size_t k = 0; k < indices.size(); ++k) {
        const std::string index = std::to_string(indices[k]);
        // Names pair with indexes by position k, not by index value: indices {0, 2} with names
        // {"A", "B"} give "A  [#0]" and "B  [#2]".
        std::string name = names && k < names->size() ? (*names)[k] : "Camera " + index;
        if (marks_virtual(name))
            name += " (virtual)";
        labels.push_back(name + "  [#" + index + "]");
    }
    return labels;
}

std::vector<std::string> _v4l2_guess_names(const std::vector<int>& indices) {
    return generic_names(indices);
}

std::vector<std::string> _darwin_guess_names(const std::vector<int>& indices) {
    return generic_names(indices);
}

}  // namespace kelvora::core
