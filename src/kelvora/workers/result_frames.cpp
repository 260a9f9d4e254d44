#include "kelvora/workers/result_frames.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "kelvora/platform/page_memory.h"

namespace kelvora::workers {
namespace {

// Released buffers kept for the next results: enough for the one or two a window has in hand
// while it keeps up, so that a steady stream of results takes no new memory.
constexpr std::size_t kKeptBuffers = 3;

// OpenCV's allocator interface over page buffers, counting what it hands out and keeping a
// few released buffers for reuse. The image's last release may happen on another thread
// (the window's): the fields of its UMatData are published and read under the mutex.
class ResultFrameAllocator final : public cv::MatAllocator {
  public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step,
                           cv::AccessFlag, cv::UMatUsageFlags) const override {
        // Rows packed as OpenCV packs them; a caller's own data is never ours to count.
        CV_Assert(data == nullptr);
        std::size_t total = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; --i) {
            if (step)
                step[i] = total;
            total *= static_cast<std::size_t>(sizes[i]);
        }
        void* buffer = _take(total);
        cv::UMatData* u = nullptr;
        try {
            u = new cv::UMatData(this);
        } catch (...) {
            _give_back(buffer, total);
            throw;
        }
        std::lock_guard lock(_mutex);
        u->data = u->origdata = static_cast<uchar*>(buffer);
        u->size = total;
        ++_live;
        return u;
    }
    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override {
        return u != nullptr;
    }
    void deallocate(cv::UMatData* u) const override {
        if (!u)
            return;
        // The last cv::Mat of the image is gone: no reader is left for these pixels.
        uchar* buffer = nullptr;
        std::size_t size = 0;
        {
            std::lock_guard lock(_mutex);
            buffer = u->origdata;
            size = u->size;
            --_live;
        }
        _give_back(buffer, size);
        delete u;
    }

    int live() const {
        std::lock_guard lock(_mutex);
        return _live;
    }
    ResultFrameMemory memory() const {
        std::lock_guard lock(_mutex);
        return {_bytes, _peak};
    }
    void reset_peak() const {
        std::lock_guard lock(_mutex);
        _peak = _bytes;
    }

  private:
    void* _take(std::size_t size) const {
        {
            std::lock_guard lock(_mutex);
            const auto kept = std::find_if(_kept.rbegin(), _kept.rend(),
                                           [size](const auto& b) { return b.second == size; });
            if (kept != _kept.rend()) {
                void* p = kept->first;
                _kept.erase(std::next(kept).base());
                return p;
            }
        }
        void* p = platform::allocate_pages(size);
        std::lock_guard lock(_mutex);
        _bytes += size;
        _peak = std::max(_peak, _bytes);
        return p;
    }

    void _give_back(void* p, std::size_t size) const {
        std::pair<void*, std::size_t> dropped{nullptr, 0};
        {
            std::lock_guard lock(_mutex);
            _kept.emplace_back(p, size);
            if (_kept.size() > kKeptBuffers) {
                dropped = _kept.front();  // the oldest, perhaps of a size no longer made
                _kept.erase(_kept.begin());
                _bytes -= dropped.second;
            }
        }
        platform::release_pages(dropped.first, dropped.second);
    }

    mutable std::mutex _mutex;
    mutable std::vector<std::pair<void*, std::size_t>> _kept;  // guarded by _mutex
    mutable int _live = 0;                                     // guarded by _mutex
    mutable std::size_t _bytes = 0;                            // guarded by _mutex
    mutable std::size_t _peak = 0;                             // guarded by _mutex
};

// Lives as long as the process (a result may outlive the worker that made it), and is made
// before main, so before any thread that could allocate or free through it. Its kept buffers
// go with the process.
ResultFrameAllocator g_result_allocator;

}  // namespace

cv::Mat new_result_frame(cv::Size size) {
    cv::Mat m;
    m.allocator = &g_result_allocator;
    m.create(size, CV_8UC3);
    return m;
}

int live_result_frames() {
    return g_result_allocator.live();
}

ResultFrameMemory result_frame_memory() {
    return g_result_allocator.memory();
}

void reset_result_frame_peak() {
    g_result_allocator.reset_peak();
}

}  // namespace kelvora::workers
