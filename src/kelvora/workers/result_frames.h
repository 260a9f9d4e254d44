#pragma once
// The RGB images that the worker hands to the window are allocated here, so that the worker
// can tell how many of them are still alive, that is, waiting in the window's event queue.
//
// Their buffers are reused: when the last cv::Mat of a result goes (the window has handled
// it), its buffer is kept for a later result, a few at most; the others go back to the OS at
// once, so memory returns to its earlier level after a burst. A buffer is only ever written
// again after every reference to its previous image is gone.

#include <cstddef>

#include <opencv2/core/mat.hpp>

namespace kelvora::workers {

// A new 8-bit three-channel image of `size` whose buffer is counted until its last cv::Mat
// goes. Its pixels are not initialised.
cv::Mat new_result_frame(cv::Size size);

// Result images alive in the process.
int live_result_frames();

// Memory held for results: `bytes` by the live images and the kept buffers, `peak_bytes` the
// most since the last reset_result_frame_peak().
struct ResultFrameMemory {
    std::size_t bytes;
    std::size_t peak_bytes;
};
ResultFrameMemory result_frame_memory();
void reset_result_frame_peak();

}  // namespace kelvora::workers
