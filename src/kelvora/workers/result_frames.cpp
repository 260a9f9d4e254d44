#include "kelvora/workers/result_frames.h"

#include <atomic>

namespace kelvora::workers {
namespace {

// OpenCV's own allocator, counting what it hands out.
class CountingAllocator final : public cv::MatAllocator {
  public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step,
                           cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        cv::UMatData* u = base()->allocate(dims, sizes, type, data, step, flags, usage);
        u->currAllocator = this;  // the last release comes back here
        live.fetch_add(1);
        return u;
    }
    bool allocate(cv::UMatData* u, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        return base()->allocate(u, flags, usage);
    }
    void deallocate(cv::UMatData* u) const override {
        if (!u)
            return;
        live.fetch_sub(1);
        base()->deallocate(u);
    }

    mutable std::atomic<int> live{0};

  private:
    static cv::MatAllocator* base() { return cv::Mat::getStdAllocator(); }
};

// Lives as long as the process (a result may outlive the worker that made it), and is made
// before main, so before any thread that could allocate or free through it.
CountingAllocator g_counting_allocator;

CountingAllocator& counting_allocator() {
    return g_counting_allocator;
}

}  // namespace

cv::Mat new_result_frame(cv::Size size) {
    cv::Mat m;
    m.allocator = &counting_allocator();
    m.create(size, CV_8UC3);
    return m;
}

int live_result_frames() {
    return counting_allocator().live.load();
}

}  // namespace kelvora::workers
