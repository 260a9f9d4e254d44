#pragma once
// The working state of one Tracker::step call, shared by the search and the update files.

#include <array>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "kelvora/core/tracker.h"

namespace kelvora::core {

// The error of a task that the step may leave behind, handed over under one mutex: a task that
// fails after the step has left it logs its error itself; one that failed before the step left
// it has its error logged by the step. A task the step waits for gives its error to the step.
class Tracker::TaskWatch {
  public:
    TaskWatch(Tracker& owner, const char* name) : _owner(owner), _name(name) {}

    // On the task's thread, when the task throws.
    void failed(const char* what) {
        std::string line = std::string(_name) + " task error: " + what;
        {
            std::lock_guard lock(_mutex);
            if (!_left) {
                _error = std::move(line);
                return;
            }
        }
        _owner._warn_task_error(line);
    }

    // On the step's thread, when the step returns (or fails) without waiting for the task.
    void leave() {
        std::optional<std::string> error;
        {
            std::lock_guard lock(_mutex);
            _left = true;
            error.swap(_error);
        }
        if (error)
            _owner._warn_task_error(*error);
    }

  private:
    Tracker& _owner;
    const char* _name;
    std::mutex _mutex;
    bool _left = false;
    std::optional<std::string> _error;
};

struct Tracker::StepCall {
    StepCall() = default;
    StepCall(const StepCall&) = delete;
    StepCall& operator=(const StepCall&) = delete;

    // The callables of the call's pool tasks with the images they took, shared with the tasks.
    // OpenCV counts an image's references where ThreadSanitizer does not look; this count it
    // sees. Declared first, so let go of after the call's own images: whichever side lets go
    // last frees them, after the other's reads, also when a task left behind ends after the
    // step. (A task lets go before its result is ready.)
    // In the order submitted: the rescan, when there is one, then the main mask and the rescue.
    std::array<std::shared_ptr<const void>, 3> task_inputs;
    std::size_t tasks = 0;

    // Tasks still unclaimed are left behind now: their errors are logged, not dropped.
    ~StepCall() {
        if (rescue.valid())
            rescue_watch->leave();
        if (rescan.valid())
            rescan_watch->leave();
    }

    cv::Mat frame;  // mirrored input; pool tasks may read it until their futures are ready
    int Wf = 0;
    int Hf = 0;
    double px = 0.0;  // clamped prediction
    double py = 0.0;
    bool reaimed = false;  // the rescan re-aimed search_roi in this call

    // The call's pool tasks; a future that was waited for is no longer valid.
    std::future<std::optional<cv::Mat>> main_mask;
    std::future<std::optional<cv::Mat>> rescue;
    std::future<std::optional<std::array<double, 3>>> rescan;
    std::shared_ptr<TaskWatch> rescue_watch;
    std::shared_ptr<TaskWatch> rescan_watch;

    // Whether a task that was not waited for may still be reading `frame`.
    bool frame_still_read() const {
        return running(main_mask) || running(rescue) || running(rescan);
    }

  private:
    template <typename T>
    static bool running(const std::future<T>& f) {
        return f.valid() && f.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    }
};

}  // namespace kelvora::core
