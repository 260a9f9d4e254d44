/*
 * Supplies MainWindow with a chosen camera list and a capture factory whose AsyncCapture objects
 * open RigDevice instances instead of hardware. Every device of a rig shares one Shared block: a
 * grab counter per index, plus a released flag with the condition variable that stuck devices wait
 * on. The rig owns the UDP receiver and exports its port as VAM_PORT while it lives. The
 * destructor releases stuck grabs before unsetting VAM_PORT.
 */
#include "support/window_rig.h"

#include <chrono>
#include <string>
#include <thread>

#include <QByteArray>
#include <QtGlobal>

#include "kelvora/core/video_device.h"
#include "support/synthetic.h"

namespace kelvora::testing {

struct WindowRig::Shared {
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    // The constructor creates a counter for each rig index and this code adds no others, so
    // concurrent increments through at() only touch existing entries.
    std::map<int, std::atomic<int>> grabs;
};

namespace {

class RigDevice final : public core::VideoDevice {
  public:
    RigDevice(WindowRig::Cam role, int index, std::shared_ptr<WindowRig::Shared> shared)
        : _role(role), _index(index), _shared(std::move(shared)) {}

    // Devices for indexes missing from the rig also get the no_camera role, so they too report not
    // opened.
    bool isOpened() const override { return _role != WindowRig::Cam::no_camera; }
    bool set(int, double) override { return true; }
    bool grab() override {
        ++_shared->grabs.at(_index);
        if (_role == WindowRig::Cam::stuck) {
            std::unique_lock lock(_shared->mutex);
            // The wait returns at once when release() has already run, and the grab then fails.
            _shared->cv.wait(lock, [&] { return _shared->released; });
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(15));  // a camera's pace
        ++_n;
        return true;
    }
    bool retrieve(cv::Mat& frame) override {
        const auto& frames = moving_disc_frames();
        // _n counts successful grabs, so the 60-frame cycle repeats; the clone keeps the stamp
        // below off the shared cached frames.
        frame = frames[static_cast<std::size_t>(_n) % frames.size()].clone();
        const cv::Vec3b rgb = device_stamp_rgb(_index);
        // setTo takes BGR, so the R, G, B stamp is reversed into the Scalar.
        frame(cv::Rect(frame.cols - 16, 0, 16, 16)).setTo(cv::Scalar(rgb[2], rgb[1], rgb[0]));
        return true;
    }
    void release() override {}

  private:
    const WindowRig::Cam _role;
    const int _index;
    const std::shared_ptr<WindowRig::Shared> _shared;
    int _n = 0;
};

}  // namespace

const std::vector<cv::Mat>& moving_disc_frames() {
    // Built once on first use; the language makes initialising the static safe under concurrent
    // first calls.
    static const std::vector<cv::Mat> frames = [] {
        SineSequence seq;
        seq.frames = 60;
        seq.fps = 60.0;
        seq.hz = 1.0;
        seq.amplitude = 80.0;
        seq.scene.size = {640, 360};
        seq.scene.radius = 14.0;
        std::vector<cv::Mat> out;
        for (int i = 0; i < seq.frames; ++i)
            out.push_back(seq.frame(i));
        return out;
    }();
    return frames;
}

cv::Vec3b device_stamp_rgb(int index) {
    // Never green: the tracker must not take a stamp for the marker.
    static const cv::Vec3b colours[] = {{0, 0, 255}, {255, 0, 0}, {255, 0, 255}, {255, 255, 0}};
    // Colours repeat every four indexes, so index 4 gets index 0's colour.
    return colours[static_cast<std::size_t>(index) % std::size(colours)];
}

WindowRig::WindowRig(std::map<int, Cam> cams)
    : _cams(std::move(cams)), _shared(std::make_shared<Shared>()) {
    for (const auto& [index, role] : _cams)
        _shared->grabs[index] = 0;
    // The receiver is constructed before this body runs, so its port is already bound here.
    qputenv("VAM_PORT", QByteArray::number(receiver.port()));
}

WindowRig::~WindowRig() {
    // Releasing first frees any grab still blocked, so stuck capture threads can end.
    release();
    qunsetenv("VAM_PORT");
}

windows::CameraList WindowRig::camera_list() const {
    windows::CameraList list;
    for (const auto& [index, role] : _cams) {
        list.first.push_back(index);
        list.second.push_back("Camera " + std::to_string(index) + "  [#" + std::to_string(index) +
                              "]");
    }
    return list;
}

windows::CameraEnumerator WindowRig::enumerator() const {
    return [list = camera_list()] { return list; };
}

windows::CaptureFactory WindowRig::factory() {
    // The lambda captures this, so the factory must not outlive the rig; each call is appended to
    // `calls`.
    return [this](int index, cv::Size size, int fps, std::optional<int> backend) {
        calls.push_back({index, size, fps, backend});
        auto shared = _shared;
        const Cam role = _cams.count(index) ? _cams.at(index) : Cam::no_camera;
        // The device factory holds its own copy of the shared_ptr, so Shared stays alive as long
        // as any capture keeps this factory.
        core::VideoDeviceFactory devices = [role, shared](int i, int) {
            return std::make_unique<RigDevice>(role, i, shared);
        };
        return std::make_shared<core::AsyncCapture>(index, size, fps, backend, nullptr,
                                                    std::move(devices));
    };
}

std::unique_ptr<windows::MainWindow> WindowRig::make(
    int cam_index, std::optional<windows::CameraEnumerator> enumerate) {
    return std::make_unique<windows::MainWindow>(cam_index, enumerate ? *enumerate : enumerator(),
                                                 factory());
}

void WindowRig::release() {
    {
        std::lock_guard lock(_shared->mutex);
        _shared->released = true;
    }
    _shared->cv.notify_all();
}

int WindowRig::grabs(int index) const {
    // Indexes unknown to the rig read 0 instead of throwing from at().
    return _shared->grabs.count(index) ? _shared->grabs.at(index).load() : 0;
}

bool in_order(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    std::size_t next = 0;
    for (const std::string& line : lines)
        if (next < expected.size() && line == expected[next])
            ++next;
    return next == expected.size();
}

std::vector<std::string> of_loggers(const std::vector<std::string>& lines,
                                    const std::vector<std::string>& loggers) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        const auto space = line.find(' ');
        // The logger name is the text between the first space and the next ": ", so "INFO worker:
        // started" gives worker; lines lacking either are skipped, and a logger listed twice adds
        // its lines twice.
        const auto colon = line.find(": ", space);
        if (space == std::string::npos || colon == std::string::npos)
            continue;
        const std::string name = line.substr(space + 1, colon - space - 1);
        for (const std::string& l : loggers)
            if (name == l)
                out.push_back(line);
    }
    return out;
}

}  // namespace kelvora::testing
