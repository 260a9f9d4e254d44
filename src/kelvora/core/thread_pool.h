#pragma once
// A small fixed-size pool for the tracker's per-frame work. FIFO queue, at most `size` tasks
// at once, futures that never block when dropped (tasks nobody waits for still run to their
// end, their result and any error are discarded). The destructor lets queued tasks finish and
// joins. std-only on purpose: ThreadSanitizer sees every synchronisation.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace kelvora::core {

class ThreadPool {
  public:
    // Starts `size` worker threads; throws std::invalid_argument when `size` < 1, before any
    // thread exists.
    explicit ThreadPool(int size);
    ~ThreadPool();

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Returns `size` unchanged, or throws the constructor's error for a size below 1.
    static int checked_size(int size);

    int size() const { return static_cast<int>(_threads.size()); }

    // Queues `fn` (a callable taking no arguments); its result or exception arrives through
    // the future. Arguments belong in the callable by value.
    template <typename F>
    auto submit(F&& fn) -> std::future<std::invoke_result_t<std::decay_t<F>&>> {
        using R = std::invoke_result_t<std::decay_t<F>&>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
        std::future<R> result = task->get_future();
        _push([task] { (*task)(); });
        return result;
    }

  private:
    void _push(std::function<void()> job);
    void _run();

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _queue;
    bool _stopping = false;
    std::vector<std::thread> _threads;
};

}  // namespace kelvora::core
