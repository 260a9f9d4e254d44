/*
 * Builds scripted camera devices that share one mutex-guarded State with FakeCameras and with each
 * device and clock made from it. The factory journals every open, looks up how that index and
 * backend answer, and returns a FakeDevice. Each grab takes the next FakeStep from the index's
 * script, then the index's endless stream, and otherwise counts as an exhausted grab. The
 * following retrieve plays out the step that grab stored. JournalClock adds each pause to the same
 * journal, so one ordered list of calls comes out for the test.
 */
#include "support/fake_video_device.h"

#include <chrono>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include <opencv2/videoio.hpp>

#include "kelvora/core/value_text.h"

namespace kelvora::testing {

FakeStep FakeStep::frame_of(cv::Mat frame) {
    FakeStep s;
    s.frame = std::move(frame);
    return s;
}
FakeStep FakeStep::grab_fails() {
    FakeStep s;
    s.grab = Grab::fails;
    return s;
}
FakeStep FakeStep::grab_raises(std::string what) {
    FakeStep s;
    s.grab = Grab::raises;
    s.error = std::move(what);
    return s;
}
FakeStep FakeStep::retrieve_fails() {
    FakeStep s;
    s.retrieve = Retrieve::fails;
    return s;
}
FakeStep FakeStep::retrieve_empty() {
    FakeStep s;
    s.retrieve = Retrieve::empty;
    return s;
}
FakeStep FakeStep::retrieve_raises(std::string what) {
    FakeStep s;
    s.retrieve = Retrieve::raises;
    s.error = std::move(what);
    return s;
}
// Works on a copy, so the step it is called on keeps its own hook, and one base step can get
// different hooks.
FakeStep FakeStep::on_grab(std::function<void()> fn) const {
    FakeStep s = *this;
    s.before = std::move(fn);
    return s;
}

cv::Mat solid_frame(int value, cv::Size size) {
    return cv::Mat(size, CV_8UC3, cv::Scalar::all(value));
}

namespace {

// Backend 0 shows as "ANY"; a backend without a name here shows as its number.
std::string backend_name(int backend) {
    switch (backend) {
        case 0:
            return "ANY";
        case cv::CAP_MSMF:
            return "MSMF";
        case cv::CAP_DSHOW:
            return "DSHOW";
        default:
            return std::to_string(backend);
    }
}

// Whole values print without a fraction, so 1280.0 gives "set width 1280"; other values go through
// text::show.
std::string set_text(int prop, double value) {
    std::string v = value == std::floor(value) ? std::to_string(static_cast<long long>(value))
                                               : text::show(value);
    switch (prop) {
        case cv::CAP_PROP_FRAME_WIDTH:
            return "set width " + v;
        case cv::CAP_PROP_FRAME_HEIGHT:
            return "set height " + v;
        case cv::CAP_PROP_FPS:
            return "set fps " + v;
        case cv::CAP_PROP_BUFFERSIZE:
            return "set buffersize " + v;
        // The code holds its four characters low byte first (c1 | c2<<8 | c3<<16 | c4<<24), so
        // reading bytes 0 to 3 gives them back in order.
        case cv::CAP_PROP_FOURCC: {
            const auto code = static_cast<unsigned>(value);
            std::string four;
            for (int k = 0; k < 4; ++k)
                four += static_cast<char>((code >> (8 * k)) & 0xFF);
            return "set fourcc " + four;
        }
        default:
            return "set " + std::to_string(prop) + " " + v;
    }
}

}  // namespace

// Every field is read and written under `mutex`. Devices, the factory and the clocks each hold the
// State through a shared_ptr, so they still work after the FakeCameras object is gone.
struct FakeCameras::State {
    mutable std::mutex mutex;
    std::vector<std::string> journal;
    std::map<std::pair<int, int>, Open> opens;
    // One queue per index, consumed by whichever device on that index grabs next.
    std::map<int, std::deque<FakeStep>> scripts;
    std::map<int, std::pair<cv::Mat, int>> streams;
    std::map<int, std::string> set_raises;
    std::map<int, bool> set_refuses;
    std::optional<std::string> release_raises;
    std::function<void()> when_exhausted;
    std::function<void(int)> when_sleeping;
    // Counts retrieves that were handed a matrix that already held pixels.
    int reused = 0;
    // Devices opened and not yet closed; _close lowers it.
    int open = 0;

    void note(std::string line) {
        std::lock_guard lock(mutex);
        journal.push_back(std::move(line));
    }
};

namespace {

using State = FakeCameras::State;

class FakeDevice final : public core::VideoDevice {
  public:
    FakeDevice(std::shared_ptr<State> state, int index, bool opened, bool check_raises)
        : _state(std::move(state)), _index(index), _opened(opened), _check_raises(check_raises) {}
    // A device dropped without release still lowers the open count, but only release writes
    // "release" to the journal.
    ~FakeDevice() override { _close(); }

    bool isOpened() const override {
        if (_check_raises)
            throw std::runtime_error("device state unknown");
        return _opened;
    }

    // The request is journaled before anything else is checked, so raising and refused requests
    // show up too; raising takes precedence over refusing.
    bool set(int prop_id, double value) override {
        std::lock_guard lock(_state->mutex);
        _state->journal.push_back(set_text(prop_id, value));
        if (auto it = _state->set_raises.find(prop_id); it != _state->set_raises.end()) {
            throw std::runtime_error(it->second);
        }
        return !_state->set_refuses.count(prop_id);
    }

    bool grab() override {
        // Drops what the last grab left, so a retrieve after a failed grab returns false.
        _current.reset();
        _streamed = false;
        std::optional<FakeStep> step;
        std::optional<std::pair<cv::Mat, int>> stream;
        std::function<void()> exhausted;
        {
            // The lock covers only the choice of step. Hooks, before-callbacks and the stream's
            // real sleep run outside it, so they can call back into FakeCameras, which takes this
            // same mutex.
            std::lock_guard lock(_state->mutex);
            // operator[] creates an empty queue for an index with no script.
            auto& script = _state->scripts[_index];
            if (!script.empty()) {
                step = std::move(script.front());
                script.pop_front();
            } else if (auto it = _state->streams.find(_index); it != _state->streams.end()) {
                stream = it->second;
            } else {
                exhausted = _state->when_exhausted;
            }
        }
        // Streamed grabs are not journaled and wait for real time; they come only after the script
        // is used up.
        if (stream) {
            std::this_thread::sleep_for(std::chrono::milliseconds(stream->second));
            _current = FakeStep::frame_of(stream->first);
            _streamed = true;
            return true;
        }
        // Script used up and no stream: journals the grab, runs the exhausted hook, then fails.
        if (!step) {
            _state->note("grab");
            if (exhausted)
                exhausted();
            return false;
        }
        // The hook runs before "grab" is journaled, so anything it journals comes first.
        if (step->before)
            step->before();
        _state->note("grab");
        switch (step->grab) {
            // The step is used up; _current stays empty, so the next retrieve returns false.
            case FakeStep::Grab::fails:
                return false;
            case FakeStep::Grab::raises:
                throw std::runtime_error(step->error);
            case FakeStep::Grab::ok:
                break;
        }
        _current = std::move(step);
        return true;
    }

    bool retrieve(cv::Mat& frame) override {
        {
            std::lock_guard lock(_state->mutex);
            // Counted before the result is known, so a retrieve that then fails still counts as
            // reused.
            if (!frame.empty())
                ++_state->reused;
            if (!_streamed)
                _state->journal.push_back("retrieve");
        }
        if (!_current)
            return false;
        // Taking the step out means each grab serves one retrieve; a second retrieve returns
        // false.
        const FakeStep step = std::move(*_current);
        _current.reset();
        switch (step.retrieve) {
            case FakeStep::Retrieve::fails:
                return false;
            case FakeStep::Retrieve::empty:
                // Reports success while handing back an empty matrix.
                frame = cv::Mat();
                return true;
            case FakeStep::Retrieve::raises:
                throw std::runtime_error(step.error);
            case FakeStep::Retrieve::frame:
                break;
        }
        step.frame.copyTo(frame);  // into the caller's buffer, as OpenCV does
        return true;
    }

    // The device is closed and journaled before a configured error is thrown, so a raising release
    // still lowers the open count.
    void release() override {
        _state->note("release");
        _close();
        std::optional<std::string> raises;
        {
            std::lock_guard lock(_state->mutex);
            raises = _state->release_raises;
        }
        if (raises)
            throw std::runtime_error(*raises);
    }

  private:
    // The _opened flag stops a device from being counted off twice, whether through release then
    // the destructor or two releases.
    void _close() {
        if (!_opened)
            return;
        _opened = false;
        std::lock_guard lock(_state->mutex);
        --_state->open;
    }

    std::shared_ptr<State> _state;
    int _index;
    bool _opened;
    bool _check_raises;
    bool _streamed = false;
    std::optional<FakeStep> _current;
};

class JournalClock final : public core::Clock {
  public:
    explicit JournalClock(std::shared_ptr<State> state) : _state(std::move(state)) {}
    double wall() const override { return 1'700'000'000.0; }
    double monotonic() const override { return 1000.0; }
    void sleep(double seconds) const override {
        // Rounds to whole milliseconds: 0.0299 s gives 29.9, which journals as "sleep 30".
        const int ms = static_cast<int>(std::lround(seconds * 1000.0));
        std::function<void(int)> hook;
        {
            std::lock_guard lock(_state->mutex);
            _state->journal.push_back("sleep " + std::to_string(ms));
            hook = _state->when_sleeping;
        }
        // The hook is called outside the lock, so it may use FakeCameras.
        if (hook)
            hook(ms);
    }

  private:
    std::shared_ptr<State> _state;
};

}  // namespace

FakeCameras::FakeCameras() : _state(std::make_shared<State>()) {}

// A later call for the same index and backend replaces the earlier answer.
void FakeCameras::on_open(int index, int backend, Open how) {
    std::lock_guard lock(_state->mutex);
    _state->opens[{index, backend}] = how;
}

// Appends to any steps still queued for that index.
void FakeCameras::script(int index, std::vector<FakeStep> steps) {
    std::lock_guard lock(_state->mutex);
    auto& q = _state->scripts[index];
    for (auto& s : steps)
        q.push_back(std::move(s));
}

// Replaces any stream the index had before.
void FakeCameras::stream_forever(int index, cv::Mat frame, int period_ms) {
    std::lock_guard lock(_state->mutex);
    _state->streams[index] = {std::move(frame), period_ms};
}

void FakeCameras::set_raises(int prop_id, std::string what) {
    std::lock_guard lock(_state->mutex);
    _state->set_raises[prop_id] = std::move(what);
}

void FakeCameras::set_refuses(int prop_id) {
    std::lock_guard lock(_state->mutex);
    _state->set_refuses[prop_id] = true;
}

void FakeCameras::release_raises(std::string what) {
    std::lock_guard lock(_state->mutex);
    _state->release_raises = std::move(what);
}

void FakeCameras::when_exhausted(std::function<void()> fn) {
    std::lock_guard lock(_state->mutex);
    _state->when_exhausted = std::move(fn);
}

void FakeCameras::when_sleeping(std::function<void(int)> fn) {
    std::lock_guard lock(_state->mutex);
    _state->when_sleeping = std::move(fn);
}

core::VideoDeviceFactory FakeCameras::factory() const {
    // The lambda holds the State itself, so devices can be opened after FakeCameras has gone. The
    // open is journaled before its answer is known, so refused and raising opens appear too.
    return [state = _state](int index, int backend) -> std::unique_ptr<core::VideoDevice> {
        // A pair with no on_open entry refuses.
        Open how = Open::refuses;
        {
            std::lock_guard lock(state->mutex);
            state->journal.push_back("open " + std::to_string(index) + " " + backend_name(backend));
            if (auto it = state->opens.find({index, backend}); it != state->opens.end()) {
                how = it->second;
            }
            // Only devices that really open are counted; a refused one starts with _opened false,
            // so its _close does not lower the count either.
            if (how == Open::opens || how == Open::check_raises)
                ++state->open;
        }
        if (how == Open::raises)
            throw std::runtime_error("cannot construct capture");
        // A refused open still returns a device, one whose isOpened reports false.
        return std::make_unique<FakeDevice>(state, index, how != Open::refuses,
                                            how == Open::check_raises);
    };
}

// Each call gives a new clock on the same State and journal.
std::shared_ptr<const core::Clock> FakeCameras::clock() const {
    return std::make_shared<const JournalClock>(_state);
}

// Returns a copy, so the test can read it while devices keep writing.
std::vector<std::string> FakeCameras::journal() const {
    std::lock_guard lock(_state->mutex);
    return _state->journal;
}

int FakeCameras::reused_buffers() const {
    std::lock_guard lock(_state->mutex);
    return _state->reused;
}

int FakeCameras::open_devices() const {
    std::lock_guard lock(_state->mutex);
    return _state->open;
}

}  // namespace kelvora::testing
