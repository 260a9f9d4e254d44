#pragma once
// Scripted camera devices for the capture, the camera probe and the window. Every call the
// code makes is written to one journal ("open 7 MSMF", "set width 1280", "grab", "retrieve",
// "release", "sleep 30"), together with the pauses taken through the paired clock, so that
// tests assert whole sequences instead of timings.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "kelvora/core/clock.h"
#include "kelvora/core/video_device.h"

namespace kelvora::testing {

// One grab of a scripted device and what the retrieve after it gives.
struct FakeStep {
    enum class Grab { ok, fails, raises };
    enum class Retrieve { frame, fails, empty, raises };

    Grab grab = Grab::ok;
    Retrieve retrieve = Retrieve::frame;
    cv::Mat frame;
    std::string error;             // text of a raised error
    std::function<void()> before;  // runs on the caller's thread as the grab begins

    static FakeStep frame_of(cv::Mat frame);
    static FakeStep grab_fails();
    static FakeStep grab_raises(std::string what);
    static FakeStep retrieve_fails();
    static FakeStep retrieve_empty();
    static FakeStep retrieve_raises(std::string what);
    // The same step with `fn` run as its grab begins (to stop a capture, or read it, there).
    FakeStep on_grab(std::function<void()> fn) const;
};

// A uniform 8-bit BGR frame.
cv::Mat solid_frame(int value, cv::Size size = {64, 48});

class FakeCameras {
  public:
    // raises: the construction throws; check_raises: it opens, but isOpened() throws.
    enum class Open { opens, refuses, raises, check_raises };

    FakeCameras();

    // How device `index` answers an open with `backend` (0: any). Unlisted: refuses.
    void on_open(int index, int backend, Open how);
    // The grabs of the devices opened on `index`, in order, shared by every open.
    void script(int index, std::vector<FakeStep> steps);
    // After its script, `index` delivers `frame` every `period_ms` of real time (unjournaled).
    void stream_forever(int index, cv::Mat frame, int period_ms);
    // A request for `prop_id` raises `what`; or is refused (set returns false).
    void set_raises(int prop_id, std::string what);
    void set_refuses(int prop_id);
    void release_raises(std::string what);
    // Run at every grab that finds the script used up (that grab then fails).
    void when_exhausted(std::function<void()> fn);
    // Run at every pause taken through clock(), with its length in milliseconds.
    void when_sleeping(std::function<void(int)> fn);

    core::VideoDeviceFactory factory() const;
    // A clock whose sleep returns at once and journals "sleep <ms>".
    std::shared_ptr<const core::Clock> clock() const;

    std::vector<std::string> journal() const;
    // Retrieves that were handed a matrix that already held pixels.
    int reused_buffers() const;
    // Devices opened and not yet released.
    int open_devices() const;

    struct State;

  private:
    std::shared_ptr<State> _state;
};

}  // namespace kelvora::testing
