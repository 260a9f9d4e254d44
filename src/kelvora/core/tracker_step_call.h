#pragma once
// The working state of one Tracker::step call, shared by the search and the update files.

#include <array>
#include <chrono>
#include <future>
#include <optional>

#include <opencv2/core.hpp>

#include "kelvora/core/tracker.h"

namespace kelvora::core {

struct Tracker::StepCall {
    cv::Mat frame;  // mirrored input; pool tasks may read it until their futures are ready
    int Wf = 0;
    int Hf = 0;
    double px = 0.0;  // clamped prediction
    double py = 0.0;
    bool reaimed = false;  // the rescan re-aimed search_roi in this call

    // The call's pool tasks; a future that was waited for is no longer valid.
    std::future<cv::Mat> adaptive;
    std::future<std::optional<cv::Mat>> main_mask;
    std::future<std::optional<cv::Mat>> rescue;
    std::future<std::optional<std::array<double, 3>>> rescan;

    // Whether a task that was not waited for may still be reading `frame`.
    bool frame_still_read() const {
        return running(adaptive) || running(main_mask) || running(rescue) || running(rescan);
    }

  private:
    template <typename T>
    static bool running(const std::future<T>& f) {
        return f.valid() && f.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    }
};

}  // namespace kelvora::core
