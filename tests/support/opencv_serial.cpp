// Linked into every test of the ThreadSanitizer build: OpenCV runs its functions on the calling
// thread, as the program does by default (KELVORA_OPENCV_THREADS unset). OpenCV's own worker
// threads (TBB) are not instrumented, so TSan would report their internal hand-offs.

#include <opencv2/core/utility.hpp>

namespace {

const bool opencv_serial = [] {
    cv::setNumThreads(0);
    return true;
}();

}  // namespace
