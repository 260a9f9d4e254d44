// The lifetime of a capture that a camera switch replaces: the worker is handed the new
// capture first, and the old one is destroyed on the GUI thread, never on the worker's, even
// when the worker is inside a read of it while the switch happens.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <QTest>

#include "kelvora/core/capture.h"
#include "kelvora/windows/main_window.h"
#include "kelvora/workers/tracker_worker.h"
#include "support/window_rig.h"

using kelvora::core::AsyncCapture;
using kelvora::testing::WindowRig;
using kelvora::windows::MainWindow;
using Cam = WindowRig::Cam;

namespace {

constexpr int kWaitMs = 15000;  // a bound for things that happen, not a speed requirement

// Holds the next read() until it is opened, and records the thread that destroys the capture.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool armed = false;
    bool inside = false;
    bool open = false;
    std::optional<std::thread::id> destroyed_on;

    std::optional<std::thread::id> destroyer() {
        std::lock_guard lock(mutex);
        return destroyed_on;
    }
};

// A capture of a device that does not open (its thread ends at once), read through the gate.
class GatedCapture final : public AsyncCapture {
  public:
    GatedCapture(std::shared_ptr<Gate> gate, int index, cv::Size size, int fps,
                 std::optional<int> backend)
        : AsyncCapture(index, size, fps, backend, nullptr,
                       [](int, int) -> std::unique_ptr<kelvora::core::VideoDevice> {
                           throw std::runtime_error("no such device");
                       }),
          _gate(std::move(gate)) {}

    ~GatedCapture() override {
        std::lock_guard lock(_gate->mutex);
        _gate->destroyed_on = std::this_thread::get_id();
    }

    std::optional<cv::Mat> read() override {
        {
            std::unique_lock lock(_gate->mutex);
            if (_gate->armed) {
                _gate->armed = false;
                _gate->inside = true;
                _gate->cv.notify_all();
                _gate->cv.wait(lock, [this] { return _gate->open; });
            }
        }
        return AsyncCapture::read();
    }

  private:
    std::shared_ptr<Gate> _gate;
};

}  // namespace

TEST(MainWindowCameraLifetime, TheReplacedCaptureIsDestroyedOnTheGuiThread) {
    WindowRig rig({{0, Cam::no_camera}, {1, Cam::no_camera}});
    auto gate = std::make_shared<Gate>();
    auto real = rig.factory();
    auto w = std::make_unique<MainWindow>(
        0, rig.enumerator(),
        [&](int index, cv::Size size, int fps,
            std::optional<int> backend) -> std::shared_ptr<AsyncCapture> {
            if (index == 0)
                return std::make_shared<GatedCapture>(gate, index, size, fps, backend);
            return real(index, size, fps, backend);
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->grab->isFinished(); }, kWaitMs));

    // The worker enters a read of camera 0 and stays there while the camera is switched.
    {
        std::unique_lock lock(gate->mutex);
        gate->armed = true;
        ASSERT_TRUE(gate->cv.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                                      [&] { return gate->inside; }));
    }
    w->select_camera_by_ui_index(1);
    EXPECT_EQ(w->worker->current_grab(), w->grab);
    EXPECT_FALSE(gate->destroyer());  // the worker's read still holds it

    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->cv.notify_all();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->destroyer().has_value(); }, kWaitMs));
    EXPECT_EQ(*gate->destroyer(), std::this_thread::get_id());
    EXPECT_TRUE(w->_retired.empty());
}
