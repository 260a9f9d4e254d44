#pragma once
// A small fixed-size pool for the tracker's per-frame work. FIFO queue, at most `size` tasks
// at once, futures that never block when dropped (tasks nobody waits for still run to their
// end, their result and any error are discarded). The destructor lets queued tasks finish and
// joins. std-only on purpose: ThreadSanitizer sees every synchronisation.
//
// Besides whole tasks, work can be split into chunks (`for_each_chunk`); a thread that waits
// for a task with `get` runs queued chunks meanwhile instead of idling.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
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
    // the future. Arguments belong in the callable by value. The callable is destroyed on the
    // pool thread as soon as it has run, before its future is ready: a thread that sees the
    // result ready knows the task holds nothing of what it took.
    template <typename F>
    auto submit(F&& fn) -> std::future<std::invoke_result_t<std::decay_t<F>&>> {
        using Fn = std::decay_t<F>;
        using R = std::invoke_result_t<Fn&>;
        auto task = std::make_shared<std::packaged_task<R()>>(
            [f = std::optional<Fn>(std::forward<F>(fn))]() mutable -> R {
                struct Drop {
                    std::optional<Fn>& f;
                    ~Drop() { f.reset(); }
                } drop{f};
                return (*f)();
            });
        std::future<R> result = task->get_future();
        _push([this, task] {
            (*task)();
            _task_finished();
        });
        return result;
    }

    // The result of a submitted task (or its error). While it is not ready the calling thread
    // runs queued chunks of `for_each_chunk` (never whole tasks), so waiting costs no thread.
    template <typename T>
    T get(std::future<T>& f) {
        for (;;) {
            if (f.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
                return f.get();
            if (auto chunk = _take_chunk_job([&f] {
                    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
                }))
                chunk();
        }
    }

    // Runs fn(begin, end) over [0, n), split into chunks of at least `min_chunk` items (a few
    // per thread), on the calling thread and on whichever threads are free, and
    // returns when every chunk is done, rethrowing the first error. Safe from a pool task: the
    // caller never waits for a chunk that no thread has taken, it runs such chunks itself.
    void for_each_chunk(int n, int min_chunk, const std::function<void(int, int)>& fn);

  private:
    struct Job {
        std::function<void()> fn;
        bool chunk;  // a helper of for_each_chunk: short, and safe for a waiting thread
    };

    void _push(std::function<void()> fn);
    void _task_finished();
    // Blocks until a chunk job is queued (and returns it) or `done()` holds (returns none).
    std::function<void()> _take_chunk_job(const std::function<bool()>& done);
    void _run();

    std::mutex _mutex;
    std::condition_variable _wake;     // workers: a job is queued, or the pool stops
    std::condition_variable _changed;  // waiters in get(): a chunk is queued, or a task ended
    int _waiting = 0;
    std::deque<Job> _queue;
    bool _stopping = false;
    std::vector<std::thread> _threads;
};

}  // namespace kelvora::core
