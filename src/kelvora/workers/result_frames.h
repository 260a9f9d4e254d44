#pragma once
// The RGB images that the worker hands to the window are allocated here, so that the worker
// can tell how many of them are still alive, that is, waiting in the window's event queue.

#include <opencv2/core/mat.hpp>

namespace kelvora::workers {

// A new 8-bit three-channel image of `size` whose buffer is counted until its last
// cv::Mat goes.
cv::Mat new_result_frame(cv::Size size);

// Result images alive in the process.
int live_result_frames();

}  // namespace kelvora::workers
